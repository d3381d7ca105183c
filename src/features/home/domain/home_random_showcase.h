#pragma once

#include "api/models/album.h"
#include "api/models/song.h"
#include "database/tables/albums_table.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

enum class HomeRandomShowcaseSource { likedDiscovery, serverRandom, localFallback };

// "HomeRandomShowcaseSource.likedDiscovery" and so on.
QString homeRandomShowcaseSourceText(HomeRandomShowcaseSource source);

inline constexpr int kHomeShowcaseLimit = 12;

struct HomeRandomShowcaseAlbum {
    QString id;
    QString name;
    std::optional<QString> artist;
    std::optional<QString> coverArt;
    qint64 coverArtRevision = 0;
    std::optional<qint64> year;
    std::optional<qint64> songCount;
    HomeRandomShowcaseSource source = HomeRandomShowcaseSource::localFallback;
    bool isExternal = false;

    bool operator==(const HomeRandomShowcaseAlbum&) const = default;

    static HomeRandomShowcaseAlbum fromLocal(const AlbumsTableData& row,
                                             HomeRandomShowcaseSource source = HomeRandomShowcaseSource::localFallback);
    // The revision is the local row's of the same id, 0 when none.
    static HomeRandomShowcaseAlbum fromServer(const Album& album, qint64 coverArtRevision);
    // A similar song whose album the library does not hold.
    static HomeRandomShowcaseAlbum fromSimilarSong(const Song& song);
};

// Albums of fewer than three known songs go behind the others, order kept
// otherwise; at most 12.
QList<HomeRandomShowcaseAlbum> finishHomeShowcase(const QList<HomeRandomShowcaseAlbum>& items);

// The local fallback's order: the same seed, filters and albums give the
// same order; another filter gives another.
QList<AlbumsTableData> shuffledShowcaseAlbums(QList<AlbumsTableData> albums, int seed, bool downloadedOnly,
                                              bool likedOnly);

} // namespace tarlo
