/*
 * Checks how a showcase slide is built from a server album, a local album row or a similar song.
 * The three factory functions fill one common slide type, and each has its own rules for the
 * source, the cover revision and the outside-album flag. A song describes its album only in part,
 * so its slide needs fallbacks for what is missing.
 */
#include "features/home/domain/home_random_showcase.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Each source of a showcase album fills the slide its own way.
TEST(HomeShowcaseSlides, EachSourceFillsItsFields)
{
    Album server;
    server.id = QStringLiteral("ext-deezer-album-7");
    server.name = QStringLiteral("Far");
    server.artist = QStringLiteral("Ann");
    server.coverArt = QStringLiteral("c-far");
    server.year = 2020;
    server.songCount = 9;
    // The revision comes in as a separate argument and must reach the slide unchanged.
    const HomeRandomShowcaseAlbum fromServer = HomeRandomShowcaseAlbum::fromServer(server, 4);
    EXPECT_EQ(fromServer.id, server.id);
    EXPECT_EQ(fromServer.coverArtRevision, 4);
    EXPECT_EQ(fromServer.songCount, 9);
    EXPECT_EQ(fromServer.source, HomeRandomShowcaseSource::serverRandom);
    // The id alone marks it as an outside album.
    EXPECT_TRUE(fromServer.isExternal);

    AlbumsTableData row;
    row.id = QStringLiteral("al-1");
    row.name = QStringLiteral("Near");
    row.artistName = QStringLiteral("Bo");
    row.coverArt = QStringLiteral("c-near");
    row.songCount = 2;
    const HomeRandomShowcaseAlbum local = HomeRandomShowcaseAlbum::fromLocal(row);
    EXPECT_EQ(local.artist, row.artistName);
    // No revision stored: 0.
    EXPECT_EQ(local.coverArtRevision, 0);
    EXPECT_EQ(local.source, HomeRandomShowcaseSource::localFallback);
    // The source is an optional argument: left out, it is localFallback as checked above; given,
    // it replaces that default.
    EXPECT_EQ(HomeRandomShowcaseAlbum::fromLocal(row, HomeRandomShowcaseSource::likedDiscovery).source,
              HomeRandomShowcaseSource::likedDiscovery);

    // Song cases differ only in the album id and name. The id loses its outer spaces, so " al-9 "
    // becomes "al-9"; a name that is blank after trimming counts as missing, and the song title
    // takes its place.
    const struct {
        const char* name;
        std::optional<QString> albumId;
        std::optional<QString> album;
        QString wantId;
        QString wantName;
    } songs[] = {
        {"album name trimmed", QStringLiteral(" al-9 "), QStringLiteral("  Deep  "), QStringLiteral("al-9"),
         QStringLiteral("Deep")},
        {"blank album name: the title", QStringLiteral("al-9"), QStringLiteral("   "), QStringLiteral("al-9"),
         QStringLiteral("Song title")},
        {"no album name: the title", QStringLiteral("al-9"), std::nullopt, QStringLiteral("al-9"),
         QStringLiteral("Song title")},
    };
    for (const auto& c : songs) {
        SCOPED_TRACE(c.name);
        Song song;
        song.id = QStringLiteral("so-1");
        song.title = QStringLiteral("Song title");
        song.albumId = c.albumId;
        song.album = c.album;
        song.artist = QStringLiteral("Cy");
        song.coverArt = QStringLiteral("c-so");
        song.year = 1999;
        const HomeRandomShowcaseAlbum slide = HomeRandomShowcaseAlbum::fromSimilarSong(song);
        // The slide carries the album's id and not so-1, the id of the song it was built from.
        EXPECT_EQ(slide.id, c.wantId);
        EXPECT_EQ(slide.name, c.wantName);
        EXPECT_EQ(slide.artist, song.artist);
        EXPECT_EQ(slide.coverArt, song.coverArt);
        EXPECT_EQ(slide.year, 1999);
        // With no revision given for a song's cover, the slide starts at 0, as for a local row
        // without one.
        EXPECT_EQ(slide.coverArtRevision, 0);
        // Nothing set on the song tells how many tracks the album has, so the slide reports no
        // count.
        EXPECT_FALSE(slide.songCount);
        EXPECT_EQ(slide.source, HomeRandomShowcaseSource::likedDiscovery);
        EXPECT_FALSE(slide.isExternal);
    }
    Song outside;
    outside.id = QStringLiteral("so-2");
    outside.title = QStringLiteral("T");
    // The id so-2 has no outside prefix like the server album's above, and no album id is set, so
    // only this flag can mark the slide.
    outside.isExternal = true;
    // The song's own flag counts.
    EXPECT_TRUE(HomeRandomShowcaseAlbum::fromSimilarSong(outside).isExternal);
}

} // namespace
} // namespace tarlo
