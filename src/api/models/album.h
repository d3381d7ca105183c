#pragma once

#include "api/models/song.h"
#include "common/artist_ref.h"

#include <QList>

namespace tarlo {

struct TopArtistResult;

// Readers and writers of the album-artist entries ("id", decoded "name").
ArtistRef artistRefFromJson(const QJsonObject& json);
OrderedJson artistRefToJson(const ArtistRef& ref);

struct Album {
    QString id;
    QString name;
    std::optional<QString> artist;
    std::optional<QString> artistId;
    QList<ArtistRef> artists;
    std::optional<qint64> songCount;
    std::optional<qint64> duration;
    std::optional<qint64> year;
    std::optional<QString> coverArt;
    std::optional<QDateTime> starred;
    std::optional<qint64> userRating;
    std::optional<qint64> playCount;
    std::optional<bool> isExternal;
    std::optional<QString> musicBrainzId;
    std::optional<QDateTime> created;
    QList<Song> songs; // read from "songs"

    static Album fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const Album&) const = default;

    std::optional<TopArtistResult> artistAsSearchResult() const;
};

} // namespace tarlo
