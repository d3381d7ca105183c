/*
 * Converts music catalogue records between JSON and the Deezer structs. Reading goes through
 * deezerInt and deezerText, which reduce a missing or unusable member to nullopt; each fromJson
 * then keeps that or substitutes 0 or an empty string. Writing goes through the putIf overloads,
 * which leave out the key of an absent value. Tracks and albums read and write their nested
 * records through the same methods of the inner types.
 */
#include "api/models/deezer_models.h"

#include "api/models/model_support.h"
#include "utils/checked_number.h"

#include <cmath>

namespace tarlo {

namespace {

// Accepts a JSON number or a whole number as text, so "42" and " 42 " both give 42. Text such as
// "4.5" or "" fails toLongLong and gives nullopt, as do booleans, null and a missing key.
std::optional<qint64> deezerInt(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isDouble()) {
        return truncatedInRange<qint64>(value.toDouble());
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

// Only JSON strings count: a number gives nullopt instead of its digits. Text that is blank after
// trimming is treated as absent, so optional fields filled from here never hold an empty string.
std::optional<QString> deezerText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Leaves the key out instead of writing null. Every optional text passes through safeUrlText,
// dates and codes as well as picture links; names and titles bypass this helper.
void putIf(OrderedJson& json, const char* key, const std::optional<QString>& value)
{
    if (value) {
        json[key] = model::safeUrlText(*value).toStdString();
    }
}

void putIf(OrderedJson& json, const char* key, const std::optional<qint64>& value)
{
    if (value) {
        json[key] = *value;
    }
}

} // namespace

DeezerArtist DeezerArtist::fromJson(const QJsonObject& json)
{
    DeezerArtist artist;
    // A missing or unreadable id becomes 0, which cannot be told apart from a real 0 afterwards.
    artist.id = deezerInt(json, "id").value_or(0);
    artist.name = deezerText(json, "name").value_or(QString());
    artist.pictureSmall = deezerText(json, "picture_small");
    artist.pictureMedium = deezerText(json, "picture_medium");
    artist.pictureBig = deezerText(json, "picture_big");
    artist.pictureXl = deezerText(json, "picture_xl");
    artist.albumCount = deezerInt(json, "nb_album");
    artist.fanCount = deezerInt(json, "nb_fan");
    return artist;
}

OrderedJson DeezerArtist::toJson() const
{
    // OrderedJson keeps insertion order, so the order of these statements is the order of the keys
    // in the output.
    OrderedJson json = OrderedJson::object();
    json["id"] = id;
    json["name"] = name.toStdString();
    putIf(json, "picture_small", pictureSmall);
    putIf(json, "picture_medium", pictureMedium);
    putIf(json, "picture_big", pictureBig);
    putIf(json, "picture_xl", pictureXl);
    putIf(json, "nb_album", albumCount);
    putIf(json, "nb_fan", fanCount);
    return json;
}

DeezerAlbum DeezerAlbum::fromJson(const QJsonObject& json)
{
    DeezerAlbum album;
    album.id = deezerInt(json, "id").value_or(0);
    album.title = deezerText(json, "title").value_or(QString());
    album.coverSmall = deezerText(json, "cover_small");
    album.coverMedium = deezerText(json, "cover_medium");
    album.coverBig = deezerText(json, "cover_big");
    album.coverXl = deezerText(json, "cover_xl");
    album.releaseDate = deezerText(json, "release_date");
    album.recordType = deezerText(json, "record_type");
    album.trackCount = deezerInt(json, "nb_tracks");
    const QJsonValue artist = json.value(QLatin1String("artist"));
    // Anything but an object, null included, leaves the optional artist unset, and toJson then
    // writes no "artist" key.
    if (artist.isObject()) {
        album.artist = DeezerArtist::fromJson(artist.toObject());
    }
    return album;
}

OrderedJson DeezerAlbum::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = id;
    json["title"] = title.toStdString();
    putIf(json, "cover_small", coverSmall);
    putIf(json, "cover_medium", coverMedium);
    putIf(json, "cover_big", coverBig);
    putIf(json, "cover_xl", coverXl);
    putIf(json, "release_date", releaseDate);
    putIf(json, "record_type", recordType);
    putIf(json, "nb_tracks", trackCount);
    if (artist) {
        json["artist"] = artist->toJson();
    }
    return json;
}

DeezerTrack DeezerTrack::fromJson(const QJsonObject& json)
{
    DeezerTrack track;
    track.id = deezerInt(json, "id").value_or(0);
    track.title = deezerText(json, "title").value_or(QString());
    track.titleShort = deezerText(json, "title_short");
    track.titleVersion = deezerText(json, "title_version");
    track.isrc = deezerText(json, "isrc");
    track.duration = deezerInt(json, "duration");
    track.rank = deezerInt(json, "rank");
    const QJsonValue artist = json.value(QLatin1String("artist"));
    // The track's artist is not optional: without an object here it stays a default DeezerArtist
    // with id 0 and an empty name.
    if (artist.isObject()) {
        track.artist = DeezerArtist::fromJson(artist.toObject());
    }
    const QJsonValue album = json.value(QLatin1String("album"));
    if (album.isObject()) {
        track.album = DeezerAlbum::fromJson(album.toObject());
    }
    const QJsonValue bpm = json.value(QLatin1String("bpm"));
    // Only a JSON number is taken. The text "120" is ignored here, whereas deezerInt would accept
    // it for duration or rank.
    if (bpm.isDouble()) {
        track.bpm = bpm.toDouble();
    }
    track.releaseDate = deezerText(json, "release_date");
    const QJsonValue explicitLyrics = json.value(QLatin1String("explicit_lyrics"));
    // Only a real boolean sets the flag. A 1 or "true" leaves it unset, which keeps "unknown"
    // apart from an explicit false.
    if (explicitLyrics.isBool()) {
        track.explicitLyrics = explicitLyrics.toBool();
    }
    return track;
}

OrderedJson DeezerTrack::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = id;
    json["title"] = title.toStdString();
    if (bpm) {
        json["bpm"] = *bpm;
    }
    putIf(json, "release_date", releaseDate);
    if (explicitLyrics) {
        json["explicit_lyrics"] = *explicitLyrics;
    }
    putIf(json, "title_short", titleShort);
    putIf(json, "title_version", titleVersion);
    putIf(json, "isrc", isrc);
    putIf(json, "duration", duration);
    putIf(json, "rank", rank);
    // Written unconditionally, so a track read without an artist still yields an "artist" object
    // holding id 0 and an empty name.
    json["artist"] = artist.toJson();
    if (album) {
        json["album"] = album->toJson();
    }
    return json;
}

} // namespace tarlo
