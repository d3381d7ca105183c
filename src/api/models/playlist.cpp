/*
 * Converts a playlist between the server's JSON object and the typed struct, and derives its text
 * form and hash. Reading goes through the shared field readers, which take the object and a member
 * name, while each entry is handed to Song::fromJson. The three output methods walk the same
 * fields in declaration order.
 */
#include "api/models/playlist.h"

#include "api/models/model_support.h"

namespace tarlo {

using namespace model;

Playlist Playlist::fromJson(const QJsonObject& json)
{
    Playlist playlist;
    playlist.id = requiredText(json, "id");
    playlist.name = requiredText(json, "name");
    // Read from the record and not counted from the entries, so songCount and entries.size() can
    // differ.
    playlist.songCount = optionalAmount(json, "songCount");
    playlist.duration = optionalAmount(json, "duration");
    playlist.owner = optionalText(json, "owner");
    playlist.isPublic = optionalBool(json, "public");
    playlist.readOnly = optionalBool(json, "readonly");
    playlist.coverArt = optionalText(json, "coverArt");
    playlist.comment = optionalText(json, "comment");
    playlist.changed = optionalDate(json, "changed");
    // An entry that Song::fromJson rejects throws out of this loop, so one malformed song fails
    // the whole playlist.
    for (const QJsonObject& entry : objectListField(json, "entries")) {
        playlist.entries.append(Song::fromJson(entry));
    }
    return playlist;
}

OrderedJson Playlist::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(id);
    json["name"] = jsonText(name);
    json["songCount"] = jsonOf(songCount);
    json["duration"] = jsonOf(duration);
    json["owner"] = jsonOf(owner);
    json["public"] = jsonOf(isPublic);
    json["readonly"] = jsonOf(readOnly);
    json["coverArt"] = jsonOf(coverArt);
    json["comment"] = jsonOf(comment);
    json["changed"] = jsonOf(changed);
    json["entries"] = jsonOf(entries);
    return json;
}

QString Playlist::toString() const
{
    return TextForm("Playlist")
        .field("id", id)
        .field("name", name)
        .field("songCount", songCount)
        .field("duration", duration)
        .field("owner", owner)
        .field("isPublic", isPublic)
        .field("readOnly", readOnly)
        .field("coverArt", coverArt)
        .field("comment", comment)
        .field("changed", changed)
        .field("entries", entries)
        .text();
}

std::size_t Playlist::hash() const
{
    // The defaulted operator== picks up a new struct field by itself, but this list does not.
    return fieldsHash("Playlist", id, name, songCount, duration, owner, isPublic, readOnly, coverArt, comment, changed,
                      entries);
}

} // namespace tarlo
