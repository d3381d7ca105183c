#include "api/models/album.h"

#include "api/models/artist.h"
#include "api/models/model_support.h"

namespace tarlo {

using namespace model;

ArtistRef artistRefFromJson(const QJsonObject& json)
{
    return ArtistRef{requiredText(json, "id"), requiredDecodedText(json, "name")};
}

OrderedJson artistRefToJson(const ArtistRef& ref)
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(ref.id);
    json["name"] = jsonText(ref.name);
    return json;
}

namespace {

OrderedJson artistRefsJson(const QList<ArtistRef>& refs)
{
    OrderedJson list = OrderedJson::array();
    for (const ArtistRef& ref : refs) {
        list.push_back(artistRefToJson(ref));
    }
    return list;
}

QString artistRefsText(const QList<ArtistRef>& refs)
{
    QStringList parts;
    for (const ArtistRef& ref : refs) {
        parts << TextForm("ArtistRef").field("id", ref.id).field("name", ref.name).text();
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

Album Album::fromJson(const QJsonObject& json)
{
    Album album;
    album.id = requiredText(json, "id");
    album.name = requiredDecodedText(json, "name");
    album.artist = optionalDecodedText(json, "artist");
    album.artistId = optionalText(json, "artistId");
    for (const QJsonObject& entry : objectListField(json, "artists")) {
        album.artists.append(artistRefFromJson(entry));
    }
    album.songCount = optionalAmount(json, "songCount");
    album.duration = optionalAmount(json, "duration");
    album.year = optionalInt(json, "year");
    album.coverArt = optionalText(json, "coverArt");
    album.starred = optionalStarred(json, "starred");
    album.userRating = optionalInt(json, "userRating");
    album.playCount = optionalAmount(json, "playCount");
    album.isExternal = optionalBool(json, "isExternal");
    album.musicBrainzId = optionalText(json, "musicBrainzId");
    album.created = optionalDate(json, "created");
    const QList<QJsonObject> songs = objectListField(json, "songs");
    album.songs.reserve(songs.size());
    for (const QJsonObject& entry : songs) {
        album.songs.append(Song::fromJson(entry));
    }
    return album;
}

OrderedJson Album::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(id);
    json["name"] = jsonText(name);
    json["artist"] = jsonOf(artist);
    json["artistId"] = jsonOf(artistId);
    json["artists"] = artistRefsJson(artists);
    json["songCount"] = jsonOf(songCount);
    json["duration"] = jsonOf(duration);
    json["year"] = jsonOf(year);
    json["coverArt"] = jsonOf(coverArt);
    json["starred"] = jsonOf(starred);
    json["userRating"] = jsonOf(userRating);
    json["playCount"] = jsonOf(playCount);
    json["isExternal"] = jsonOf(isExternal);
    json["musicBrainzId"] = jsonOf(musicBrainzId);
    json["created"] = jsonOf(created);
    json["songs"] = jsonOf(songs);
    return json;
}

QString Album::toString() const
{
    return TextForm("Album")
        .field("id", id)
        .field("name", name)
        .field("artist", artist)
        .field("artistId", artistId)
        .raw("artists", artistRefsText(artists))
        .field("songCount", songCount)
        .field("duration", duration)
        .field("year", year)
        .field("coverArt", coverArt)
        .field("starred", starred)
        .field("userRating", userRating)
        .field("playCount", playCount)
        .field("isExternal", isExternal)
        .field("musicBrainzId", musicBrainzId)
        .field("created", created)
        .field("songs", songs)
        .text();
}

std::size_t Album::hash() const
{
    return fieldsHash("Album", id, name, artist, artistId, artists, songCount, duration, year, coverArt, starred,
                      userRating, playCount, isExternal, musicBrainzId, created, songs);
}

std::optional<TopArtistResult> Album::artistAsSearchResult() const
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
