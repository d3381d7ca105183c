// The shell's destinations, library sections and back handling over the
// real router and the graph's cells; the layout rules of the navbar, the
// player bar and the window prompt.

#include "app/wiring/shell_wiring.h"
#include "shell_test_wiring.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "providers/preference_cells.h"
#include "routing/battery_optimization_service.h"
#include "routing/app_router.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "routing/app_shell_desktop_workspace.h"
#include "routing/app_shell_queue_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/shell_requests.h"
#include "shell_graph_fixture.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

// Drives one AppShellState over a real router, with a clock and a close counter the tests control.
// The shell is built with pointers to overlays_, requests_ and router_, so it works on the same
// objects the tests inspect. Tests begin at Home, since nothing here navigates first.
class ShellNavigation : public test::ShellGraphTest {
protected:
    void SetUp() override
    {
        // Must run first: everything below dereferences graph_, which the base fixture sets up.
        ShellGraphTest::SetUp();
        router_ = std::make_unique<AppRouter>(SessionRedirectInputs{SessionRoutePhase::ready, false, false});
        AppShellOptions options;
        // Reads clock_ on each call instead of copying it, so a test lets time pass by changing
        // clock_ alone.
        options.now = [this] { return clock_; };
        // Closing only counts here, so the shell lives on after an exit and one test can check
        // several.
        options.closeApplication = [this] { ++closes_; };
        shell_ = std::make_unique<AppShellState>(appShellDepsOf(*graph_), shellPartsOf(*graph_), test::inertShellPorts(),
                                                 test::shellSharedFor(&overlays_, nullptr, router_.get(), &requests_),
                                                 options);
    }
    // The shell goes before the router because it was handed the router's raw pointer.
    void releaseShell() override
    {
        shell_.reset();
        router_.reset();
    }

    QString location() const { return router_->configuration().effectiveLocation(); }
    ValueCell<LibrarySection>& remembered() { return graph_->preferences().librarySection(); }

    PlayerOverlayStack overlays_;
    ShellRequests requests_;
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<AppShellState> shell_;
    QDateTime clock_ = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    int closes_ = 0;
};

TEST_F(ShellNavigation, ASecondTapOnADestinationRequestsItsOwnAction)
{
    // Library with the artists section shown: scroll to top and the
    // remembered section, never the bare "/library".
    shell_->onLibrarySectionSelected(QStringLiteral("artists"));
    ASSERT_EQ(location(), QStringLiteral("/library?section=artists"));
    // Compared against a baseline, so only the scroll request made by the tap below counts,
    // whatever the setup above did.
    const int libraryScrolls = requests_.libraryScrollToTop();
    // Destinations are picked by index: 1 leads to the library, 2 to search and 3 to settings, as
    // the locations in this test show.
    shell_->onDestinationSelected(1);
    EXPECT_EQ(requests_.libraryScrollToTop(), libraryScrolls + 1);
    EXPECT_EQ(location(), QStringLiteral("/library?section=artists"));

    // Settings from a settings page: scroll to top, back at "/settings".
    router_->go(QStringLiteral("/settings/playback"));
    shell_->onDestinationSelected(3);
    EXPECT_EQ(requests_.settingsScrollToTop(), 1);
    EXPECT_EQ(location(), QStringLiteral("/settings"));

    // Search from Home switches and bumps nothing; from Search it focuses once.
    router_->go(QStringLiteral("/"));
    shell_->onDestinationSelected(2);
    EXPECT_EQ(location(), QStringLiteral("/search"));
    EXPECT_EQ(requests_.searchFocus(), 0);
    shell_->onDestinationSelected(2);
    EXPECT_EQ(requests_.searchFocus(), 1);
    // The four are the onDestinationSelected calls above, with 1, 3, 2 and 2. The section pick at
    // the start and the direct router moves add nothing.
    EXPECT_EQ(shell_->navigationRequests(), 4) << "each selection asks the navbar to show";
}

TEST_F(ShellNavigation, ChoosingTheShownSectionScrollsOnlyFromTheLibrary)
{
    // The first pick moves from Home to the albums section, so the second, identical call finds
    // that section already shown and turns into a scroll request.
    shell_->onLibrarySectionSelected(QStringLiteral("albums"));
    EXPECT_EQ(requests_.libraryScrollToTop(), 0) << "from Home it only navigates";
    shell_->onLibrarySectionSelected(QStringLiteral("albums"));
    EXPECT_EQ(requests_.libraryScrollToTop(), 1);
    EXPECT_EQ(shell_->navigationRequests(), 0) << "sections do not count as destination picks";
}

TEST_F(ShellNavigation, TheRememberedSectionFollowsOnlyTheLibraryRoot)
{
    // Starts at a value the first row does not expect, so a match there proves that the navigation
    // wrote the cell.
    remembered().setValue(LibrarySection::albums);
    const struct {
        const char* location;
        LibrarySection expected;
    } cases[] = {
        {"/library?section=genres", LibrarySection::genres},
        {"/library?section=nothing", LibrarySection::genres},
        {"/library/albums/a1?section=radio", LibrarySection::genres},
        {"/library?section=playlists", LibrarySection::playlists},
    };
    // The rows build on each other and must keep their order. The first stores genres; an unknown
    // section and a section parameter on an album page both leave it alone; the last row shows
    // that the cell still follows the library root after those two.
    for (const auto& c : cases) {
        router_->go(QString::fromLatin1(c.location));
        EXPECT_EQ(remembered().value(), c.expected) << c.location;
    }
}

TEST_F(ShellNavigation, SelectingADestinationClosesTheQueueAndNowPlayingFirst)
{
    overlays_.openQueueOverlay();
    // Opening the queue overlay stacks two routes, now playing with the queue above it, so the
    // selection has both to close.
    ASSERT_EQ(overlays_.routes().size(), 2);
    shell_->onDestinationSelected(2);
    EXPECT_TRUE(overlays_.routes().isEmpty());
    // The routes are already gone when the call returns, and no dismissal begun by the shell is
    // left waiting to finish.
    EXPECT_FALSE(shell_->shellStartedQueueDismissal());
    EXPECT_EQ(location(), QStringLiteral("/search"));
}

TEST_F(ShellNavigation, BackClosesOverlaysThenPagesThenGoesHomeThenAsksTwice)
{
    // Now playing open without an interceptor: back closes it.
    overlays_.openNowPlaying();
    shell_->handleShellBack();
    EXPECT_TRUE(overlays_.routes().isEmpty());

    // An interceptor answers first, while now playing is open.
    overlays_.openNowPlaying();
    int asked = 0;
    // Returning true means the interceptor has handled the back press, so now playing stays on the
    // stack. The second argument identifies who registered it.
    shell_->setNowPlayingBackInterceptor([&] { return ++asked > 0; }, this);
    shell_->handleShellBack();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(overlays_.routes().size(), 1);
    // An older view's late release leaves the newer registration alone.
    int newer = 0;
    // Only the address of this variable matters, as an owner distinct from the fixture; its value
    // is never read.
    const int owner = 0;
    shell_->setNowPlayingBackInterceptor([&] { return ++newer > 0; }, &owner);
    // The third argument names the owner whose registration may be removed. The current one
    // belongs to &owner, so this release for the fixture does nothing and the newer interceptor
    // still answers the next back press.
    shell_->setNowPlayingBackInterceptor(std::nullopt, this, this);
    shell_->handleShellBack();
    EXPECT_EQ(newer, 1);
    // Here the owner matches, so the interceptor is removed and the following back press closes
    // now playing itself.
    shell_->setNowPlayingBackInterceptor(std::nullopt, &owner, &owner);
    shell_->handleShellBack();
    EXPECT_TRUE(overlays_.routes().isEmpty());

    // The queue without an overlay item closes at once.
    overlays_.push(PlayerOverlayRoute::queue);
    shell_->handleShellBack();
    EXPECT_TRUE(overlays_.routes().isEmpty());

    router_->go(QStringLiteral("/settings"));
    // push lays the page over "/settings", which gives back something to return to. With that page
    // gone, the next back press has nothing left to pop and goes to Home.
    router_->push(QStringLiteral("/settings/playback"));
    shell_->handleShellBack();
    EXPECT_EQ(location(), QStringLiteral("/settings"));
    shell_->handleShellBack();
    EXPECT_EQ(location(), QStringLiteral("/"));

    // Each delay counts from the press before it. Press one stamps the time; 1999 ms later the
    // second closes. The third starts over, and the fourth, 2000 ms after it, is just too late, so
    // it serves as a new first press. The fifth comes 1500 ms after that and closes, which makes
    // two closes in total.
    const struct {
        qint64 afterMs;
        bool closes;
    } presses[] = {{0, false}, {1999, true}, {0, false}, {2000, false}, {1500, true}};
    int expectedCloses = 0;
    for (const auto& press : presses) {
        clock_ = clock_.addMSecs(press.afterMs);
        shell_->handleShellBack();
        // A running total, so a wrong close in one row also shows up in the rows after it.
        expectedCloses += press.closes ? 1 : 0;
        EXPECT_EQ(closes_, expectedCloses) << press.afterMs;
        if (press.closes) {
            // The application lives on in this test, so the stamp is dropped by hand. The next row
            // then counts as a first press even though the clock has not moved.
            requests_.clearBackToExitStamp();
        }
    }
    EXPECT_EQ(shell_->notices()->message(), QStringLiteral("Press back again to exit"));
}

TEST_F(ShellNavigation, ANavigationClearsTheBackToExitStamp)
{
    shell_->handleShellBack();
    // A back press at Home with nothing open leaves a stamp. Without this check the test could
    // pass with no stamp ever set.
    ASSERT_TRUE(requests_.backToExitStamp().has_value());
    shell_->onDestinationSelected(1);
    EXPECT_FALSE(requests_.backToExitStamp().has_value());
}

TEST(PlayerOverlayStackTest, ClosingARouteTakesEverythingAboveIt)
{
    PlayerOverlayStack stack;
    stack.openQueueOverlay();
    // The queue lies above now playing, so closing now playing removes both.
    stack.closeNowPlaying();
    EXPECT_TRUE(stack.routes().isEmpty());
    // The same two routes in reverse order: what is removed depends on the position in the stack,
    // not on the kind of route.
    stack.push(PlayerOverlayRoute::queue);
    stack.push(PlayerOverlayRoute::nowPlaying);
    stack.closeQueue();
    EXPECT_TRUE(stack.routes().isEmpty());
    stack.openNowPlaying();
    // Attached after openNowPlaying so that the change from opening is not counted.
    QSignalSpy changed(&stack, &PlayerOverlayStack::changed);
    stack.closeQueue();
    EXPECT_EQ(changed.count(), 0) << "an absent route changes nothing";
    // The result tells whether a route was removed: true for the one still open, then false on the
    // empty stack.
    EXPECT_TRUE(stack.popTopOverlay());
    EXPECT_FALSE(stack.popTopOverlay());
}

TEST(RailSidebarLayoutTest, SectionsListOnlyWhereTheyFit)
{
    // fit and listed are separate answers. Icons style at 700 has the room but lists no sections,
    // while comfortable style lists them exactly when they fit. The limit is inclusive: 589.5 + 4
    // = 593.5 fits a height of 593.5.
    const struct {
        const char* what;
        double height;
        NavbarStyle style;
        double textScale;
        bool fit;
        bool listed;
    } cases[] = {
        {"700 high comfortable: 589.5 + 4 fits", 700, NavbarStyle::comfortable, 1, true, true},
        {"500 high does not", 500, NavbarStyle::comfortable, 1, false, false},
        {"exactly 593.5 fits", 593.5, NavbarStyle::comfortable, 1, true, true},
        {"icons list none but still tell", 700, NavbarStyle::icons, 1, true, false},
        {"double text scale adds e to each row", 700, NavbarStyle::comfortable, 2, false, false},
    };
    for (const auto& c : cases) {
        RailSidebarInputs in;
        in.height = c.height;
        in.style = c.style;
        in.sections = 7;
        in.textScale = c.textScale;
        const RailSidebarLayout layout = railSidebarLayout(in);
        EXPECT_EQ(layout.sectionsFit, c.fit) << c.what;
        EXPECT_EQ(layout.listSections, c.listed) << c.what;
    }
    RailSidebarInputs doubled;
    doubled.style = NavbarStyle::comfortable;
    doubled.textScale = 2;
    // e = 2 × 18 × 1.2 − max(18 × 1.2, 24).
    EXPECT_DOUBLE_EQ(railSidebarLayout(doubled).rowHeight, 68 + 43.2 - 24);

    RailSidebarInputs shortRail;
    // A height of 200 is too short for the content in both checks, so scrollWhenShort alone
    // decides whether the rail scrolls.
    shortRail.height = 200;
    shortRail.style = NavbarStyle::compact;
    shortRail.scrollWhenShort = false;
    EXPECT_FALSE(railSidebarLayout(shortRail).scrolls);
    shortRail.scrollWhenShort = true;
    EXPECT_TRUE(railSidebarLayout(shortRail).scrolls);
}

TEST(DesktopPlayerBarHeightTest, TimeRowsAndHeightClasses)
{
    // The sum is 109, so a wanted height of 200 is cut down to it, while the 100 on the next line
    // lies below it and is kept.
    EXPECT_EQ(desktopPlayerBarHeight({200, 14}, DesktopHeightClass::regular), 2 * 14 + 29 + 44 + 8);
    EXPECT_EQ(desktopPlayerBarHeight({100, 14}, DesktopHeightClass::regular), 100);
    EXPECT_EQ(desktopPlayerBarHeight({100, 14}, DesktopHeightClass::short_), 84);
    EXPECT_EQ(desktopPlayerBarHeight({100, 14}, DesktopHeightClass::tall), 116);
    // The second value counts twice: 2 × 30 + 88 = 148, against 2 × 14 + 88 = 116 in the line
    // above.
    EXPECT_EQ(desktopPlayerBarHeight({100, 30}, DesktopHeightClass::tall), 2 * 30 + 88);
    // At twice the text: a medium body line and two small body lines win.
    EXPECT_DOUBLE_EQ(desktopPlayerBarHeight({100, 28}, DesktopHeightClass::regular, 2),
                     14 * 2 * 1.3 + 2 * (12 * 2 * 1.3) + 16);
}

TEST(WindowTransitionGateTest, TextsAndButtonsPerModeAndDisplay)
{
    // A desktop prompt that does not fit leaves only accept, and Escape does nothing. A mini
    // player prompt that cannot return to the desktop leaves only decline. A running transition
    // disables both buttons, yet Escape still declines. With nothing pending the buttons stay
    // enabled but hidden, and Escape is off.
    const struct {
        DesktopWindowMode mode;
        bool fits;
        bool transitioning;
        bool pending;
        bool accept;
        bool decline;
        bool escape;
    } cases[] = {
        {DesktopWindowMode::desktop, true, false, true, true, true, true},
        {DesktopWindowMode::desktop, false, false, true, true, false, false},
        {DesktopWindowMode::miniPlayer, false, false, true, false, true, true},
        {DesktopWindowMode::miniPlayer, true, true, true, false, false, true},
        {DesktopWindowMode::desktop, true, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        const WindowTransitionGateContent content =
            windowTransitionGateContent(c.mode, c.fits, c.transitioning, c.pending);
        EXPECT_EQ(content.showButtons, c.pending);
        EXPECT_EQ(content.acceptEnabled, c.accept);
        EXPECT_EQ(content.declineEnabled, c.decline);
        EXPECT_EQ(content.escapeDeclines, c.escape);
    }
    EXPECT_EQ(windowTransitionGateContent(DesktopWindowMode::desktop, false, false, true).text,
              QStringLiteral("This display cannot fit Desktop View. Mini Player is available until Tarlo moves to a "
                             "larger display."));
    EXPECT_EQ(windowTransitionGateContent(DesktopWindowMode::miniPlayer, true, false, true).acceptLabel,
              QStringLiteral("Return to Desktop View"));
}

TEST(QueueOverlayStateTest, DismissingTwiceAnnouncesOnce)
{
    QueueOverlayState state;
    state.setWindowHeight(0);
    EXPECT_EQ(state.travel(), 1) << "never a travel of 0";
    // With reduced motion the panel reaches its end position inside the call, so openness can be
    // checked right after open() without waiting. The other queue tests rely on this too.
    state.setReducedMotion(true);
    state.open();
    EXPECT_EQ(state.openness(), 1);
    QSignalSpy dismissed(&state, &QueueOverlayState::dismissed);
    state.dismiss();
    state.dismiss();
    EXPECT_EQ(dismissed.count(), 1);
    // Input after the close started is ignored.
    state.pointerDown(1, {10, 10}, 0);
    EXPECT_FALSE(state.dragging());
}

TEST(QueueOverlayStateTest, ASidewaysSwipeAndAReorderNeverMoveThePanel)
{
    QueueOverlayState state;
    state.setWindowHeight(800);
    state.setReducedMotion(true);
    state.open();
    state.pointerDown(1, {100, 100}, 0);
    // The move goes 20 across and only 5 down, so it is taken as sideways and no drag begins.
    state.pointerMove(1, {120, 105}, {20, 5}, 10);
    EXPECT_FALSE(state.dragging());
    EXPECT_EQ(state.openness(), 1);
    state.pointerUp(1);

    state.pointerDown(1, {100, 100}, 100);
    // Set after the press, so the reorder has to block a gesture that is already under way. The
    // 100 downward that follows would otherwise pull the panel.
    state.setQueueReorderActive(true);
    state.pointerMove(1, {100, 200}, {0, 100}, 200);
    EXPECT_EQ(state.openness(), 1);
    state.setQueueReorderActive(false);

    // A drag that may not start (the list is scrolled) leaves it too.
    state.setDragStartTest([](const QPointF&) { return false; });
    state.pointerDown(1, {100, 100}, 300);
    state.pointerMove(1, {100, 200}, {0, 100}, 400);
    EXPECT_EQ(state.openness(), 1);
}

TEST(QueueOverlayStateTest, ACancelledDragClosesBelowEightyFivePercent)
{
    // At a window height of 800 the panel travels 760. Pulling it 0.16 × 760 = 121.6 leaves it 84
    // percent open, so it closes; 0.15 × 760 = 114 leaves exactly 85 percent, which is not below
    // the limit, so it springs back.
    for (const auto& [dy, closes] : {std::pair{0.16 * 760, true}, std::pair{0.15 * 760, false}}) {
        QueueOverlayState state;
        state.setWindowHeight(800);
        state.setReducedMotion(true);
        state.open();
        QSignalSpy dismissed(&state, &QueueOverlayState::dismissed);
        state.pointerDown(1, {100, 100}, 0);
        state.pointerMove(1, {100, 100 + dy}, {0, dy}, 1000);
        state.pointerCancel(1);
        EXPECT_EQ(dismissed.count(), closes ? 1 : 0) << dy;
        EXPECT_EQ(state.openness(), closes ? 0.0 : 1.0) << dy;
    }
}

TEST(QueueOverlayStateTest, WheelStepsAddUpToTheirCloseDistance)
{
    // Negative steps pull towards closing and are summed. −55 and −40 make 95 and stay open, −55
    // and −41 make 96 and close. The third row never gets near that distance.
    for (const auto& [steps, closes] : {std::pair{QList<double>{-55, -40}, false},
                                        std::pair{QList<double>{-55, -41}, true},
                                        std::pair{QList<double>{-30, 0.5, -30}, false}}) {
        QueueOverlayState state;
        state.setWindowHeight(800);
        state.setReducedMotion(true);
        state.open();
        QSignalSpy dismissed(&state, &QueueOverlayState::dismissed);
        for (const double dy : steps) {
            state.wheel(dy, {});
        }
        EXPECT_EQ(dismissed.count(), closes ? 1 : 0) << steps.size();
        if (!closes) {
            // A downward step (or nothing much) ends the pull at once.
            EXPECT_TRUE(state.wheelSettlePending() || state.openness() == 1.0);
            // A pull that fell short may settle only after a delay, so the test waits until
            // nothing is pending and the panel is fully open again.
            EXPECT_TRUE(test::waitUntil([&] { return !state.wheelSettlePending() && state.openness() == 1.0; }));
        }
    }
}

TEST(ActiveLyricLineStartTest, TheLastStartedLineOfTheFirstEntry)
{
    LyricsList lyrics;
    StructuredLyrics entry;
    for (const qint64 start : {1000, 2000, 3000}) {
        LyricLine line;
        line.start = start;
        line.value = QStringLiteral("line");
        entry.line.append(line);
    }
    lyrics.structuredLyrics.append(entry);
    // The answer is the latest start not after the position. Before the first line, or without
    // lyrics, it is −1 ms. A start counts from its own millisecond, so 2000 gives 2000, and 2999
    // still gives 2000 because the next line begins at 3000.
    EXPECT_EQ(activeLyricLineStart(lyrics, 500ms), -1ms);
    EXPECT_EQ(activeLyricLineStart(lyrics, 2000ms), 2000ms);
    EXPECT_EQ(activeLyricLineStart(lyrics, 2999ms), 2000ms);
    EXPECT_EQ(activeLyricLineStart(lyrics, 10s), 3000ms);
    EXPECT_EQ(activeLyricLineStart(std::nullopt, 10s), -1ms);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

TEST(BatteryOptimizationServiceTest, ASnoozeHoldsForFourteenDays)
{
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(8, 0), Qt::UTC);
    // The "support" folder does not exist yet, since QTemporaryDir creates only its own directory;
    // snoozing has to create it before the file can be written. The clock is captured by
    // reference, so assigning now moves the service's time.
    BatteryOptimizationService service(dir.path() + QStringLiteral("/support"), [&] { return now; });
    EXPECT_FALSE(test::runTask(service.isPromptSnoozed())) << "no file";
    test::runTask(service.snoozePrompt());
    ASSERT_TRUE(QFile::exists(service.snoozeFile()));
    const struct {
        int days;
        bool snoozed;
    } cases[] = {{13, true}, {15, false}};
    // Kept as a copy because the loops overwrite now.
    const QDateTime snoozedAt = now;
    for (const auto& c : cases) {
        now = snoozedAt.addDays(c.days);
        EXPECT_EQ(test::runTask(service.isPromptSnoozed()), c.snoozed) << c.days;
    }
    // A second snooze replaces the first: the fourteen days count from it.
    now = snoozedAt.addDays(10);
    test::runTask(service.snoozePrompt());
    for (const auto& c : cases) {
        now = snoozedAt.addDays(10 + c.days);
        EXPECT_EQ(test::runTask(service.isPromptSnoozed()), c.snoozed) << "after the second, " << c.days;
    }
    QFile file(service.snoozeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a time");
    file.close();
    // The clock goes back to the start so that a snooze that ran out cannot be the reason for the
    // false below; the unreadable content is.
    now = snoozedAt;
    EXPECT_FALSE(test::runTask(service.isPromptSnoozed()));
    EXPECT_FALSE(test::runTask(service.isBatteryOptimizationEnabled()));
}

// A harness's forced desktop now-playing view: the lyrics toggle puts it
// back to none and closes now playing; after that the toggle follows the
// overlay stack.
class LyricsToggle : public test::ShellGraphTest {
protected:
    void releaseShell() override { shell_.reset(); }
    // The override has three states: true forces the view open, false forces it closed, and no
    // value leaves the decision to the overlay stack.
    void makeShell(std::optional<bool> forced)
    {
        // Has to be set before the base SetUp, which applies it while building the graph.
        adjustGraph_ = [forced](AppGraphOverrides& overrides) { overrides.diagnostics.desktopNowPlaying = forced; };
        ShellGraphTest::SetUp();
        shell_ = std::make_unique<AppShellState>(appShellDepsOf(*graph_), shellPartsOf(*graph_), test::inertShellPorts(),
                                                 test::shellSharedFor(&overlays_), AppShellOptions{});
    }
    // Left empty on purpose: GoogleTest calls it before the test body, when the forced value is
    // not yet known. Each test must therefore call makeShell before it touches graph_ or shell_.
    void SetUp() override {}
    ValueCell<std::optional<bool>>& forced() { return graph_->diagnostics().desktopNowPlayingDiagnostics(); }
    bool stackHasNowPlaying() const { return overlays_.routes().contains(PlayerOverlayRoute::nowPlaying); }

    PlayerOverlayStack overlays_;
    std::unique_ptr<AppShellState> shell_;
};

TEST_F(LyricsToggle, AForcedViewIsClearedAndClosedThenTheStackDecides)
{
    makeShell(true);
    EXPECT_TRUE(shell_->desktopNowPlayingOpen()) << "shown by the override alone";
    EXPECT_FALSE(stackHasNowPlaying());
    QSignalSpy changes(shell_.get(), &AppShellState::overlaysChanged);

    shell_->toggleDesktopLyricsOverlay();
    EXPECT_EQ(forced().value(), std::nullopt);
    EXPECT_FALSE(stackHasNowPlaying());
    EXPECT_FALSE(shell_->desktopNowPlayingOpen());
    // At least one, because clearing the override and closing now playing may each be announced.
    EXPECT_GE(changes.count(), 1) << "the workspace hears of it";

    // With the override gone, this toggle opens now playing through the stack and the next one
    // closes it again.
    shell_->toggleDesktopLyricsOverlay();
    EXPECT_TRUE(stackHasNowPlaying());
    EXPECT_TRUE(shell_->desktopNowPlayingOpen());
    shell_->toggleDesktopLyricsOverlay();
    EXPECT_FALSE(stackHasNowPlaying());
    EXPECT_FALSE(shell_->desktopNowPlayingOpen());
}

TEST_F(LyricsToggle, AViewForcedClosedIsClearedWithoutOpeningNowPlaying)
{
    makeShell(false);
    // The stack says open and the override says closed, so the two disagree. If the toggle only
    // cleared the override, the view would suddenly appear; it has to close the stack's route as
    // well.
    overlays_.openNowPlaying();
    EXPECT_FALSE(shell_->desktopNowPlayingOpen()) << "the override holds over the stack";
    shell_->toggleDesktopLyricsOverlay();
    EXPECT_EQ(forced().value(), std::nullopt);
    EXPECT_FALSE(stackHasNowPlaying()) << "closed, not toggled open";
    EXPECT_FALSE(shell_->desktopNowPlayingOpen());
}

class BatteryTipCheck : public test::ShellGraphTest {
protected:
    void releaseShell() override { shell_.reset(); }
    QTemporaryDir dir_;
    std::unique_ptr<AppShellState> shell_;
};

TEST_F(BatteryTipCheck, RunsOnceAndNeverWritesOnTheDesktop)
{
    signIn();
    // An interval of 0 makes the check not applicable; with 60 it runs and finds no restriction.
    // Neither outcome may leave a snooze file.
    for (const auto& [interval, outcome] :
         {std::pair{qint64(0), AppShellState::BatteryTipOutcome::notApplicable},
          std::pair{qint64(60), AppShellState::BatteryTipOutcome::notRestricted}}) {
        test::runTask(AppSettingsDao(graph_->database()).setSyncIntervalMinutes(interval));
        // The write reaches the settings model later, so the test waits for it. A shell built too
        // early could decide on the previous interval.
        ASSERT_TRUE(test::waitUntil([&] {
            return graph_->appSettings().hasModel() && graph_->appSettings().model().syncIntervalMinutes() == interval;
        }));
        AppShellOptions options;
        options.batteryTipDirectory = dir_.path();
        // A new shell for each interval, because the check runs once per shell.
        shell_ = std::make_unique<AppShellState>(appShellDepsOf(*graph_), shellPartsOf(*graph_), test::inertShellPorts(),
                                                 test::shellSharedFor(), options);
        // The outcome arrives some time after construction, so it is awaited. Only then does the
        // missing file below prove anything.
        EXPECT_TRUE(test::waitUntil([&] { return shell_->batteryTipOutcome() == outcome; })) << interval;
        EXPECT_FALSE(QFile::exists(QDir(dir_.path()).filePath(BatteryOptimizationService::kSnoozeFileName)));
    }
}

} // namespace
} // namespace tarlo
