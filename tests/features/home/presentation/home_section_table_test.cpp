/*
 * Checks the rules that decide what each home section is and whether it appears. homeSectionSpec
 * turns an id and the two filter modes into texts, retry action and content kind, or into nothing
 * when the section has no place in that mode. homeSectionVisible then judges a section by its
 * loading state and row count. The remaining tests cover holding the showcase during a sync and
 * the queue that a tapped song starts.
 */
#include "features/home/presentation/home_section_table.h"

#include "features/home/domain/home_section_ids.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Downloaded mode replaces the server carousel with a local one and drops the retry, as for
// recently_added, while liked_tracks keeps its retry. An unknown id gives no spec, and neither
// does quick_actions. In rows with shown false the last three columns are fillers that are never
// compared.
TEST(HomeSectionTable, TheFilterModesChooseSectionsTextsAndRetries)
{
    struct Case {
        const char* id;
        bool downloaded;
        bool liked;
        bool shown;
        const char* emptyTitle;
        HomeSectionRetry retry;
        HomeSectionContent content;
    };
    using C = HomeSectionContent;
    using R = HomeSectionRetry;
    const Case cases[] = {
        {"random_albums", false, false, true, "No Recommendations Available", R::showcase, C::showcasePager},
        {"random_albums", true, true, true, "No Recommendations Available", R::showcase, C::showcasePager},
        {"new_releases", false, false, true, "", R::none, C::newReleasesShelf},
        {"new_releases", true, false, false, "", R::none, C::newReleasesShelf},
        {"new_releases", false, true, false, "", R::none, C::newReleasesShelf},
        {"recently_added", false, false, true, "No Recently Added Albums", R::recentlyAdded, C::serverAlbumCarousel},
        {"recently_added", true, false, true, "No Downloaded Content", R::none, C::localAlbumCarousel},
        {"random_album_list", true, false, true, "No Downloaded Content", R::none, C::localAlbumCarousel},
        {"liked_tracks", true, false, true, "No Liked Tracks", R::likedSongs, C::songList},
        {"frequent_albums", false, true, true, "No Frequent Albums Yet", R::frequentAlbums, C::serverAlbumCarousel},
        {"frequent_albums", true, false, false, "", R::none, C::serverAlbumCarousel},
        {"quick_actions", false, false, false, "", R::none, C::songList},
        {"no_such_section", false, false, false, "", R::none, C::songList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.downloaded ? " downloaded" : "") + (c.liked ? " liked" : ""));
        const auto spec = homeSectionSpec(QString::fromLatin1(c.id), c.downloaded, c.liked);
        // Asserted first, so that the checks below read a spec only when one was expected and
        // returned.
        ASSERT_EQ(spec.has_value(), c.shown);
        if (spec) {
            EXPECT_EQ(spec->emptyTitle, QString::fromUtf8(c.emptyTitle));
            EXPECT_EQ(spec->retry, c.retry);
            EXPECT_EQ(spec->content, c.content);
        }
    }
    // Every default section but the two the modes drop renders in both modes.
    for (const QString& id : HomeSectionIds::defaultOrder()) {
        EXPECT_TRUE(homeSectionSpec(id, false, false)) << id.toStdString();
    }
    EXPECT_EQ(homeSectionSpec(QStringLiteral("recently_played_tracks"), false, false)->rowLimit, 5);
    // The route is the same full page although this asks in downloaded mode.
    EXPECT_EQ(homeSectionSpec(QStringLiteral("recently_liked_albums"), true, false)->seeAllRoute,
              QStringLiteral("/library/liked-albums"));
    EXPECT_EQ(homeSectionSpec(QStringLiteral("new_releases"), false, false)->subtitle, QStringLiteral("From Deezer"));
}

// The two sections differ while loading: new_releases stays hidden until it has rows, whereas
// frequent_albums already shows. A failure hides frequent_albums even with 2 rows at hand.
// recently_added stays visible when empty or failed, so its message can be seen.
TEST(HomeSectionTable, NewReleasesAndFrequentAlbumsVanishInsteadOfShowingEmptyOrFailed)
{
    struct Case {
        const char* id;
        bool loading;
        bool failed;
        // No value means that no row count is known yet, which is not the same as 0, a finished
        // load that found nothing.
        std::optional<qsizetype> rows;
        bool visible;
    };
    const Case cases[] = {
        {"new_releases", true, false, std::nullopt, false}, {"new_releases", false, false, 0, false},
        {"new_releases", false, true, std::nullopt, false}, {"new_releases", false, false, 3, true},
        {"frequent_albums", true, false, std::nullopt, true}, {"frequent_albums", false, false, 0, false},
        {"frequent_albums", false, true, 2, false},          {"frequent_albums", false, false, 2, true},
        {"recently_added", false, false, 0, true},           {"recently_added", false, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(homeSectionVisible(QString::fromLatin1(c.id), c.loading, c.failed, c.rows), c.visible);
    }
}

// Holding needs both a running sync, the first argument, and a list without a ListenBrainz slide.
// One such slide among the albums is enough to let new items through.
TEST(HomeSectionTable, TheShowcaseHoldsDuringASyncUnlessItShowsAWeeklySlide)
{
    HomeRandomShowcaseAlbum album;
    album.id = QStringLiteral("a");
    const QList<HomeRandomShowcaseItem> albums{album};
    QList<HomeRandomShowcaseItem> withWeekly = albums;
    withWeekly.append(HomeRandomShowcaseListenBrainz{});
    EXPECT_TRUE(homeShowcaseHoldsItems(true, albums));
    EXPECT_FALSE(homeShowcaseHoldsItems(true, withWeekly));
    EXPECT_FALSE(homeShowcaseHoldsItems(false, albums));
}

TEST(HomeSectionTable, SongTapsPlayWithinTheShownListOrTheLikedQueue)
{
    // For a repeated id the first position wins, so "b" gives 1 and not 3; an id that is not in
    // the list gives no index.
    EXPECT_EQ(homeSongTapIndex({"a", "b", "c", "b"}, QStringLiteral("b")), 1);
    EXPECT_FALSE(homeSongTapIndex({"a"}, QStringLiteral("z")));
    const QStringList liked{"l1", "l2", "l3"};
    struct Case {
        const char* name;
        bool downloadedOnly;
        // No value means the downloaded ids are not known, as opposed to a known set that may be
        // empty.
        std::optional<QSet<QString>> downloaded;
        bool albumQueue;
        bool likedQueue;
        HomeLikedTapPlan plan;
    };
    // The tapped song is "l2" throughout. The index refers to the queue in the plan, not to the
    // full liked list, so a queue cut to the one song starts at 0. Either queue setting being off
    // is enough for that cut. With the downloaded filter "l3" drops out and "l2" is still at 1;
    // with the ids unknown the plan falls back to the tapped song.
    const Case cases[] = {
        {"both queues on", false, std::nullopt, true, true, {liked, 1}},
        {"album queue off", false, std::nullopt, false, true, {{"l2"}, 0}},
        {"liked queue off", false, std::nullopt, true, false, {{"l2"}, 0}},
        {"downloaded only keeps downloaded songs", true, QSet<QString>{"l1", "l2"}, true, true, {{"l1", "l2"}, 1}},
        {"downloaded ids unknown: the one song", true, std::nullopt, true, true, {{"l2"}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(homeLikedTapPlan(liked, c.downloaded, c.downloadedOnly, c.albumQueue, c.likedQueue,
                                   QStringLiteral("l2")),
                  c.plan);
    }
}

} // namespace
} // namespace tarlo
