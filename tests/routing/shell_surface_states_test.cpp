/*
 * Drives the state objects behind the shell's surfaces directly, with no view mounted: a test
 * makes the calls a view would make and reads back flags, timers, routes or the animation to run.
 * The sidebar tests let real timers run out, waiting up to 30 seconds for the result, while the
 * others check right after the call. Each test builds its own objects, so nothing carries over
 * between them. Within a test the order of calls matters, because most answers depend on the state
 * the earlier calls left.
 */
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

#include "routing/shell_surface_states.h"
#include "support/task_runner.h"

#include <QTest>

namespace tarlo {
namespace {

// The first configuration decides the start: collapsed with auto-hide on,
// open without it, and no hide or reveal pending either way.
TEST(SidebarAutoHide, AWorkspaceStartsCollapsedExactlyWhenAutoHideIsOn)
{
    // The counter starts at 3 rather than 0, so the request with 3 further down shows that the
    // first configure() stores the value it is given instead of treating it as a new request.
    for (const bool autoHide : {true, false}) {
        SCOPED_TRACE(autoHide);
        SidebarAutoHide sidebar;
        sidebar.configure(autoHide, 3);
        EXPECT_EQ(sidebar.revealed(), !autoHide);
        EXPECT_FALSE(sidebar.hideTimer().isActive());
        EXPECT_FALSE(sidebar.revealTimer().isActive());
        // The counter's value at the start is taken as handled.
        sidebar.onExpandRequest(3);
        EXPECT_EQ(sidebar.revealed(), !autoHide);
    }
    // Switched on later, with the pointer outside: open until the hide.
    SidebarAutoHide sidebar;
    // Two calls are needed: the first one fixes the start as open, and the second is then a change
    // of the setting. A single configure(true, 0) would start collapsed with no hide pending.
    sidebar.configure(false, 0);
    sidebar.configure(true, 0);
    EXPECT_TRUE(sidebar.revealed());
    EXPECT_TRUE(sidebar.hideTimer().isActive());
    EXPECT_EQ(sidebar.hideTimer().interval(), SidebarAutoHide::kHideDelayMs);
}

// Entering has two meanings here. While the sidebar is open it cancels the pending hide and
// nothing else; once the sidebar is hidden it starts the reveal timer, and the sidebar opens when
// that runs out.
TEST(SidebarAutoHide, HidesAfterThePointerLeavesUnlessItComesBack)
{
    SidebarAutoHide sidebar;
    // Switched on while the workspace runs: open until the pointer leaves.
    sidebar.configure(false, 0);
    sidebar.configure(true, 0);
    sidebar.pointerEntered();
    EXPECT_FALSE(sidebar.hideTimer().isActive()); // the pointer is inside: no hide pending
    EXPECT_TRUE(sidebar.revealed());
    sidebar.pointerLeft();
    EXPECT_TRUE(sidebar.hideTimer().isActive());
    EXPECT_EQ(sidebar.hideTimer().interval(), SidebarAutoHide::kHideDelayMs);
    sidebar.pointerEntered(); // back before the hide
    EXPECT_FALSE(sidebar.hideTimer().isActive());
    EXPECT_TRUE(sidebar.revealed());
    sidebar.pointerLeft();
    ASSERT_TRUE(test::waitUntil([&] { return !sidebar.revealed(); }, std::chrono::milliseconds(30000)));
    sidebar.pointerEntered();
    EXPECT_FALSE(sidebar.revealed()); // revealed only after a short delay
    EXPECT_TRUE(sidebar.revealTimer().isActive());
    EXPECT_EQ(sidebar.revealTimer().interval(), SidebarAutoHide::kRevealDelayMs);
    ASSERT_TRUE(test::waitUntil([&] { return sidebar.revealed(); }, std::chrono::milliseconds(30000)));
}

// Auto-hide on from the first call means a collapsed start. Switching it off then reveals within
// configure() itself, so the check needs no wait.
TEST(SidebarAutoHide, TurningAutoHideOffRevealsAtOnce)
{
    SidebarAutoHide sidebar;
    sidebar.configure(true, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !sidebar.revealed(); }, std::chrono::milliseconds(30000)));
    sidebar.configure(false, 0);
    EXPECT_TRUE(sidebar.revealed());
}

// The second argument of configure() and the argument of onExpandRequest() are values of one
// counter. A value that differs from the last one handled (0, then 1, then 2) reveals the sidebar
// for kExpandRevealMs; a repeated one is ignored.
TEST(SidebarAutoHide, KeyboardBranchChangesRevealForAWhileAndAChoiceHides)
{
    SidebarAutoHide sidebar;
    sidebar.configure(true, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !sidebar.revealed(); }, std::chrono::milliseconds(30000)));
    sidebar.onExpandRequest(1);
    EXPECT_TRUE(sidebar.revealed());
    EXPECT_EQ(sidebar.hideTimer().interval(), SidebarAutoHide::kExpandRevealMs);
    // A second change restarts the reveal time.
    ASSERT_TRUE(test::waitUntil([&] { return sidebar.hideTimer().remainingTime() < SidebarAutoHide::kExpandRevealMs - 400; }, std::chrono::milliseconds(30000)));
    // At least 400 ms of the reveal time are used up by now, so a restarted timer shows clearly
    // more time left than this sample, even with coarse timer steps.
    const int remaining = sidebar.hideTimer().remainingTime();
    sidebar.onExpandRequest(2);
    EXPECT_TRUE(sidebar.revealed());
    EXPECT_GT(sidebar.hideTimer().remainingTime(), remaining);
    ASSERT_TRUE(test::waitUntil([&] { return !sidebar.revealed(); }, std::chrono::milliseconds(30000)));
    sidebar.onExpandRequest(2); // the same counter value: nothing
    EXPECT_FALSE(sidebar.revealed());
    sidebar.pointerEntered();
    ASSERT_TRUE(test::waitUntil([&] { return sidebar.revealed(); }, std::chrono::milliseconds(30000)));
    // The pointer is still inside at this point, and the choice hides the sidebar all the same, at
    // once and without the hide delay.
    sidebar.destinationChosen();
    EXPECT_FALSE(sidebar.revealed());
}

// Starting an item swipe wins over a panel drag: it drops the drag and the pointer that was
// tracked for it.
TEST(QueueOverlayGestures, SwipingStopsADragAndALayoutChangeClearsFlags)
{
    QueueOverlayGestures flags;
    flags.configure(false, false);
    flags.setActivePointer(3);
    flags.setPanelDragging(true);
    flags.setItemSwiping(true);
    EXPECT_FALSE(flags.dragging());
    EXPECT_FALSE(flags.activePointer());
    std::function<void()> later;
    // The last argument is the scheduler for the delayed clear. The test keeps the callback it
    // receives and runs it by hand, so the flag can be checked before and after without a real
    // frame.
    flags.setItemSwiping(false, true, [&](std::function<void()> f) { later = std::move(f); });
    EXPECT_TRUE(flags.itemSwiping()); // put off until after the frame
    later();
    EXPECT_FALSE(flags.itemSwiping());

    flags.setPanelDragging(true);
    flags.setReorderActive(true);
    EXPECT_TRUE(flags.configure(true, false)); // narrow to wide mid-drag: back to open
    EXPECT_FALSE(flags.reorderActive());
    EXPECT_FALSE(flags.dragging());
    // The layout changes again with a drag under way, now from wide back to narrow, but the second
    // argument is true and so configure() asks for no reopening.
    flags.setPanelDragging(true);
    EXPECT_FALSE(flags.configure(false, true)); // dismissing: no reopening
}

// update() compares the new visibility with the last one and returns the run that leads there, or
// none if it is unchanged. While visible, the child is replaced at once ("a" to "b"); on hiding,
// "c" is ignored, so the content does not change as it slides out.
TEST(SlideUpPlayer, KeepsTheLastChildWhileHiding)
{
    SlideUpPlayerState state(false);
    EXPECT_EQ(state.update(true, QStringLiteral("a")), AnimationRun::forward);
    EXPECT_EQ(state.update(true, QStringLiteral("b")), AnimationRun::none);
    EXPECT_EQ(state.shownChild(), QStringLiteral("b"));
    EXPECT_EQ(state.update(false, QStringLiteral("c")), AnimationRun::reverse);
    EXPECT_EQ(state.shownChild(), QStringLiteral("b"));
    EXPECT_EQ(state.update(false, QStringLiteral("d")), AnimationRun::none);
}

TEST(OfflineBanner, AnimationsFollowTheFlags)
{
    // The flags given at construction set the start positions, 1.0 for true and 0.0 for false, so
    // the first state is shown without a run. Later updates compare each flag on its own: going
    // from (true, false) to (true, true) moves the compact part alone.
    OfflineBannerScopeState scope(true, false);
    EXPECT_EQ(scope.revealStart(), 1.0);
    EXPECT_EQ(scope.compactStart(), 0.0);
    auto runs = scope.update(true, true);
    EXPECT_EQ(runs.reveal, AnimationRun::none);
    EXPECT_EQ(runs.compact, AnimationRun::forward);
    runs = scope.update(false, false);
    EXPECT_EQ(runs.reveal, AnimationRun::reverse);
    EXPECT_EQ(runs.compact, AnimationRun::reverse);
    EXPECT_EQ(scope.message(), QStringLiteral("Offline. Retrying…"));

    using Status = ServerReachabilityStatus;
    // value() is true while the strip counts as dismissed. For an offline status the second
    // argument decides it, a check leaves it as it was, and coming online clears it.
    ShellOfflineBannerDismissed dismissed;
    dismissed.onReachability(Status::offline, true);
    EXPECT_FALSE(dismissed.value());
    dismissed.onReachability(Status::offline, false);
    EXPECT_TRUE(dismissed.value());
    dismissed.onReachability(Status::checking, false);
    EXPECT_TRUE(dismissed.value()) << "a check under way keeps the strip";
    dismissed.onReachability(Status::online, false);
    EXPECT_FALSE(dismissed.value());
    EXPECT_TRUE(dismissed.dismiss());
    EXPECT_TRUE(dismissed.value());
}

// A track is the pair of song id and queue index. The first update has nothing to compare with and
// cancels nothing; afterwards a change in either part does.
TEST(SeekDragReset, OnlyATrackChangeCancels)
{
    SeekDragReset reset;
    EXPECT_FALSE(reset.update(QStringLiteral("s1"), 0));
    EXPECT_FALSE(reset.update(QStringLiteral("s1"), 0)); // paused, position moved: same track
    EXPECT_TRUE(reset.update(QStringLiteral("s2"), 1));
    EXPECT_TRUE(reset.update(QStringLiteral("s2"), 2)); // the same song again further on
}

// The last entry of the list is the top. Opening a route that is already in the stack moves it
// there: queue, nowPlaying becomes nowPlaying, queue.
TEST(PlayerOverlayStack, EachRouteOnceThePushedOneOnTop)
{
    PlayerOverlayStack stack;
    stack.push(PlayerOverlayRoute::queue);
    stack.push(PlayerOverlayRoute::nowPlaying);
    stack.openQueueOverlay();
    EXPECT_EQ(stack.routes(), (QList<PlayerOverlayRoute>{PlayerOverlayRoute::nowPlaying, PlayerOverlayRoute::queue}));
    stack.openNowPlaying();
    EXPECT_EQ(stack.routes(), (QList<PlayerOverlayRoute>{PlayerOverlayRoute::queue, PlayerOverlayRoute::nowPlaying}));
    stack.clear();
    EXPECT_TRUE(stack.routes().isEmpty());
}

TEST(PlayerOverlayStack, OperationsOnStacks)
{
    using R = PlayerOverlayRoute;
    using Stack = QList<R>;
    // Each row gives the stack before and after, bottom route first, and whether changed() is
    // expected. Closing or toggling nowPlaying also removes the queue above it, so {nowPlaying,
    // queue} ends empty, whereas closing the queue leaves nowPlaying in place.
    const struct {
        const char* name;
        Stack start;
        std::function<void(PlayerOverlayStack&)> op;
        Stack end;
        bool published;
    } cases[] = {
        {"push queue", {R::queue, R::nowPlaying}, [](auto& s) { s.push(R::queue); }, {R::nowPlaying, R::queue}, true},
        {"close now playing takes the queue over it", {R::nowPlaying, R::queue}, [](auto& s) { s.closeNowPlaying(); }, {}, true},
        {"close queue", {R::nowPlaying, R::queue}, [](auto& s) { s.closeQueue(); }, {R::nowPlaying}, true},
        {"close an absent route", {R::nowPlaying}, [](auto& s) { s.closeQueue(); }, {R::nowPlaying}, false},
        {"pop", {R::nowPlaying, R::queue}, [](auto& s) { EXPECT_TRUE(s.pop()); }, {R::nowPlaying}, true},
        {"pop an empty stack", {}, [](auto& s) { EXPECT_FALSE(s.pop()); }, {}, false},
        {"toggle opens", {R::queue}, [](auto& s) { s.toggleNowPlaying(); }, {R::queue, R::nowPlaying}, true},
        {"toggle closes", {R::nowPlaying, R::queue}, [](auto& s) { s.toggleNowPlaying(); }, {}, true},
        {"open the queue alone", {}, [](auto& s) { s.openQueue(); }, {R::queue}, true},
        {"queue over now playing", {R::queue}, [](auto& s) { s.openNowPlayingWithQueue(); }, {R::nowPlaying, R::queue}, true},
    };
    for (const auto& c : cases) {
        PlayerOverlayStack stack;
        for (R route : c.start) {
            stack.push(route);
        }
        // The spy is attached after the start stack has been pushed, so the signals of the setup
        // do not count towards `published`.
        QSignalSpy changed(&stack, &PlayerOverlayStack::changed);
        c.op(stack);
        EXPECT_EQ(stack.routes(), c.end) << c.name;
        EXPECT_EQ(changed.count() > 0, c.published) << c.name;
    }
    EXPECT_EQ(PlayerOverlayStack::routeText(R::nowPlaying), QStringLiteral("PlayerOverlayRoute.nowPlaying"));
}

// Opening the queue over nowPlaying leaves playerSheetExpanded true, so that signal stays at one.
// Closing nowPlaying takes both routes away and turns both values false, which gives each signal
// its second emission.
TEST(PlayerOverlayStack, TheDerivedValuesSignalOnlyWhenTheyChange)
{
    PlayerOverlayStack stack;
    QSignalSpy expanded(&stack, &PlayerOverlayStack::playerSheetExpandedChanged);
    QSignalSpy queue(&stack, &PlayerOverlayStack::queueOverlayVisibleChanged);
    stack.openNowPlaying();
    stack.openNowPlaying(); // a new list, the same truth values
    stack.openQueue();
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_EQ(queue.count(), 1);
    EXPECT_TRUE(stack.playerSheetExpanded());
    EXPECT_TRUE(stack.queueOverlayVisible());
    stack.closeNowPlaying();
    EXPECT_EQ(expanded.count(), 2);
    EXPECT_EQ(queue.count(), 2);
    EXPECT_FALSE(stack.queueOverlayVisible());
}

} // namespace
} // namespace tarlo
