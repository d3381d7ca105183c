/*
 * Checks how the router and the recorded history keep each other in step, and the session and page
 * rules of the router alone. The history follows the router: visits add entries, a pop moves the
 * index back, and a new visit cuts off what lies ahead. Going back or forward works the other way
 * and makes the router show a recorded entry. Both act within the call, so the tests compare the
 * results without waiting.
 */
#include <gtest/gtest.h>

#include "routing/desktop_window_controller.h"
#include "routing/navigation_history.h"

#include <functional>
#include <memory>
#include <utility>

namespace tarlo {
namespace {

const SessionRedirectInputs kReady{SessionRoutePhase::ready, false, false};

// The history is given the router's address and listens to it, so the router is declared first and
// outlives it.
class NavigationHistory : public testing::Test {
protected:
    AppRouter router{kReady};
    // Counts how often the history called back before a step of its own.
    int prepared = 0;
    NavigationHistoryNotifier history{&router, [this] { ++prepared; }};

    QStringList locations() const
    {
        QStringList out;
        for (const NavHistoryEntry& entry : history.state().entries) {
            out.append(entry.configuration.effectiveLocation());
        }
        return out;
    }
};

TEST_F(NavigationHistory, StartsWithTheCurrentShellLocation)
{
    EXPECT_EQ(locations(), QStringList{QStringLiteral("/")});
    EXPECT_EQ(history.state().index, 0);
}

TEST_F(NavigationHistory, BackForwardAndANewVisitDropTheForwardEntries)
{
    router.go(QStringLiteral("/library"));
    router.go(QStringLiteral("/search"));
    EXPECT_EQ(locations(), (QStringList{"/", "/library", "/search"}));
    history.goBack();
    history.goBack();
    EXPECT_EQ(history.state().index, 0);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    // One call for each step that was really taken.
    EXPECT_EQ(prepared, 2);
    history.goBack(); // at the first entry: nothing
    EXPECT_EQ(history.state().index, 0);
    history.goForward();
    EXPECT_EQ(history.state().index, 1);
    EXPECT_EQ(router.location(), QStringLiteral("/library"));
    // The index stands at 1 here, so "/search" behind it is cut off and "/settings" takes its
    // place at index 2.
    router.go(QStringLiteral("/settings"));
    EXPECT_EQ(locations(), (QStringList{"/", "/library", "/settings"}));
    EXPECT_EQ(history.state().index, 2);
    EXPECT_FALSE(history.canGoForward());
    history.goForward(); // at the last entry: nothing
    EXPECT_EQ(history.state().index, 2);
}

// A page's claim answers a step back first (the newest claim first); a
// claim that takes the step keeps the place, an ended claim is not asked.
TEST_F(NavigationHistory, AClaimedStepBackEndsAtThePage)
{
    router.go(QStringLiteral("/settings"));
    router.go(QStringLiteral("/settings/equalizer"));
    QStringList asked;
    // The claims below hold references to these locals, so they are released before the test ends
    // or die before the locals do.
    bool entryOpen = true;
    // The claim lasts as long as the returned pointer: dropping the result at once would end it
    // immediately.
    std::shared_ptr<void> older = history.claimBackSteps([&] {
        asked << QStringLiteral("older");
        return false;
    });
    std::shared_ptr<void> page = history.claimBackSteps([&] {
        asked << QStringLiteral("page");
        // Gives true the first time and false from then on, like a page that has one inner view to
        // close before it can be left.
        return std::exchange(entryOpen, false);
    });
    history.goBack();
    EXPECT_EQ(asked, QStringList{QStringLiteral("page")});
    EXPECT_EQ(router.location(), QStringLiteral("/settings/equalizer"));
    // A step taken by a page is no step of the history, so the callback did not run.
    EXPECT_EQ(prepared, 0);
    history.goForward(); // forward steps are not claimed
    EXPECT_EQ(asked.size(), 1);

    history.goBack();
    // The second time the page refuses, the older claim is asked and refuses too, and only then
    // does the history step back.
    EXPECT_EQ(asked, (QStringList{"page", "page", "older"}));
    EXPECT_EQ(router.location(), QStringLiteral("/settings"));

    page.reset();
    older.reset();
    asked.clear();
    // With both claims released the step goes straight from "/settings" to the first entry.
    history.goBack();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST_F(NavigationHistory, KeepsTheNewestHundred)
{
    // With the first "/" these are 102 visits for 100 places. The two oldest, "/" and album 0,
    // drop out, so the list runs from album 1 to album 100 and the index stays on its last place,
    // 99.
    for (int i = 0; i < 101; ++i) {
        router.go(albumLocation(QString::number(i)));
    }
    ASSERT_EQ(history.state().entries.size(), NavigationHistoryNotifier::kMaxEntries);
    EXPECT_EQ(history.state().index, 99);
    EXPECT_EQ(history.state().entries.first().configuration.effectiveLocation(), albumLocation(QStringLiteral("1")));
    EXPECT_EQ(history.state().entries.last().configuration.effectiveLocation(), albumLocation(QStringLiteral("100")));
}

TEST_F(NavigationHistory, TheSameDestinationAddsNoEntryButAnotherSectionDoes)
{
    router.go(QStringLiteral("/library"));
    router.go(QStringLiteral("/library"));
    // The start entry and one "/library"; the repeat added none. The two sections below differ in
    // their location and bring the count to 4.
    EXPECT_EQ(history.state().entries.size(), 2);
    router.go(librarySectionLocation(QStringLiteral("albums")));
    router.go(librarySectionLocation(QStringLiteral("artists")));
    EXPECT_EQ(history.state().entries.size(), 4);
}

TEST_F(NavigationHistory, BackFromAPushedAlbumPopsAndForwardReopensIt)
{
    router.go(QStringLiteral("/library"));
    router.push(albumLocation(QStringLiteral("42"), QStringLiteral("Blue")));
    ASSERT_EQ(router.configuration().pages.size(), 2);
    ASSERT_EQ(history.state().entries.size(), 3);
    history.goBack();
    // The album was pushed on top of the library, so a plain pop leads to the entry before it.
    EXPECT_EQ(router.configuration().pages.size(), 1); // popped, not restored
    EXPECT_EQ(router.location(), QStringLiteral("/library"));
    EXPECT_EQ(history.state().index, 1);
    history.goForward();
    // Forward has no page to pop, so it rebuilds both pages from the recorded entry. The index
    // moves and the list keeps its three entries.
    EXPECT_EQ(router.configuration().pages.size(), 2);
    EXPECT_EQ(router.configuration().effectiveLocation(), albumLocation(QStringLiteral("42"), QStringLiteral("Blue")));
    EXPECT_EQ(history.state().index, 2);
    EXPECT_EQ(history.state().entries.size(), 3);
}

TEST_F(NavigationHistory, ClosingAPageByItsOwnBackIsAStepBack)
{
    router.go(QStringLiteral("/library"));
    router.push(albumLocation(QStringLiteral("42")));
    // The router is popped directly, as by the back button of a page. The history sees that the
    // result is its previous entry and moves its index from 2 to 1 instead of adding a fourth.
    router.pop();
    EXPECT_EQ(history.state().index, 1);
    EXPECT_TRUE(history.canGoForward());
    history.goForward();
    EXPECT_EQ(router.configuration().effectiveLocation(), albumLocation(QStringLiteral("42")));
}

TEST_F(NavigationHistory, BackToAnotherBranchRestoresThatBranch)
{
    router.go(QStringLiteral("/library"));
    router.push(albumLocation(QStringLiteral("42")));
    router.go(QStringLiteral("/search"));
    // The entries are "/", "/library", the album and "/search". This step leads from search to the
    // album, in another branch, so no pop can reach it and the recorded pages of the library are
    // restored.
    history.goBack();
    EXPECT_EQ(router.configuration().branch, ShellBranch::library);
    EXPECT_EQ(router.configuration().pages.size(), 2);
    history.goBack();
    history.goBack();
    // One step more than there are entries: from the album the first two reach "/", and this one
    // does nothing.
    history.goBack();
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    router.go(QStringLiteral("/search"));
    EXPECT_EQ(locations(), (QStringList{"/", "/search"}));
    EXPECT_FALSE(history.canGoForward());
}

TEST_F(NavigationHistory, LocationsOutsideTheShellAreNotRecordedAndSignOutEmptiesIt)
{
    router.go(QStringLiteral("/library"));
    router.go(QStringLiteral("/library-rebuild?reason=playback-recovery"));
    router.go(QStringLiteral("/nowhere")); // the error page
    // Still "/" and "/library": neither the rebuild page nor the error page left an entry behind.
    EXPECT_EQ(history.state().entries.size(), 2);
    history.onSessionPhaseChanged(SessionRoutePhase::unauthenticated);
    EXPECT_TRUE(history.state().entries.isEmpty());
    // -1 stands for an empty list. The next visit starts it afresh, with nothing from the session
    // before.
    EXPECT_EQ(history.state().index, -1);
    router.go(QStringLiteral("/search"));
    EXPECT_EQ(locations(), QStringList{QStringLiteral("/search")});
}

TEST_F(NavigationHistory, MouseButtonsStepOutsideTheMiniPlayerOnly)
{
    // The answer has three values: false is a step back, true a step forward, and nullopt no step
    // at all. Back wins when both buttons are down.
    EXPECT_EQ(historyStepForPointerButtons(Qt::BackButton), false);
    EXPECT_EQ(historyStepForPointerButtons(Qt::ForwardButton), true);
    EXPECT_EQ(historyStepForPointerButtons(Qt::BackButton | Qt::ForwardButton), false);
    EXPECT_EQ(historyStepForPointerButtons(Qt::LeftButton), std::nullopt);

    router.go(QStringLiteral("/library"));
    DesktopWindowController window{DesktopWindowController::Options{}}; // no window: the mode alone switches
    window.initialize();
    window.setMiniPlayerActive(true);
    stepNavigationHistory(&window, history, false);
    // Two entries with the index on the second: in the mini player the step back was ignored. The
    // same call works once the desktop mode is back.
    EXPECT_EQ(history.state().index, 1);
    EXPECT_EQ(desktopPresentationLabel(window.mode()), QStringLiteral("Mini Player"));
    window.setMiniPlayerActive(false);
    stepNavigationHistory(&window, history, false);
    EXPECT_EQ(history.state().index, 0);
    // Without a window there is no mini player to respect, so the step is taken.
    stepNavigationHistory(nullptr, history, true);
    EXPECT_EQ(history.state().index, 1);
    EXPECT_EQ(desktopPresentationLabel(window.mode()), QStringLiteral("Desktop View"));
}

TEST(AppRouterSession, ARefreshRedirectsTheCurrentLocation)
{
    AppRouter router{SessionRedirectInputs{SessionRoutePhase::ready, false, false}};
    router.go(QStringLiteral("/settings/about"));
    // New inputs are applied to the location already shown; nobody has to navigate for the
    // redirect to happen.
    router.setRedirectInputs({SessionRoutePhase::unauthenticated, false, false});
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    EXPECT_EQ(router.configuration().pages.last().route, RouteId::login);
    router.setRedirectInputs({SessionRoutePhase::ready, false, false});
    // Signing in again leads to the start page and not back to "/settings/about".
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST(AppRouterSession, AlbumPagesFollowTheirRequest)
{
    AppRouter router{SessionRedirectInputs{SessionRoutePhase::ready, false, false}};
    // The transition depends on the request: none at all gives a fade, one with a cover tag a
    // hero, and one without a tag the standard page.
    router.push(albumLocation(QStringLiteral("1")));
    EXPECT_EQ(router.configuration().pages.last().page, PageKind::fade);
    router.push(albumLocation(QStringLiteral("2")), AlbumDetailRouteRequest{QStringLiteral("cover-2"), false});
    EXPECT_EQ(router.configuration().pages.last().page, PageKind::hero);
    router.push(albumLocation(QStringLiteral("3")), AlbumDetailRouteRequest{std::nullopt, false});
    EXPECT_EQ(router.configuration().pages.last().page, PageKind::standard);
    // Opening album 43 after 42 gives another page, not the same one updated.
    router.push(albumLocation(QStringLiteral("42")));
    // A copy, because the next push changes the configuration it comes from.
    const QString first = router.configuration().pages.last().pageKey;
    router.push(albumLocation(QStringLiteral("43")));
    EXPECT_NE(router.configuration().pages.last().pageKey, first);
}

// A replace puts the new page where the top page was: the page below and
// where back leads stay as they were.
TEST(AppRouterSession, AReplacedTopPageKeepsWhatLiesBelowIt)
{
    const QString device = playlistLocation(QStringLiteral("local:1"));
    // The slash and the space would break a path if they went in as they are. The id must come out
    // whole in the parameters below.
    const QString server = playlistLocation(QStringLiteral("srv/1 a"));
    struct Case {
        const char* name;
        std::function<void(AppRouter&)> before;
        // The last one is where popping ends, because the bottom page cannot be popped.
        QStringList afterPop; // the effective locations after each pop
    };
    // The page to be replaced gets onto the stack in three ways: by go, by a push inside its own
    // branch, and by a push from another branch. In the last one, back must still lead to search
    // although the page belongs to the library.
    const QList<Case> cases = {
        {"routed under the library", [&](AppRouter& r) { r.go(device); }, {"/library"}},
        {"pushed within the library",
         [&](AppRouter& r) {
             r.go(QStringLiteral("/library"));
             r.push(albumLocation(QStringLiteral("7")));
             r.push(device);
         },
         {albumLocation(QStringLiteral("7")), "/library"}},
        {"pushed from search",
         [&](AppRouter& r) {
             r.go(QStringLiteral("/search"));
             r.push(device);
         },
         {"/search"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRouter router{kReady};
        c.before(router);
        // Copied before the replace, so the pages below can be compared one by one with what is
        // there afterwards.
        const QList<PageMatch> below = router.configuration().pages.mid(0, router.configuration().pages.size() - 1);
        const QString replacedKey = router.configuration().pages.last().pageKey;
        router.replace(server);
        // A reference to the router's own configuration, so it is used up before the pops below
        // change it.
        const RouteConfiguration& now = router.configuration();
        EXPECT_EQ(now.branch, ShellBranch::library);
        ASSERT_EQ(now.pages.size(), below.size() + 1);
        EXPECT_EQ(now.pages.mid(0, below.size()), below);
        EXPECT_EQ(now.pages.last().route, RouteId::playlist);
        EXPECT_EQ(now.pages.last().params.value(QStringLiteral("id")), QStringLiteral("srv/1 a"));
        // A page of its own, so the view builds it anew.
        EXPECT_NE(now.pages.last().pageKey, replacedKey);
        EXPECT_EQ(now.effectiveLocation(), server);
        QStringList popped;
        // Walks all the way down, so a page that was added instead of replaced would show up as an
        // extra location.
        while (router.canPop()) {
            router.pop();
            popped.append(router.configuration().effectiveLocation());
        }
        EXPECT_EQ(popped, c.afterPop);
    }
}

TEST(AppRouterSession, AReplaceWithNoPageToReplaceGoes)
{
    AppRouter router{kReady};
    router.go(QStringLiteral("/library"));
    router.replace(playlistLocation(QStringLiteral("srv-1")));
    // The library root is the bottom page and is not replaced. The playlist is opened above it as
    // by go, which is why it is not marked as pushed.
    EXPECT_EQ(router.configuration().pages.size(), 2);
    EXPECT_FALSE(router.configuration().pages.last().pushed);
    router.replace(QStringLiteral("/nowhere"));
    // An unknown location ends on the error page here too, as it does with go.
    EXPECT_TRUE(router.configuration().error);
}

} // namespace
} // namespace tarlo
