#include "api/models/listenbrainz_models.h"

#include "api/models/model_support.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace tarlo {

namespace {

// JSPF playlist extension key defined by the ListenBrainz documentation.
const QString kPlaylistExtension = QStringLiteral("https://musicbrainz.org/doc/jspf#playlist");

std::optional<QString> stringValue(const QJsonValue& value)
{
    QString text;
    if (value.isString()) {
        text = value.toString();
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        text = number == std::trunc(number) && std::fabs(number) < 1e15 ? QString::number(static_cast<qint64>(number))
                                                                        : QString::number(number);
    } else if (value.isBool()) {
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        return std::nullopt;
    }
    text = text.trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QStringList stringList(const QJsonValue& value)
{
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (auto text = stringValue(element)) {
                out.append(*text);
            }
        }
    } else if (auto text = stringValue(value)) {
        out.append(*text);
    }
    return out;
}

std::optional<qint64> intValue(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            return std::nullopt;
        }
        return static_cast<qint64>(std::llround(number));
    }
    const auto text = stringValue(value);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 parsed = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QList<QJsonObject> mapListOf(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (element.isObject()) {
                out.append(element.toObject());
            }
        }
    } else if (value.isObject()) {
        out.append(value.toObject());
    }
    return out;
}

QJsonObject flatMap(const QJsonValue& value)
{
    QJsonObject out;
    if (!value.isObject()) {
        return out;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isObject()) {
            const QJsonObject nested = it.value().toObject();
            for (auto n = nested.begin(); n != nested.end(); ++n) {
                out.insert(n.key(), n.value());
            }
        } else {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

std::optional<QString> firstUuid(const QStringList& texts)
{
    static const QRegularExpression uuid(QStringLiteral(
        "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"));
    for (const QString& text : texts) {
        const auto match = uuid.match(text);
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return std::nullopt;
}

QJsonObject additionalMetadata(const QJsonObject& object)
{
    return flatMap(flatMap(object.value(QLatin1String("extension"))).value(QLatin1String("additional_metadata")));
}

template <typename... Values>
std::optional<QString> firstText(const Values&... values)
{
    std::optional<QString> out;
    ((out = out ? out : stringValue(values)), ...);
    return out;
}

} // namespace

ListenBrainzPlaylistTrack ListenBrainzPlaylistTrack::fromJson(const QJsonObject& json)
{
    const QJsonObject meta = additionalMetadata(json);
    ListenBrainzPlaylistTrack track;
    track.title = firstText(json.value("title"), meta.value("track_name"), meta.value("recording_name"))
                      .value_or(QStringLiteral("Unknown track"));
    track.creator = firstText(json.value("creator"), meta.value("artist_name"));
    track.album = firstText(json.value("album"), meta.value("release_name"));
    track.durationMs = intValue(json.value("duration"));
    if (!track.durationMs) {
        track.durationMs = intValue(meta.value("duration_ms"));
    }
    if (!track.durationMs) {
        const QJsonValue seconds = meta.value("duration");
        if (seconds.isDouble() && std::isfinite(seconds.toDouble())) {
            track.durationMs = static_cast<qint64>(std::llround(seconds.toDouble() * 1000));
        } else if (auto whole = intValue(seconds)) {
            track.durationMs = *whole * 1000;
        }
    }
    track.identifiers = stringList(json.value("identifier"));
    track.recordingMbid = stringValue(meta.value("recording_mbid"));
    if (!track.recordingMbid) {
        QStringList recordings;
        for (const QString& identifier : track.identifiers) {
            if (identifier.contains(QLatin1String("/recording/"))) {
                recordings.append(identifier);
            }
        }
        track.recordingMbid = firstUuid(recordings);
    }
    track.recordingMsid = stringValue(meta.value("recording_msid"));
    track.image = firstText(json.value("image"), meta.value("caa_id"), meta.value("release_mbid"));
    return track;
}

OrderedJson ListenBrainzPlaylistTrack::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["title"] = title.toStdString();
    json["creator"] = model::jsonOf(creator);
    json["album"] = model::jsonOf(album);
    json["durationMs"] = model::jsonOf(durationMs);
    json["identifiers"] = model::jsonOf(identifiers);
    json["recordingMbid"] = model::jsonOf(recordingMbid);
    json["recordingMsid"] = model::jsonOf(recordingMsid);
    json["image"] = model::jsonOf(model::safeUrlText(image));
    return json;
}

ListenBrainzPlaylist ListenBrainzPlaylist::fromJson(const QJsonObject& input)
{
    const QJsonObject json = input.value("playlist").isObject() ? input.value("playlist").toObject() : input;
    const QJsonObject meta = additionalMetadata(json);
    ListenBrainzPlaylist playlist;
    const QStringList identifiers = stringList(json.value("identifier"));
    std::optional<QString> identifier = firstText(json.value("playlist_mbid"), json.value("mbid"));
    if (!identifier) {
        identifier = firstUuid(identifiers);
    }
    if (!identifier && !identifiers.isEmpty()) {
        identifier = identifiers.first();
    }
    if (!identifier) {
        identifier = stringValue(json.value("id"));
    }
    playlist.identifier = identifier.value_or(QString());
    playlist.title = stringValue(json.value("title")).value_or(QStringLiteral("ListenBrainz playlist"));
    playlist.creator = stringValue(json.value("creator"));
    playlist.annotation = firstText(json.value("annotation"), json.value("description"));
    if (auto date = stringValue(json.value("date"))) {
        playlist.date = model::parseIsoDate(*date);
    }
    playlist.image = stringValue(json.value("image"));
    const QJsonObject extension = json.value("extension").toObject();
    playlist.isPublic = firstText(extension.value(kPlaylistExtension).toObject().value("public"), json.value("public"));
    playlist.sourcePatch =
        firstText(flatMap(meta.value("algorithm_metadata")).value("source_patch"), meta.value("source_patch"));
    playlist.collaborators = stringList(json.value("collaborator"));

    QList<QJsonObject> tracks = mapListOf(json.value("track"));
    if (tracks.size() == 1 && !mapListOf(tracks[0].value("track")).isEmpty() && tracks[0].value("track").isArray()) {
        tracks = mapListOf(tracks[0].value("track"));
    }
    if (tracks.isEmpty() && json.value("trackList").isObject()) {
        tracks = mapListOf(json.value("trackList").toObject().value("track"));
    }
    if (tracks.isEmpty() && json.value("track").isObject()) {
        tracks = mapListOf(json.value("track").toObject().value("track"));
    }
    for (const QJsonObject& track : tracks) {
        playlist.tracks.append(ListenBrainzPlaylistTrack::fromJson(track));
    }
    playlist.json = json;
    return playlist;
}

ListenBrainzPlaylist ListenBrainzPlaylist::copyWith(std::optional<QString> newSourcePatch) const
{
    ListenBrainzPlaylist copy = *this;
    copy.sourcePatch = std::move(newSourcePatch);
    return copy;
}

QList<ListenBrainzPlaylist> parseListenBrainzPlaylists(const QJsonValue& response)
{
    const QJsonObject root = response.toObject();
    QJsonValue candidates;
    if (root.value("playlists").isArray()) {
        candidates = root.value("playlists");
    } else if (root.value("playlists").isObject()) {
        candidates = root.value("playlists").toObject().value("playlist");
    } else {
        candidates = root.value("playlist");
    }
    QList<ListenBrainzPlaylist> out;
    const QList<QJsonObject> entries = candidates.isArray() ? mapListOf(candidates) : QList<QJsonObject>{};
    if (!entries.isEmpty()) {
        for (const QJsonObject& entry : entries) {
            ListenBrainzPlaylist playlist = ListenBrainzPlaylist::fromJson(entry);
            if (!playlist.identifier.trimmed().isEmpty()) {
                out.append(std::move(playlist));
            }
        }
        return out;
    }
    if (root.value("playlist").isObject()) {
        ListenBrainzPlaylist playlist = ListenBrainzPlaylist::fromJson(root.value("playlist").toObject());
        if (!playlist.identifier.trimmed().isEmpty()) {
            out.append(std::move(playlist));
        }
    }
    return out;
}

ListenBrainzDiscoverPlaylist ListenBrainzDiscoverPlaylist::copyWith(
    std::optional<bool> newMatchingComplete,
    std::optional<QList<ListenBrainzResolvedRecommendation>> newRecommendations,
    std::optional<std::optional<QDateTime>> newSearchedAt) const
{
    ListenBrainzDiscoverPlaylist copy = *this;
    if (newMatchingComplete) {
        copy.matchingComplete = *newMatchingComplete;
    }
    if (newRecommendations) {
        copy.recommendations = std::move(*newRecommendations);
    }
    if (newSearchedAt) {
        copy.searchedAt = *newSearchedAt;
    }
    return copy;
}

QList<Song> ListenBrainzDiscoverPlaylist::playableSongs() const
{
    QList<Song> songs;
    for (const auto& recommendation : recommendations) {
        if (recommendation.status == ListenBrainzRecommendationMatchStatus::matched && recommendation.song) {
            songs.append(*recommendation.song);
        }
    }
    return songs;
}

} // namespace tarlo
