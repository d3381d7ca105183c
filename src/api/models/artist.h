#pragma once

#include "api/models/album.h"

namespace tarlo {

struct Artist {
    QString id;
    QString name;
    std::optional<qint64> albumCount;
    std::optional<QString> coverArt;
    std::optional<QDateTime> starred;
    std::optional<bool> isExternal;
    std::optional<QString> musicBrainzId;
    QList<Album> albums; // read from "albums"

    static Artist fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const Artist&) const = default;
};

// The entries of the search screen's top row.
struct TopSongResult {
    Song song;
    bool operator==(const TopSongResult&) const = default;
};
struct TopAlbumResult {
    Album album;
    bool operator==(const TopAlbumResult&) const = default;
};
struct TopArtistResult {
    Artist artist;
    bool operator==(const TopArtistResult&) const = default;
};

} // namespace tarlo
