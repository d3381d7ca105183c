#include "api/models/song.h"

#include "api/models/artist.h"
#include "api/models/model_support.h"
#include "database/tables/songs_table.h"
#include "utils/catalog_source.h"
#include "utils/genre_key.h"
#include "utils/html_entities.h"

#include <QJsonArray>

#include <cmath>

namespace tarlo {

using namespace model;

ReplayGain ReplayGain::fromJson(const QJsonObject& json)
{
    return ReplayGain{
        .trackGain = optionalDouble(json, "trackGain"),
        .albumGain = optionalDouble(json, "albumGain"),
        .trackPeak = optionalDouble(json, "trackPeak"),
        .albumPeak = optionalDouble(json, "albumPeak"),
    };
}

OrderedJson ReplayGain::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["trackGain"] = jsonOf(trackGain);
    json["albumGain"] = jsonOf(albumGain);
    json["trackPeak"] = jsonOf(trackPeak);
    json["albumPeak"] = jsonOf(albumPeak);
    return json;
}

QString ReplayGain::toString() const
{
    return TextForm("ReplayGain")
        .field("trackGain", trackGain)
        .field("albumGain", albumGain)
        .field("trackPeak", trackPeak)
        .field("albumPeak", albumPeak)
        .text();
}

std::size_t ReplayGain::hash() const
{
    return fieldsHash("ReplayGain", trackGain, albumGain, trackPeak, albumPeak);
}

namespace {

QString decodeGenre(const QString& text)
{
    return decodeHtmlEntities(text);
}

QStringList genresOf(const QJsonObject& json)
{
    const QJsonValue list = json.value(QLatin1String("genres"));
    if (list.isArray()) {
        QList<std::optional<QString>> names;
        for (const QJsonValue& element : list.toArray()) {
            QJsonValue value = element.isObject() ? element.toObject().value(QLatin1String("name")) : element;
            if (value.isNull() || value.isUndefined()) {
                continue;
            }
            QString text;
            if (value.isString()) {
                text = value.toString();
            } else if (value.isDouble()) {
                const double number = value.toDouble();
                text = number == std::trunc(number) && std::fabs(number) < 1e15
                           ? QString::number(static_cast<qint64>(number))
                           : QString::number(number);
            } else if (value.isBool()) {
                text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            }
            names.append(decodeGenre(text));
        }
        QStringList genres = dedupeGenresByKey(names);
        if (!genres.isEmpty()) {
            return genres;
        }
    }
    const QJsonValue genre = json.value(QLatin1String("genre"));
    if (genre.isString()) {
        return dedupeGenresByKey({decodeGenre(genre.toString())});
    }
    return {};
}

} // namespace

Song Song::fromJson(const QJsonObject& json)
{
    Song song;
    song.id = requiredText(json, "id");
    song.title = requiredDecodedText(json, "title");
    song.album = optionalDecodedText(json, "album");
    song.albumId = optionalText(json, "albumId");
    song.artist = optionalDecodedText(json, "artist");
    song.artistId = optionalText(json, "artistId");
    song.track = optionalInt(json, "track");
    song.discNumber = optionalInt(json, "discNumber");
    song.year = optionalInt(json, "year");
    song.duration = optionalAmount(json, "duration");
    song.bitRate = optionalInt(json, "bitRate");
    song.sampleRate = optionalInt(json, "samplingRate");
    if (!song.sampleRate) {
        song.sampleRate = optionalInt(json, "sampleRate");
    }
    song.contentType = optionalText(json, "contentType");
    song.suffix = optionalText(json, "suffix");
    song.size = optionalAmount(json, "size");
    song.coverArt = optionalText(json, "coverArt");
    song.starred = optionalDate(json, "starred");
    song.musicBrainzId = optionalText(json, "musicBrainzId");
    song.userRating = optionalInt(json, "userRating");
    song.playCount = optionalAmount(json, "playCount");
    song.created = optionalDate(json, "created");
    song.isExternal = optionalBool(json, "isExternal");
    if (auto gain = optionalObject(json, "replayGain")) {
        song.replayGain = ReplayGain::fromJson(*gain);
    }
    song.genres = genresOf(json);
    return song;
}

OrderedJson Song::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(id);
    json["title"] = jsonText(title);
    json["album"] = jsonOf(album);
    json["albumId"] = jsonOf(albumId);
    json["artist"] = jsonOf(artist);
    json["artistId"] = jsonOf(artistId);
    json["track"] = jsonOf(track);
    json["discNumber"] = jsonOf(discNumber);
    json["year"] = jsonOf(year);
    json["duration"] = jsonOf(duration);
    json["bitRate"] = jsonOf(bitRate);
    json["sampleRate"] = jsonOf(sampleRate);
    json["contentType"] = jsonOf(contentType);
    json["suffix"] = jsonOf(suffix);
    json["size"] = jsonOf(size);
    json["coverArt"] = jsonOf(coverArt);
    json["starred"] = jsonOf(starred);
    json["musicBrainzId"] = jsonOf(musicBrainzId);
    json["userRating"] = jsonOf(userRating);
    json["playCount"] = jsonOf(playCount);
    json["created"] = jsonOf(created);
    json["isExternal"] = jsonOf(isExternal);
    json["replayGain"] = replayGain ? replayGain->toJson() : OrderedJson(nullptr);
    json["genres"] = jsonOf(genres);
    return json;
}

QString Song::toString() const
{
    return TextForm("Song")
        .field("id", id)
        .field("title", title)
        .field("album", album)
        .field("albumId", albumId)
        .field("artist", artist)
        .field("artistId", artistId)
        .field("track", track)
        .field("discNumber", discNumber)
        .field("year", year)
        .field("duration", duration)
        .field("bitRate", bitRate)
        .field("sampleRate", sampleRate)
        .field("contentType", contentType)
        .field("suffix", suffix)
        .field("size", size)
        .field("coverArt", coverArt)
        .field("starred", starred)
        .field("musicBrainzId", musicBrainzId)
        .field("userRating", userRating)
        .field("playCount", playCount)
        .field("created", created)
        .field("isExternal", isExternal)
        .field("replayGain", replayGain)
        .field("genres", genres)
        .text();
}

std::size_t Song::hash() const
{
    return fieldsHash("Song", id, title, album, albumId, artist, artistId, track, discNumber, year, duration, bitRate,
                      sampleRate, contentType, suffix, size, coverArt, starred, musicBrainzId, userRating, playCount,
                      created, isExternal, replayGain, genres);
}

SongsTableData Song::toTableData() const
{
    SongsTableData row;
    row.id = id;
    row.title = title;
    row.albumId = albumId;
    row.artistId = artistId;
    row.artistName = artist;
    row.albumName = album;
    row.track = track;
    row.discNumber = discNumber;
    row.duration = duration;
    row.bitRate = bitRate;
    row.sampleRate = sampleRate;
    row.contentType = contentType;
    row.suffix = suffix;
    row.size = size;
    row.coverArt = coverArt;
    row.starred = starred;
    row.userRating = userRating;
    row.playCount = playCount;
    row.createdAt = created;
    row.isProvisional = false;
    row.isExternal = isExternalCatalogId(id, isExternal);
    if (replayGain) {
        row.replayGainTrackGain = replayGain->trackGain;
        row.replayGainAlbumGain = replayGain->albumGain;
        row.replayGainTrackPeak = replayGain->trackPeak;
        row.replayGainAlbumPeak = replayGain->albumPeak;
    }
    return row;
}

SongsTableCompanion Song::toSongsCompanion(const std::optional<QString>& recordingMbidOverride) const
{
    const ReplayGain gain = replayGain.value_or(ReplayGain{});
    SongsTableCompanion change;
    change.id = id;
    change.title = title;
    change.albumId = albumId;
    change.artistId = artistId;
    change.artistName = artist;
    change.albumName = album;
    change.track = track;
    change.discNumber = discNumber;
    change.duration = duration;
    change.bitRate = bitRate;
    change.sampleRate = sampleRate;
    change.contentType = contentType;
    change.suffix = suffix;
    change.size = size;
    change.coverArt = coverArt;
    change.starred = starred;
    change.recordingMbid = recordingMbidOverride ? recordingMbidOverride : musicBrainzId;
    change.userRating = userRating;
    change.playCount = playCount;
    change.createdAt = created;
    change.replayGainTrackGain = gain.trackGain;
    change.replayGainAlbumGain = gain.albumGain;
    change.replayGainTrackPeak = gain.trackPeak;
    change.replayGainAlbumPeak = gain.albumPeak;
    change.isExternal = isExternalCatalogId(id, isExternal);
    return change;
}

std::optional<TopAlbumResult> Song::topAlbumResult() const
{
    if (!albumId || albumId->trimmed().isEmpty() || !album || album->trimmed().isEmpty()) {
        return std::nullopt;
    }
    Album result;
    result.id = *albumId;
    result.name = *album;
    result.artist = artist;
    result.artistId = artistId;
    result.year = year;
    return TopAlbumResult{result};
}

std::optional<TopArtistResult> Song::topArtistResult() const
{
    if (!artistId || artistId->trimmed().isEmpty() || !artist || artist->trimmed().isEmpty()) {
        return std::nullopt;
    }
    Artist result;
    result.id = *artistId;
    result.name = *artist;
    return TopArtistResult{result};
}

} // namespace tarlo
