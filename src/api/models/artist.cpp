#include "api/models/artist.h"

#include "api/models/model_support.h"

namespace tarlo {

using namespace model;

Artist Artist::fromJson(const QJsonObject& json)
{
    Artist artist;
    artist.id = requiredText(json, "id");
    artist.name = requiredDecodedText(json, "name");
    artist.albumCount = optionalAmount(json, "albumCount");
    artist.coverArt = optionalText(json, "coverArt");
    artist.starred = optionalStarred(json, "starred");
    artist.isExternal = optionalBool(json, "isExternal");
    artist.musicBrainzId = optionalText(json, "musicBrainzId");
    for (const QJsonObject& entry : objectListField(json, "albums")) {
        artist.albums.append(Album::fromJson(entry));
    }
    return artist;
}

OrderedJson Artist::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(id);
    json["name"] = jsonText(name);
    json["albumCount"] = jsonOf(albumCount);
    json["coverArt"] = jsonOf(coverArt);
    json["starred"] = jsonOf(starred);
    json["isExternal"] = jsonOf(isExternal);
    json["musicBrainzId"] = jsonOf(musicBrainzId);
    json["albums"] = jsonOf(albums);
    return json;
}

QString Artist::toString() const
{
    return TextForm("Artist")
        .field("id", id)
        .field("name", name)
        .field("albumCount", albumCount)
        .field("coverArt", coverArt)
        .field("starred", starred)
        .field("isExternal", isExternal)
        .field("musicBrainzId", musicBrainzId)
        .field("albums", albums)
        .text();
}

std::size_t Artist::hash() const
{
    return fieldsHash("Artist", id, name, albumCount, coverArt, starred, isExternal, musicBrainzId, albums);
}

} // namespace tarlo
