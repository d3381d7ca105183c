/*
 * Builds one album value for the showcase from a local row, a server album or a similar song, and
 * puts such lists in order. After the three factories the source field tells where an album came
 * from. finishHomeShowcase then sets the final order and cuts to the limit, while
 * shuffledShowcaseAlbums works earlier, on local rows that fromLocal can convert afterwards.
 */
#include "features/home/domain/home_random_showcase.h"

#include "utils/catalog_source.h"

#include <algorithm>
#include <random>

namespace tarlo {

QString homeRandomShowcaseSourceText(HomeRandomShowcaseSource source)
{
    switch (source) {
    case HomeRandomShowcaseSource::likedDiscovery:
        return QStringLiteral("HomeRandomShowcaseSource.likedDiscovery");
    case HomeRandomShowcaseSource::serverRandom:
        return QStringLiteral("HomeRandomShowcaseSource.serverRandom");
    case HomeRandomShowcaseSource::localFallback:
        break;
    }
    return QStringLiteral("HomeRandomShowcaseSource.localFallback");
}

HomeRandomShowcaseAlbum HomeRandomShowcaseAlbum::fromLocal(const AlbumsTableData& row, HomeRandomShowcaseSource source)
{
    HomeRandomShowcaseAlbum item;
    item.id = row.id;
    item.name = row.name;
    item.artist = row.artistName;
    item.coverArt = row.coverArt;
    item.coverArtRevision = row.coverArtRevision.value_or(0);
    item.year = row.year;
    item.songCount = row.songCount;
    item.source = source;
    item.isExternal = row.isExternal;
    return item;
}

HomeRandomShowcaseAlbum HomeRandomShowcaseAlbum::fromServer(const Album& album, qint64 coverArtRevision)
{
    HomeRandomShowcaseAlbum item;
    item.id = album.id;
    item.name = album.name;
    item.artist = album.artist;
    item.coverArt = album.coverArt;
    item.coverArtRevision = coverArtRevision;
    item.year = album.year;
    item.songCount = album.songCount;
    item.source = HomeRandomShowcaseSource::serverRandom;
    item.isExternal = isExternalCatalogId(album.id, album.isExternal);
    return item;
}

HomeRandomShowcaseAlbum HomeRandomShowcaseAlbum::fromSimilarSong(const Song& song)
{
    // The song count stays unset and the cover revision stays 0; finishHomeShowcase then files the
    // album with the full ones.
    HomeRandomShowcaseAlbum item;
    item.id = song.albumId.value_or(QString()).trimmed();
    const QString album = song.album.value_or(QString()).trimmed();
    item.name = album.isEmpty() ? song.title : album;
    item.artist = song.artist;
    item.coverArt = song.coverArt;
    item.year = song.year;
    item.source = HomeRandomShowcaseSource::likedDiscovery;
    item.isExternal = isExternalCatalogId(song.id, song.isExternal);
    return item;
}

QList<HomeRandomShowcaseAlbum> finishHomeShowcase(const QList<HomeRandomShowcaseAlbum>& items)
{
    QList<HomeRandomShowcaseAlbum> full;
    QList<HomeRandomShowcaseAlbum> short_;
    // An unknown count is not short: counts 2, 10, none, 1 come out as 10, none, 2, 1.
    for (const HomeRandomShowcaseAlbum& item : items) {
        (item.songCount && *item.songCount < 3 ? short_ : full).append(item);
    }
    full.append(short_);
    // Cutting after the append drops short albums first: 11 full and 3 short keep the 11 and one
    // short.
    return full.mid(0, kHomeShowcaseLimit);
}

QList<AlbumsTableData> shuffledShowcaseAlbums(QList<AlbumsTableData> albums, int seed, bool downloadedOnly,
                                              bool likedOnly)
{
    // The size and a constant per active filter are mixed in, so switching a filter starts another
    // sequence; the unsigned cast keeps a negative seed well defined.
    const quint32 mixed = quint32(seed) ^ (downloadedOnly ? 0x9E3779B9u : 0u) ^ (likedOnly ? 0x7F4A7C15u : 0u)
        ^ quint32(albums.size());
    std::mt19937 random(mixed);
    std::shuffle(albums.begin(), albums.end(), random);
    return albums;
}

} // namespace tarlo
