/*
 * Drives the navigation service against a real router, a real window controller and a real overlay
 * stack, with only the window and the displays faked. The service reaches the rest of the program
 * through callbacks, which here count calls or collect their arguments. A test calls the service
 * and then compares the router's pages, the window mode, the overlays and those records. Some
 * results come only after the current call, so they are waited for.
 */
#include <gtest/gtest.h>

#include "fake_window_adapters.h"
#include "routing/nav_service.h"
#include "support/task_runner.h"

namespace tarlo {
namespace {

using test::FakeDisplays;
using FakeWindow = test::FakeWindow;

// The order of the members matters: the controller and the service take the addresses of the
// members above them, so those are built earlier and destroyed later.
class Navigation : public testing::Test {
protected:
    AppRouter router{SessionRedirectInputs{SessionRoutePhase::ready, false, false}};
    FakeWindow windowAdapter;
    FakeDisplays displays;
    // A lambda called on the spot, because the options are filled in field by field and the
    // controller needs them when it is constructed. The fixed platform name keeps the tests
    // independent of the platform they run on.
    DesktopWindowController window{[this] {
        DesktopWindowController::Options options;
        options.window = &windowAdapter;
        options.displays = &displays;
        options.platformName = QStringLiteral("xcb");
        return options;
    }()};
    PlayerOverlayStack overlays;
    int dismissed = 0;
    int backPressCleared = 0;
    int equalizerDialogs = 0;
    QStringList recentSearches;
    QString searchQuery;
    QStringList sections;
    NavService nav{NavContext{
        .router = &router,
        .window = &window,
        .overlays = &overlays,
        .dismissPopups = [this] { ++dismissed; },
        .clearBackPress = [this] { ++backPressCleared; },
        .setSearch = [this](std::optional<SearchResultType>, const QString& query) { searchQuery = query; },
        .recordRecentSearch = [this](const QString& query) { recentSearches.append(query); },
        .setLibrarySection = [this](const QString& section) { sections.append(section); },
        .showEqualizerDialog = [this] { ++equalizerDialogs; },
    }};

    void SetUp() override { window.initialize(); }
};

TEST_F(Navigation, GoPushesSoBackReturns)
{
    router.go(QStringLiteral("/library"));
    nav.openArtist(QStringLiteral("ar 1"), QStringLiteral("Joni"));
    EXPECT_EQ(router.configuration().pages.size(), 2);
    // The space in the id has to survive the way into the location and back out again.
    EXPECT_EQ(router.configuration().pages.last().params.value(QStringLiteral("id")), QStringLiteral("ar 1"));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(backPressCleared, 1);
    nav.popOrGo();
    EXPECT_EQ(router.location(), QStringLiteral("/library"));
}

TEST_F(Navigation, TheDesktopOpensAlbumsWithAFade)
{
    nav.openAlbum(QStringLiteral("42"), std::nullopt, QStringLiteral("cover-42"));
    EXPECT_EQ(router.configuration().pages.last().page, PageKind::fade);
    // The cover tag was passed in, yet the request on the page has none: the fade does without it.
    EXPECT_FALSE(router.configuration().pages.last().albumRequest->heroTag);
    EXPECT_EQ(backPressCleared, 0); // opening an album keeps the stamp
}

TEST_F(Navigation, SearchKeepsTheTextAndRecordsTheTrimmedQuery)
{
    nav.openSearch(QStringLiteral("  blue  "));
    EXPECT_EQ(searchQuery, QStringLiteral("  blue  "));
    EXPECT_EQ(recentSearches, QStringList{QStringLiteral("blue")});
    EXPECT_EQ(router.location(), QStringLiteral("/search"));
    // Trims to nothing, so no second entry is recorded.
    nav.openSearch(QStringLiteral("   "));
    EXPECT_EQ(recentSearches.size(), 1);
}

// A detail page that leaves itself: one page back, then the library branch
// as it was left, after the frame; outside the shell, the library root.
TEST_F(Navigation, ReturnToLibraryPopsThenShowsTheLibraryAsItWasLeft)
{
    router.go(QStringLiteral("/library"));
    nav.openAlbum(QStringLiteral("42"));
    // Kept for the end of the second part, where the library branch must show this very page
    // again.
    const QString albumPage = router.location();
    nav.returnToLibrary();
    EXPECT_EQ(router.location(), QStringLiteral("/library")) << "from a library page: back one page";
    EXPECT_EQ(backPressCleared, 1);

    nav.openAlbum(QStringLiteral("42"));
    // Leaves the library with the album still open, so that the artist page below is opened from
    // search.
    router.switchBranch(ShellBranch::search, false);
    nav.openArtist(QStringLiteral("ar 1"));
    overlays.openNowPlaying();
    nav.returnToLibrary();
    // Checked before the event loop runs again. At this point only the step back has happened; the
    // change to the library branch is still to come.
    EXPECT_EQ(router.location(), QStringLiteral("/search")) << "back first";
    EXPECT_TRUE(overlays.routes().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return router.configuration().branch == ShellBranch::library; }));
    EXPECT_EQ(router.location(), albumPage) << "the library branch keeps its page";

    router.go(QStringLiteral("/library-rebuild?reason=cache-upgrade"));
    // Without a branch the location is outside the shell. There is no page to step back to first,
    // so the library root is there straight after the call, with no wait.
    ASSERT_FALSE(router.configuration().branch) << router.location().toStdString();
    nav.returnToLibrary();
    EXPECT_EQ(router.location(), QStringLiteral("/library"));
}

TEST_F(Navigation, TheEqualizerReopensNowPlayingWhenClosed)
{
    router.go(QStringLiteral("/library"));
    overlays.openNowPlaying();
    nav.openSettingsPage(SettingsPage::equalizer);
    // Now Playing would cover the new page, so opening the equalizer closes it and keeps in mind
    // that it was open.
    EXPECT_TRUE(overlays.routes().isEmpty());
    EXPECT_EQ(router.configuration().pages.last().route, RouteId::equalizer);
    router.pop();
    EXPECT_EQ(overlays.routes(), QList<PlayerOverlayRoute>{PlayerOverlayRoute::nowPlaying});
}

TEST_F(Navigation, TheEqualizerRestoresNothingAfterGoingElsewhere)
{
    router.go(QStringLiteral("/library"));
    overlays.openNowPlaying();
    nav.openEqualizer();
    // Left by going to another place instead of by a step back, so the overlay that was closed for
    // the equalizer stays closed.
    router.go(QStringLiteral("/search"));
    EXPECT_TRUE(overlays.routes().isEmpty());
}

TEST_F(Navigation, FromTheMiniPlayerOnALargeDisplayAndBack)
{
    // The default fake display has room for the desktop view, so the service may leave the mini
    // player to show a page. Popping that page also brings the mini player back.
    window.setMiniPlayerActive(true);
    nav.openEqualizer();
    EXPECT_EQ(window.mode(), DesktopWindowMode::desktop);
    EXPECT_EQ(router.configuration().pages.last().route, RouteId::equalizer);
    router.pop();
    EXPECT_EQ(window.mode(), DesktopWindowMode::miniPlayer);
}

TEST_F(Navigation, AnUndersizedDisplayDropsNavigationInTheMiniPlayer)
{
    // Replaced before the mini player starts; the fake hands out its current list whenever it is
    // asked.
    displays.list = {DisplayInfo{{1024, 576}, QRectF(0, 0, 1024, 576)}};
    window.setMiniPlayerActive(true);
    ASSERT_FALSE(window.canHoldDesktopView());
    const QString before = router.location();
    nav.go(QStringLiteral("/library"));
    nav.openSearch(QStringLiteral("x"));
    nav.openLibrarySection(QStringLiteral("albums"));
    EXPECT_EQ(router.location(), before);
    EXPECT_EQ(window.mode(), DesktopWindowMode::miniPlayer);
    // The equalizer is the exception among the calls here: it is not dropped but opens as a
    // dialog, so neither the route nor the window mode has to change.
    nav.openEqualizer();
    EXPECT_EQ(equalizerDialogs, 1);
    EXPECT_EQ(router.location(), before);
}

} // namespace
} // namespace tarlo
