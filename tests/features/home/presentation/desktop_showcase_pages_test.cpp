/*
 * Checks the plain functions behind the desktop showcase pages and the album shelves: song order,
 * page and list sizes, tile counts and the words on the hero cards. They take values and return
 * values, so each test is a table of inputs and expected results with no widget involved. Sizes
 * are tried on both sides of a threshold and with unbounded or undefined heights. The hero texts
 * are compared with the English localisation where a count is worded.
 */
#include "features/home/presentation/desktop_showcase_pages.h"
#include "common/app_localizations.h"
#include "features/home/presentation/home_section_frame.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarlo {
namespace {

// Disc and track are optional because a missing number sorts differently from any real one.
SongsTableData song(const char* id, const char* title, std::optional<qint64> disc, std::optional<qint64> track)
{
    SongsTableData s;
    s.id = QString::fromLatin1(id);
    s.title = QString::fromLatin1(title);
    s.discNumber = disc;
    s.track = track;
    return s;
}

QStringList idsOf(const QList<SongsTableData>& songs)
{
    QStringList ids;
    for (const SongsTableData& s : songs) {
        ids << s.id;
    }
    return ids;
}

// Songs sort by disc, then by track, and a missing track goes last within its own disc only:
// "d2none" follows "d2t3" but precedes disc 3. The two songs of disc 3 have no track and come out
// alphabetically, though given the other way round.
TEST(DesktopShowcaseSongs, TheAlbumsSongsComeInDiscAndTrackOrderWithUnnumberedOnesLast)
{
    const QList<SongsTableData> album{
        song("d2t3", "c", 2, 3), song("d1t2", "b", 1, 2), song("d2none", "z", 2, std::nullopt),
        song("d2t1", "a", 2, 1), song("beta", "beta", 3, std::nullopt), song("alpha", "Alpha", 3, std::nullopt),
        // No disc counts as disc 1: before disc 1's track 2.
        song("nodisc", "n", std::nullopt, 1),
    };
    EXPECT_EQ(idsOf(desktopRandomSongs(album, std::nullopt)),
              (QStringList{"nodisc", "d1t2", "d2t1", "d2t3", "d2none", "alpha", "beta"}));
}

// An unknown album and a known but empty one are treated alike: both fall back to the single song.
// One song in the album is enough for the single to be ignored.
TEST(DesktopShowcaseSongs, TheSongOfTheIdStandsInOnlyWhenTheAlbumHasNone)
{
    const SongsTableData single = song("s1", "Single", std::nullopt, std::nullopt);
    EXPECT_EQ(idsOf(desktopRandomSongs(std::nullopt, single)), QStringList{"s1"});
    EXPECT_EQ(idsOf(desktopRandomSongs(QList<SongsTableData>{}, single)), QStringList{"s1"});
    EXPECT_EQ(idsOf(desktopRandomSongs(QList<SongsTableData>{song("a", "a", 1, 1)}, single)), QStringList{"a"});
    EXPECT_TRUE(desktopRandomSongs(QList<SongsTableData>{}, std::nullopt).isEmpty());
}

TEST(DesktopShowcasePages, PageGeometry)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, height;
        bool flat;
        DesktopShowcasePageGeometry expected;
    };
    // A usable height is taken over as the first number. An infinite or NaN height gives way to
    // one worked out from the width, 330 for 1000. At width 600 the second number is held to 240
    // although the first is 400. The flat look changes the third number from 8 to 16 and leaves
    // the sizes alone.
    const Case cases[] = {
        {1000, 300, false, {300, 300, 8}},
        {600, 400, false, {400, 240, 8}},
        {1000, inf, false, {330, 330, 8}},
        {1000, nan, true, {330, 330, 16}},
        {2000, 360, true, {360, 360, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopShowcasePageGeometry(c.width, c.height, c.flat), c.expected) << c.width << "x" << c.height;
    }
}

TEST(DesktopShowcasePages, FlatSongListsShowWholeRowsAtTheTop)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int songs;
        double available;
        bool flat;
        std::optional<double> expected;
    };
    // A row is 56 high with a gap of 4, so n rows need 60n - 4. In 400 that allows 6 rows, 356, as
    // a seventh would need 416. No value means the list takes the space it is given, while no
    // songs gives a plain 0 and not -4.
    const Case cases[] = {
        {10, 400, true, 356},              // 6 rows of 60, less the last gap
        {3, 400, true, 176},               // all fit
        {10, 400, false, std::nullopt},    // fills the space
        {10, inf, true, std::nullopt},     // unbounded: fills
        {10, 40, true, std::nullopt},      // not even one row: fills
        {10, 56, true, 56},                // exactly one row
        {0, 400, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopRandomSongListHeight(c.songs, c.available, c.flat), c.expected)
            << c.songs << " songs in " << c.available;
    }
}

// The budget is two screenfuls: ceil((width + gap) / (tile + gap)) tiles, doubled. For width 1000
// that is 6 across and 12 in all. Even at width 0 the quotient rounds up to 1, which gives the
// minimum of 2.
TEST(HomeShelves, TileBudgetAndGeometryAtTheWideThreshold)
{
    struct Budget {
        double width, tile;
        int expected;
    };
    const Budget budgets[] = {
        {1000, 164, 12}, // ceil(1012 / 176) = 6 across
        {599, 150, 8},   // gap 8: ceil(607 / 158) = 4
        {600, 164, 8},   // gap 12: ceil(612 / 176) = 4
        {100, 164, 2},   // one fits at least, and never fewer than 2
        {0, 164, 2},
    };
    for (const Budget& b : budgets) {
        EXPECT_EQ(shelfTileBudget(b.width, b.tile), b.expected) << b.width;
    }
    // Widths 600 and 599 stand on either side of the threshold, where tile width and spacing
    // change together.
    const AlbumShelfGeometry wide = albumShelfGeometry(600, false, false);
    const AlbumShelfGeometry narrow = albumShelfGeometry(599, false, false);
    EXPECT_EQ(wide.itemWidth, 164);
    EXPECT_EQ(wide.spacing, 12);
    EXPECT_EQ(narrow.itemWidth, 150);
    EXPECT_EQ(narrow.spacing, 8);
    // The third argument takes 12 off the tile on both sides of the threshold: 150 becomes 138 and
    // 164 becomes 152.
    EXPECT_EQ(albumShelfGeometry(599, false, true).itemWidth, 138);
    EXPECT_EQ(albumShelfGeometry(600, false, true).itemWidth, 152);
}

TEST(ShowcaseHeroCards, AlbumDetailsAndPlaylistStatusWords)
{
    const AppLocalizations& en = appLocalizationsEn();
    struct Album {
        std::optional<qint64> year, songs;
        QString expected;
    };
    // A year or a song count of 0 is treated as missing, so 1999 with 0 songs reads "1999" without
    // a bullet. The separator appears only between two parts that are both there.
    const Album albums[] = {
        {2003, 9, QStringLiteral("2003 \u2022 ") + en.songCount(9)},
        {0, std::nullopt, QString()},
        {std::nullopt, 1, en.songCount(1)},
        {1999, 0, QStringLiteral("1999")},
    };
    for (const Album& a : albums) {
        HomeRandomShowcaseAlbum album;
        album.year = a.year;
        album.songCount = a.songs;
        EXPECT_EQ(showcaseHeroDetails(en, album), a.expected) << a.year.value_or(-1);
    }

    // The same slide is moved through its states one field at a time. A missing playlist and a set
    // loading flag both read as loading, whatever else is known; matchingComplete counts only
    // after those two are settled.
    HomeRandomShowcaseListenBrainz weekly;
    weekly.sourcePatch = QStringLiteral("weekly-jams");
    EXPECT_EQ(showcaseHeroStatus(weekly), QStringLiteral("Loading playlist..."));
    weekly.playlist = ListenBrainzDiscoverPlaylist{};
    weekly.isLoading = true;
    EXPECT_EQ(showcaseHeroStatus(weekly), QStringLiteral("Loading playlist..."));
    weekly.isLoading = false;
    EXPECT_EQ(showcaseHeroStatus(weekly), QStringLiteral("Matching"));
    weekly.playlist->matchingComplete = true;
    EXPECT_EQ(showcaseHeroStatus(weekly), QStringLiteral("Ready"));
    EXPECT_EQ(showcaseHeroStatus(HomeRandomShowcaseTrending{}), QStringLiteral("Popular on Deezer"));
    EXPECT_EQ(showcaseHeroStatus(HomeRandomShowcaseAlbum{}), QString());
}

} // namespace
} // namespace tarlo
