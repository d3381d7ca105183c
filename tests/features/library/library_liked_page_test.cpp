// The liked page's shelves, filters, empty states and what a tapped song
// hands the queue.

#include "features/library/presentation/library_liked_page.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// An empty title falls back to the id, so song("a") is titled "a"; without a third argument the
// song carries no album name.
SongsTableData song(const QString& id, const QString& title = {}, std::optional<QString> album = {})
{
    SongsTableData s;
    s.id = id;
    s.title = title.isEmpty() ? id : title;
    s.albumName = std::move(album);
    return s;
}

AlbumsTableData album(const QString& id, const QString& name)
{
    AlbumsTableData a;
    a.id = id;
    a.name = name;
    return a;
}

TEST(LibraryLikedPageTest, ShelfMeasuresAroundSixHundred)
{
    struct Case {
        double width;
        bool wide;
        double album;
        double spacing;
        int albums;
    };
    // The content width is the width less twice the padding of 24.
    const Case cases[] = {{647, false, 128, 8, 5}, {648, true, 148, 12, 4}, {1280, true, 148, 12, 8}, {360, false, 128, 8, 3}};
    for (const Case& c : cases) {
        const LikedShelfMeasures m = likedShelfMeasures(c.width);
        EXPECT_EQ(m.wide, c.wide) << c.width;
        EXPECT_DOUBLE_EQ(m.albumTileWidth, c.album) << c.width;
        EXPECT_DOUBLE_EQ(m.spacing, c.spacing) << c.width;
        // A tile cut off by the edge counts too: 648 leaves 600, which holds 3.75 steps of 148 +
        // 12 and gives 4, while 647 leaves 599, which holds 4.4 steps of 128 + 8 and gives 5.
        EXPECT_EQ(shelfItemCount(m.contentWidth, m.albumTileWidth, m.spacing), c.albums) << c.width;
    }
    EXPECT_TRUE(likedShelfMeasures(648).contentWidth == 600) << "a content width of exactly 600 is wide";
    // The count has a floor of one, even with no width to fill.
    EXPECT_EQ(shelfItemCount(0, 148, 12), 1);
}

TEST(LibraryLikedPageTest, ATappedSongQueuesTheOrderOnlyWithBothSettings)
{
    const QList<SongsTableData> order = {song("a"), song("b"), song("c")};
    struct Case {
        bool albumQueue;
        bool likedQueue;
        QList<SongsTableData> playback;
        const char* tapped;
        int count;
        int start;
    };
    // With both settings on, "b" is found at index 1 of the three songs; with either one off, the
    // plan shrinks to one song at index 0. A song that the order lacks, "x", still gets a plan of
    // three and starts at 0 rather than at a not-found index.
    const Case cases[] = {
        {true, true, order, "b", 3, 1},  {false, true, order, "b", 1, 0},
        {true, false, order, "b", 1, 0}, {true, true, {song("b")}, "b", 1, 0},
        {true, true, order, "x", 3, 0},
    };
    for (const Case& c : cases) {
        const LikedSongPlayback plan =
            likedSongPlayback(song(QString::fromLatin1(c.tapped)), c.playback, c.albumQueue, c.likedQueue);
        EXPECT_EQ(plan.songs.size(), c.count) << c.albumQueue << c.likedQueue << c.tapped;
        EXPECT_EQ(plan.startIndex, c.start) << c.albumQueue << c.likedQueue << c.tapped;
    }
}

// One set of inputs is changed step by step, so each block builds on the query and switches the
// previous one left behind.
TEST(LibraryLikedPageTest, FiltersAndEmptyStates)
{
    LikedPageInputs in;
    in.albums = {album("al1", "Blue Train")};
    in.songs = {song("s1", "Moment's Notice", QStringLiteral("Blue Train")), song("s2", "Naima")};
    in.playbackSongs = in.songs;
    in.desktop = false;

    LikedPageContent all = buildLikedPageContent(in);
    EXPECT_TRUE(all.showField);
    EXPECT_EQ(all.shownSongs.size(), 2);

    // Matching ignores case, so "naima" finds "Naima"; the album "Blue Train" fails it and its
    // shelf empties.
    in.query = QStringLiteral("naima");
    LikedPageContent one = buildLikedPageContent(in);
    EXPECT_TRUE(one.shownAlbums.isEmpty());
    EXPECT_EQ(one.shownSongs.size(), 1);

    in.query = QStringLiteral("polka");
    LikedPageContent none = buildLikedPageContent(in);
    EXPECT_TRUE(none.empty && none.noResults);
    EXPECT_TRUE(none.showField) << "the field stays while its text matches nothing";
    EXPECT_EQ(none.emptyTitle, QStringLiteral("No results for \"polka\""));

    // Downloaded-only while the ids load: no shelves, songs not narrowed yet.
    in.query.clear();
    in.downloadedOnly = true;
    LikedPageContent loading = buildLikedPageContent(in);
    EXPECT_TRUE(loading.shownAlbums.isEmpty());
    EXPECT_EQ(loading.shownSongs.size(), 2);
    // An empty set is a different state from no set: the ids are now known and none is downloaded,
    // so the songs that were still shown while loading drop out and the empty title appears.
    in.downloadedSongIds = QSet<QString>{};
    LikedPageContent nothing = buildLikedPageContent(in);
    EXPECT_EQ(nothing.emptyTitle, QStringLiteral("No Downloaded Content"));

    LikedPageInputs empty;
    EXPECT_EQ(buildLikedPageContent(empty).emptyTitle, QStringLiteral("Nothing Liked Yet"));
    EXPECT_FALSE(buildLikedPageContent(empty).showField);

    // A liked album without liked songs still offers its songs to play.
    LikedPageInputs albumOnly;
    albumOnly.albums = {album("al1", "Blue Train")};
    // The songs to play are an input of their own, apart from the liked songs: two of them pass
    // through while no song row is shown, and the album alone keeps the page from being empty.
    albumOnly.playbackSongs = {song("t1"), song("t2")};
    const LikedPageContent content = buildLikedPageContent(albumOnly);
    EXPECT_TRUE(content.shownSongs.isEmpty());
    EXPECT_EQ(content.playbackSongs.size(), 2);
    EXPECT_FALSE(content.empty);
}

} // namespace
} // namespace tarlo
