#include "api/models/browse_models.h"

#include "api/models/model_support.h"
#include "api/subsonic_exception.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tarlo {

using namespace model;

IndexesIndex IndexesIndex::fromJson(const QJsonObject& json)
{
    IndexesIndex index;
    index.name = optionalText(json, "name");
    for (const QJsonObject& entry : objectListField(json, "artist")) {
        index.artists.append(Artist::fromJson(entry));
    }
    return index;
}

OrderedJson IndexesIndex::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["name"] = jsonOf(name);
    json["artist"] = jsonOf(artists);
    return json;
}

QString IndexesIndex::toString() const
{
    return TextForm("IndexesIndex").field("name", name).field("artists", artists).text();
}

std::size_t IndexesIndex::hash() const
{
    return fieldsHash("IndexesIndex", name, artists);
}

namespace {

constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000LL;

std::optional<QDateTime> lastModifiedOf(const QJsonValue& value)
{
    auto fromMs = [](qint64 ms) -> std::optional<QDateTime> {
        if (ms > kMaxEpochMs || ms < -kMaxEpochMs) {
            throw SubsonicResponseFormatException(QStringLiteral("lastModified is out of range."));
        }
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    };
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != std::trunc(number)) {
            return std::nullopt;
        }
        if (std::fabs(number) > static_cast<double>(kMaxEpochMs)) {
            throw SubsonicResponseFormatException(QStringLiteral("lastModified is out of range."));
        }
        return fromMs(static_cast<qint64>(number));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 ms = value.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return fromMs(ms);
        }
        return parseIsoDate(value.toString());
    }
    return std::nullopt;
}

} // namespace

Indexes Indexes::fromJson(const QJsonObject& json)
{
    Indexes indexes;
    indexes.lastModified = lastModifiedOf(json.value(QLatin1String("lastModified")));
    for (const QJsonObject& entry : objectListField(json, "index")) {
        indexes.indexes.append(IndexesIndex::fromJson(entry));
    }
    for (const QJsonObject& entry : objectListField(json, "shortcut")) {
        indexes.shortcut.append(Artist::fromJson(entry));
    }
    for (const QJsonObject& entry : objectListField(json, "child")) {
        indexes.child.append(Artist::fromJson(entry));
    }
    return indexes;
}

OrderedJson Indexes::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["lastModified"] = lastModified ? OrderedJson(lastModified->toMSecsSinceEpoch()) : OrderedJson(nullptr);
    json["index"] = jsonOf(indexes);
    json["shortcut"] = jsonOf(shortcut);
    json["child"] = jsonOf(child);
    return json;
}

QString Indexes::toString() const
{
    return TextForm("Indexes")
        .field("lastModified", lastModified)
        .field("indexes", indexes)
        .field("shortcut", shortcut)
        .field("child", child)
        .text();
}

std::size_t Indexes::hash() const
{
    return fieldsHash("Indexes", lastModified, indexes, shortcut, child);
}

QList<Artist> Indexes::artists() const
{
    QList<Artist> all;
    for (const IndexesIndex& index : indexes) {
        all.append(index.artists);
    }
    all.append(shortcut);
    all.append(child);
    return all;
}

ScanStatus ScanStatus::fromJson(const QJsonObject& json)
{
    ScanStatus status;
    const QJsonValue scanning = json.value(QLatin1String("scanning"));
    status.scanning = scanning.isBool() && scanning.toBool();
    optionalInt(json, "count"); // must be a number when present; not kept
    const QJsonValue lastScan = json.value(QLatin1String("lastScan"));
    if (lastScan.isString() && !lastScan.toString().isEmpty()) {
        status.lastScan = parseIsoDate(lastScan.toString());
    }
    return status;
}

AlbumInfo AlbumInfo::fromJson(const QJsonObject& json)
{
    return AlbumInfo{
        .notes = optionalText(json, "notes"),
        .musicBrainzId = optionalText(json, "musicBrainzId"),
        .lastFmUrl = optionalText(json, "lastFmUrl"),
        .smallImageUrl = optionalText(json, "smallImageUrl"),
        .mediumImageUrl = optionalText(json, "mediumImageUrl"),
        .largeImageUrl = optionalText(json, "largeImageUrl"),
    };
}

OrderedJson AlbumInfo::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["notes"] = jsonOf(notes);
    json["musicBrainzId"] = jsonOf(musicBrainzId);
    json["lastFmUrl"] = jsonOf(safeUrlText(lastFmUrl));
    json["smallImageUrl"] = jsonOf(safeUrlText(smallImageUrl));
    json["mediumImageUrl"] = jsonOf(safeUrlText(mediumImageUrl));
    json["largeImageUrl"] = jsonOf(safeUrlText(largeImageUrl));
    return json;
}

QString AlbumInfo::toString() const
{
    return TextForm("AlbumInfo")
        .field("notes", notes)
        .field("musicBrainzId", musicBrainzId)
        .field("lastFmUrl", safeUrlText(lastFmUrl))
        .field("smallImageUrl", safeUrlText(smallImageUrl))
        .field("mediumImageUrl", safeUrlText(mediumImageUrl))
        .field("largeImageUrl", safeUrlText(largeImageUrl))
        .text();
}

std::size_t AlbumInfo::hash() const
{
    return fieldsHash("AlbumInfo", notes, musicBrainzId, lastFmUrl, smallImageUrl, mediumImageUrl, largeImageUrl);
}

OrderedJson ArtistInfo::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["biography"] = jsonOf(biography);
    json["musicBrainzId"] = jsonOf(musicBrainzId);
    json["lastFmUrl"] = jsonOf(safeUrlText(lastFmUrl));
    json["smallImageUrl"] = jsonOf(safeUrlText(smallImageUrl));
    json["mediumImageUrl"] = jsonOf(safeUrlText(mediumImageUrl));
    json["largeImageUrl"] = jsonOf(safeUrlText(largeImageUrl));
    json["similarArtists"] = jsonOf(similarArtists);
    return json;
}

QString ArtistInfo::toString() const
{
    return TextForm("ArtistInfo")
        .field("biography", biography)
        .field("musicBrainzId", musicBrainzId)
        .field("lastFmUrl", safeUrlText(lastFmUrl))
        .field("smallImageUrl", safeUrlText(smallImageUrl))
        .field("mediumImageUrl", safeUrlText(mediumImageUrl))
        .field("largeImageUrl", safeUrlText(largeImageUrl))
        .field("similarArtists", similarArtists)
        .text();
}

std::size_t ArtistInfo::hash() const
{
    return fieldsHash("ArtistInfo", biography, musicBrainzId, lastFmUrl, smallImageUrl, mediumImageUrl,
                      largeImageUrl, similarArtists);
}

OrderedJson InternetRadioStation::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(id);
    json["name"] = jsonText(name);
    json["streamUrl"] = jsonText(safeUrlText(streamUrl));
    json["homePageUrl"] = jsonOf(safeUrlText(homePageUrl));
    return json;
}

QString InternetRadioStation::toString() const
{
    return TextForm("InternetRadioStation")
        .field("id", id)
        .field("name", name)
        .field("streamUrl", safeUrlText(streamUrl))
        .field("homePageUrl", safeUrlText(homePageUrl))
        .text();
}

std::size_t InternetRadioStation::hash() const
{
    return fieldsHash("InternetRadioStation", id, name, streamUrl, homePageUrl);
}

OpenSubsonicExtension OpenSubsonicExtension::fromJson(const QJsonObject& json)
{
    return OpenSubsonicExtension{requiredText(json, "name"), textListField(json, "versions")};
}

OrderedJson OpenSubsonicExtension::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["name"] = jsonText(name);
    json["versions"] = jsonOf(versions);
    return json;
}

QString OpenSubsonicExtension::toString() const
{
    return TextForm("OpenSubsonicExtension").field("name", name).field("versions", versions).text();
}

std::size_t OpenSubsonicExtension::hash() const
{
    return fieldsHash("OpenSubsonicExtension", name, versions);
}

ServerCapabilities ServerCapabilities::fromJson(const QJsonObject& json)
{
    ServerCapabilities capabilities;
    for (const QJsonObject& entry : objectListField(json, "extensions")) {
        capabilities.extensions.append(OpenSubsonicExtension::fromJson(entry));
    }
    return capabilities;
}

OrderedJson ServerCapabilities::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["extensions"] = jsonOf(extensions);
    return json;
}

QString ServerCapabilities::toString() const
{
    return TextForm("ServerCapabilities").field("extensions", extensions).text();
}

std::size_t ServerCapabilities::hash() const
{
    return fieldsHash("ServerCapabilities", extensions);
}

bool ServerCapabilities::supportsSonicSimilarity() const
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [](const auto& e) { return e.name == QLatin1String("sonicSimilarity"); });
}

bool ServerCapabilities::supportsTranscodeOffset() const
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [](const auto& e) { return e.name == QLatin1String("transcodeOffset"); });
}

} // namespace tarlo
