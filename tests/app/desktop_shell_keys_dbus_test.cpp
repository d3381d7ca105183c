// The shell's global keys in the real root view, offscreen, with the
// shortcut bindings read from the keyring of the private D-Bus session: the
// destinations, the history, the quick search, Space by where the focus is,
// the Mini Player's refusals, radio, Escape and the speed keys.

#include "tarlo_app_fixture.h"
#include "common_widgets/keyboard_dispatcher.h"
#include "common_widgets/type_to_filter.h"
#include "database/tarlo_database.h"
#include "features/server/fake_reachability_inputs.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/library_sync_cells.h"
#include "providers/playback_state_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_commands.h"
#include "routing/navigation_history.h"
#include "routing/router_view_model.h"
#include "database/daos/app_settings_dao.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// Counts the transport calls the keys make.
class RecordingHandler : public test::PublishingHandler {
public:
    // None of these overrides publishes a new snapshot, so the playback state the app sees stays
    // as the test last published it. The counters are therefore the only trace a transport key
    // leaves here.
    QCoro::Task<void> play() override
    {
        ++plays;
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        ++pauses;
        co_return;
    }
    QCoro::Task<void> skipToNext() override
    {
        ++nexts;
        co_return;
    }
    QCoro::Task<void> skipToPrevious() override
    {
        ++previouses;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        co_return;
    }
    int plays = 0;
    int pauses = 0;
    int nexts = 0;
    int previouses = 0;
};

// The adjustment controller of a later layer, standing at its top speed.
class RecordingAdjustments : public PlaybackAdjustmentPort {
public:
    // Hands back whatever was applied last, so each speed key starts from the result of the one
    // before.
    std::optional<PlaybackAdjustments> currentAdjustments() const override { return current; }
    // The range is the same for every adjustment. Its upper end equals the starting speed of 2.0,
    // so the first speed-up is already at the limit.
    SpeedRange speedRangeFor(const PlaybackAdjustments&) const override { return {0.5, 2.0}; }
    // Logs the speed, takes the new value as current and reports success. In the speed test the
    // log first holds 1.9, after one step down from 2.0.
    QCoro::Task<bool> applyAdjustments(PlaybackAdjustments adjustments) override
    {
        applied << adjustments.speed;
        current = adjustments;
        co_return true;
    }
    QCoro::Task<void> flushPendingSave() override
    {
        ++flushes;
        co_return;
    }
    std::optional<PlaybackAdjustments> current = PlaybackAdjustments{2.0, 0.0, false};
    QList<double> applied;
    int flushes = 0;
};

// Base fixture for the key tests. A test calls enterShell() first, which opens the shell, attaches
// the recording handler and puts the focus on the root. The other helpers rely on the window,
// state and handler that this leaves behind.
class DesktopShellKeys : public test::TarloAppWindow {
protected:
    // The order matters: the keyring flag and the adjustment port must be set before the shell
    // opens, and the handler can be attached only once the graph exists. A failed ASSERT returns
    // from this helper alone, so a caller that must not go on has to check HasFatalFailure()
    // itself.
    void enterShell()
    {
        useKeyring_ = true;
        // The app gets a plain pointer to the fixture's member, which lets a test read the applied
        // speeds and flushes directly.
        openShell(Engine::readyAtOnce,
                  [this](TarloAppState::Inputs& inputs) { inputs.playbackAdjustments = &adjustments_; });
        // A fatal failure inside openShell() does not end this function, so without the check the
        // lines below would work on a shell that did not open.
        if (HasFatalFailure()) {
            return;
        }
        handler_ = std::make_shared<RecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        // The bindings are read from the keyring after the shell is up. A shortcut pressed before
        // they are hydrated could miss its binding, hence the wait with its long limit.
        ASSERT_TRUE(waitUntil([&] { return state_->shortcutBindings().hydrated(); }, 20s));
        focusRoot();
    }

    // Takes the focus away from any field or button, so that the next key is the shell's to
    // handle. The window is activated first, because an item has active focus only in an active
    // window, and the wait covers the delay of that activation.
    void focusRoot()
    {
        quickWindow_->requestActivate();
        find("appShell")->forceActiveFocus();
        ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == find("appShell"); }));
    }

    // Sends a press and a release to the window, not to an item, so the key takes the usual way
    // through the focus and the shell's key handling.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(quickWindow_, key, modifiers);
    }

    // Publishes a queue of two songs with the first one current. It needs the handler from
    // enterShell(), and it waits until the shell reports media, since a transport key sent earlier
    // would find nothing to play.
    void playSong()
    {
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
        snapshot.currentSongId = QStringLiteral("s1");
        snapshot.currentIndex = 0;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
    }

    // The index counts from zero, so Ctrl+1 leads to branch 0 and Ctrl+4 to branch 3.
    int branch() const { return state_->router()->branchIndex(); }
    QString noticeText() const { return state_->shellState()->notices()->message(); }

    // Shared with the app's handler state, while the test keeps its own reference to publish
    // snapshots and read the counters.
    std::shared_ptr<RecordingHandler> handler_;
    RecordingAdjustments adjustments_;
};

TEST_F(DesktopShellKeys, TheDestinationAndHistoryKeysMoveTheShell)
{
    enterShell();
    // Key 1 comes last, so each step lands on another branch than the step before it. A key that
    // did nothing would then leave the wrong branch and fail.
    const struct {
        Qt::Key key;
        int branch;
    } destinations[] = {{Qt::Key_2, 1}, {Qt::Key_3, 2}, {Qt::Key_4, 3}, {Qt::Key_1, 0}};
    for (const auto& step : destinations) {
        key(step.key, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return branch() == step.branch; })) << "Ctrl+" << step.branch + 1;
    }
    // Only a lower bound is checked, as opening the shell may have added entries of its own. The
    // steps below are measured from the index found here for the same reason.
    ASSERT_GE(state_->history().state().entries.size(), 4);
    const int index = state_->history().state().index;
    key(Qt::Key_Left, Qt::AltModifier);
    // The branches were visited in the order 1, 2, 3, 0. One step back from the last entry gives
    // branch 3, and one step forward gives branch 0 again.
    ASSERT_TRUE(waitUntil([&] { return state_->history().state().index == index - 1; }));
    EXPECT_TRUE(waitUntil([&] { return branch() == 3; })) << "back to Settings";
    key(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return state_->history().state().index == index; }));
    EXPECT_TRUE(waitUntil([&] { return branch() == 0; }));
}

TEST_F(DesktopShellKeys, TheQuickSearchFiltersAndSubmitsToTheSearchScreen)
{
    enterShell();
    QuickSearchController* quick = state_->shellState()->quickSearch();
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopQuickSearchField"); }));
    // A field can be shown before it has the focus. Without this wait the first Tab could go to
    // the shell instead of the field.
    ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == find("desktopQuickSearchField"); }));
    grab(QStringLiteral("quick-search-open"));

    // Tab walks the six filters and wraps; Shift+Tab goes back; the focus stays.
    for (int expected : {1, 2, 3, 4, 5, 0}) {
        // The filter starts at 0, so five presses reach 5 and the sixth wraps to 0.
        key(Qt::Key_Tab);
        EXPECT_EQ(quick->selectedFilter(), expected);
    }
    // Qt reports Shift+Tab as Key_Backtab. From filter 0 it wraps backwards to 5.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(quick->selectedFilter(), 5);
    // From 5 the arrow wraps forward to 0, which is the value the repeat checks below expect to
    // stay.
    key(Qt::Key_Right); // empty field: the arrows pick filters
    EXPECT_EQ(quick->selectedFilter(), 0);
    EXPECT_EQ(quickWindow_->activeFocusItem(), find("desktopQuickSearchField"));

    // A held key's repeats are the field's: the filter stays.
    for (Qt::Key held : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab}) {
        // The last argument marks the event as an auto-repeat. QTest::keyClick sends only fresh
        // presses, so the event is built by hand and sent to the window.
        QKeyEvent repeat(QEvent::KeyPress, held, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(quickWindow_, &repeat);
        EXPECT_EQ(quick->selectedFilter(), 0) << held;
    }
    // A Tab that the filters leave alone may move the focus elsewhere, so the field gets it back
    // before any text is typed.
    find("desktopQuickSearchField")->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == find("desktopQuickSearchField"); }));

    // Space inside the field types: playback is left alone.
    for (char c : std::string(" abc ")) {
        QTest::keyClick(quickWindow_, c);
    }
    // The field keeps the blanks on both sides. They are dropped only on submitting, where " abc "
    // becomes the query "abc" checked below.
    EXPECT_EQ(quick->queryText(), QStringLiteral(" abc "));
    EXPECT_EQ(handler_->plays + handler_->pauses, 0);
    key(Qt::Key_Return);
    // Return has to do both: close the quick search and move the router. Waiting for the pair
    // avoids reading a state halfway between them.
    ASSERT_TRUE(waitUntil([&] { return !quick->isOpen() && state_->router()->location() == QStringLiteral("/search"); }));
    EXPECT_EQ(state_->shellState()->search()->query(), QStringLiteral("abc"));
    EXPECT_TRUE(waitUntil([&] { return !shown("desktopQuickSearchField"); }));
    std::vector<QString> rows;
    // The row may be written after the navigation is done, so the table is polled until it holds
    // something. The comparison afterwards also proves that the query was stored once and trimmed.
    ASSERT_TRUE(waitUntil([&] {
        rows = runTask(graph_->database().select<QString>(QStringLiteral("SELECT query FROM recent_searches ORDER BY query"),
                                                          {}, [](const Statement& s) { return s.columnText(0); }));
        return !rows.empty();
    }));
    EXPECT_EQ(rows, std::vector<QString>{QStringLiteral("abc")});
}

TEST_F(DesktopShellKeys, ChoosingSearchAgainAndTheFocusCommandFocusTheSearchField)
{
    enterShell();
    ASSERT_FALSE(HasFatalFailure());
    key(Qt::Key_3, Qt::ControlModifier);
    // The search screen must be the current one before the loop starts. Both ways are then tried
    // from inside it, where no change of branch could bring the focus.
    ASSERT_TRUE(waitUntil([&] { return branch() == 2 && shown("searchField"); }));
    QQuickItem* field = find("searchField");
    // Each way raises the one counter the search screen follows.
    const std::function<void()> ways[] = {
        [&] { state_->shellState()->onDestinationSelected(2); },
        [&] { key(Qt::Key_K, Qt::ControlModifier); },
    };
    for (const auto& way : ways) {
        // Each round starts with the focus back on the shell, and the assertion below confirms it.
        // Otherwise the second way would pass on the focus left by the first.
        focusRoot();
        ASSERT_FALSE(field->hasActiveFocus());
        way();
        EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
        EXPECT_EQ(branch(), 2);
    }
}

// Four situations run in one test and share the counters: after the first Space the sum of plays
// and pauses has to stay at 1 to the end.
TEST_F(DesktopShellKeys, SpaceTogglesOnlyWithTheFocusOnTheShellAndOncePerPress)
{
    enterShell();
    playSong();
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return handler_->plays == 1; }));

    // Held down: the repeats are not taken.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QCoreApplication::sendEvent(quickWindow_, &repeat);
    }
    // Delivers whatever is still queued, so that a wrongly accepted repeat would have been counted
    // before the check that nothing happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->plays + handler_->pauses, 1);

    // A focused button takes Space itself: it activates and playback rests.
    QQuickItem* toggle = find("desktopNavbarAutohideToggle");
    ASSERT_NE(toggle, nullptr);
    // The setting is compared with its value before the press, so the test does not depend on how
    // autohide is set at the start.
    const bool autohide = state_->shellState()->sidebarAutohide();
    toggle->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == toggle; }));
    key(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return state_->shellState()->sidebarAutohide() != autohide; }))
        << "the button was activated";
    EXPECT_EQ(handler_->plays + handler_->pauses, 1);

    // Control+Space is no fixed key.
    focusRoot();
    // The focus went back to the shell just before. With it still on the button, the key would not
    // show what the shell does with Control+Space.
    key(Qt::Key_Space, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->plays + handler_->pauses, 1);
}

// The modifiers are the keys held down as the key arrives, whatever the
// event itself says (an event sent on by another part of the program).
TEST_F(DesktopShellKeys, TheKeysHeldDownDecideTheModifiersNotTheEvent)
{
    enterShell();
    playSong();
    // Sends Space with modifiers of the test's choosing. The events go straight to the window
    // without pressing a modifier key, so what the event carries and what is held down can differ.
    auto sendSpace = [&](Qt::KeyboardModifiers carried) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, carried, QStringLiteral(" "));
        QCoreApplication::sendEvent(quickWindow_, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, carried, QStringLiteral(" "));
        QCoreApplication::sendEvent(quickWindow_, &release);
        QCoreApplication::processEvents();
    };

    // Control held, the event says none: Control+Space, no fixed key.
    QTest::keyPress(quickWindow_, Qt::Key_Control, Qt::ControlModifier);
    // If the event's own modifiers counted, this would be a bare Space and playback would start.
    sendSpace(Qt::NoModifier);
    EXPECT_EQ(handler_->plays + handler_->pauses, 0);
    // Control has to be up again before the second half, which depends on no key being held.
    QTest::keyRelease(quickWindow_, Qt::Key_Control, Qt::NoModifier);

    // Nothing held, the event says Control: a bare Space.
    sendSpace(Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return handler_->plays == 1; }));
}

// In the quick search field too, Shift on Tab is the key held down, not
// what the key's event says. Qt Quick takes an event's modifiers for the held
// ones before the field sees it, so here the field's handler is called as
// its key handler calls it, with Shift held or not.
TEST_F(DesktopShellKeys, TheQuickSearchTabReadsShiftFromTheKeysHeldDown)
{
    enterShell();
    QuickSearchController* quick = state_->shellState()->quickSearch();
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == find("desktopQuickSearchField"); }));
    ASSERT_EQ(quick->selectedFilter(), 0);

    // Shift held: back from the first filter to Radio.
    QTest::keyPress(quickWindow_, Qt::Key_Shift, Qt::ShiftModifier);
    // Confirms that the held Shift is visible to a query of the keyboard. Without that the call
    // below could not tell the two sources apart.
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
    // The key passed is a plain Tab, not Key_Backtab, so the backward direction can come only from
    // the Shift held down. From 0 it wraps to 5.
    EXPECT_TRUE(quick->handleFieldKey(Qt::Key_Tab, false));
    EXPECT_EQ(quick->selectedFilter(), 5);
    QTest::keyRelease(quickWindow_, Qt::Key_Shift, Qt::NoModifier);

    // Nothing held: forward, back to the first.
    ASSERT_FALSE(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
    // The same call as before with Shift up: from 5 it goes forward and wraps to 0.
    EXPECT_TRUE(quick->handleFieldKey(Qt::Key_Tab, false));
    EXPECT_EQ(quick->selectedFilter(), 0);
    EXPECT_EQ(quickWindow_->activeFocusItem(), find("desktopQuickSearchField")) << "the focus stays in the field";
}

TEST_F(DesktopShellKeys, TheMiniPlayerRefusesNavigationButKeepsPlayback)
{
    enterShell();
    playSong();
    // Leaves the first branch and gives the history an entry to step back from. Alt+Left and
    // Ctrl+1 would both show a change if the Mini Player let them through.
    state_->router()->go(QStringLiteral("/library"));
    ASSERT_TRUE(waitUntil([&] { return branch() == 1; }));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    // The change of window mode may move the focus, so it is set again before the keys are sent.
    focusRoot();
    const int index = state_->history().state().index;

    key(Qt::Key_F, Qt::ControlModifier);
    key(Qt::Key_Left, Qt::AltModifier);
    key(Qt::Key_1, Qt::ControlModifier);
    // Space comes last and is the one key of the four that must work. Once its play call is
    // counted, the three keys before it have been delivered too, and their lack of effect can be
    // checked.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return handler_->plays == 1; }));
    EXPECT_FALSE(state_->shellState()->quickSearch()->isOpen());
    EXPECT_EQ(state_->history().state().index, index);
    EXPECT_EQ(branch(), 1);
    EXPECT_FALSE(shown("desktopHistoryBack")) << "the history buttons rest with Desktop View";
}

TEST_F(DesktopShellKeys, RadioStopsOnArrowRightAndEscapeClosesNowPlaying)
{
    enterShell();
    // The snapshot has a station and no queue. The wait below therefore looks for the station in
    // the playback state instead of using playSong().
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    handler_->publish(radio);
    ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value().radioStation.has_value(); }));
    // On a station Arrow Right ends in stop() and not in skipToNext(), which the counters checked
    // below confirm.
    key(Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return handler_->stops == 1; }));
    key(Qt::Key_Left);
    key(Qt::Key_Period, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->nexts + handler_->previouses, 0);
    EXPECT_TRUE(adjustments_.applied.isEmpty()) << "no speed change for radio";

    // The overlay is opened by a direct call, so the part under test is only what Escape does with
    // it.
    state_->shellState()->overlays().openNowPlaying();
    ASSERT_TRUE(state_->shellState()->nowPlayingOpen());
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->nowPlayingOpen(); }));
}

TEST_F(DesktopShellKeys, TheSpeedKeysShowTheLimitAndTheSpeed)
{
    enterShell();
    playSong();
    // The speed already stands at the upper limit of 2.0, so the key brings up the notice and
    // never reaches applyAdjustments().
    key(Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("Maximum supported speed reached"); }));
    EXPECT_TRUE(adjustments_.applied.isEmpty());
    EXPECT_EQ(adjustments_.current->speed, 2.0);

    key(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("Playback speed 1.90×"); }));
    // The doubles are compared exactly. One step of 0.1 down from 2.0 must give the literal 1.9,
    // and the notice shows it with two decimals.
    EXPECT_EQ(adjustments_.applied, QList<double>{1.9});
    // One press that changed the speed gives one flush. The refused press before it gave none.
    EXPECT_EQ(adjustments_.flushes, 1);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("Playback speed 1.00×"); }));
}

TEST_F(DesktopShellKeys, RepairAsksFirstAndOnlyAConfirmedRepairStartsASync)
{
    enterShell();
    LibrarySyncController& sync = graph_->librarySync().controller();
    // The dialog is looked up by object name and already exists while hidden. The same object is
    // used for all three rounds below.
    QObject* dialog = quickWindow_->findChild<QObject*>(QStringLiteral("shellConfirmDialog"));
    ASSERT_NE(dialog, nullptr);

    int published = 0;
    // Connected before the first key, so that a sync started by merely opening the dialog would be
    // counted as well.
    QObject::connect(&sync, &LibrarySyncController::stateChanged, [&] { ++published; });
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Repair Library"));
    EXPECT_EQ(dialog->property("message").toString(),
              QStringLiteral("Reconcile your local library with the server. Keeps downloads, streaming cache, and "
                             "artwork."));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("cancelButton"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    // A sync started by mistake might still be queued when the dialog has gone. Its events are run
    // before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 0) << "a cancelled repair starts nothing";

    // Escape is the dialog's: it answers no there and closes or pops nothing beneath.
    const QString location = state_->router()->location();
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    // Here the wait is for "opened", which turns true only when the opening transition is over,
    // whereas "visible" is true from its start. Escape is sent once the dialog is fully up.
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); })) << "the dialog took the Escape";
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 0);
    EXPECT_EQ(state_->router()->location(), location);

    // The third round also shows that a dialog answered with no twice can still be opened and
    // confirmed.
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("confirmButton"));
    // Any number above zero will do, because one sync may publish several states.
    EXPECT_TRUE(waitUntil([&] { return published > 0; })) << "the full resync was asked for";
}

TEST_F(DesktopShellKeys, ChoosingADestinationClosesAnOpenDialogAsDismissed)
{
    enterShell();
    LibrarySyncController& sync = graph_->librarySync().controller();
    QObject* dialog = quickWindow_->findChild<QObject*>(QStringLiteral("shellConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }));
    int published = 0;
    // Counting starts with the dialog already open, so only what the navigation sets off can raise
    // the number.
    QObject::connect(&sync, &LibrarySyncController::stateChanged, [&] { ++published; });
    // Calls the shell directly, so the test does not depend on a destination key getting past the
    // open dialog.
    state_->shellState()->onDestinationSelected(2);
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(branch(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 0) << "a dialog closed by navigation answers no";
}

TEST_F(DesktopShellKeys, TypedFilterTextKeepsTheTransportKeysFromTheShell)
{
    enterShell();
    playSong();
    focusRoot();
    // Only the address is used, as the identity of the claim. It stands for a screen with filter
    // text, and release() has to be given the same address.
    int owner = 0;
    state_->typeFilterOwners().claim(&owner);
    key(Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->plays + handler_->pauses, 0) << "Space goes to the filter while it holds text";
    state_->typeFilterOwners().release(&owner);
    key(Qt::Key_Space);
    // The sum is exactly 1: the Space pressed during the claim was dropped for the shell and is
    // not made up for later.
    EXPECT_TRUE(waitUntil([&] { return handler_->plays + handler_->pauses == 1; }));
}

// The library and an album pushed over it inside its branch, both carrying
// the type filter, registered with the shell's key filter as screens do.
class TypeFilterScreens : public DesktopShellKeys {
protected:
    // The song is published first, so that a transport key slipping past the filter would show in
    // the counters. The library filter is attached last, once the dispatcher is known to exist.
    void openScreens()
    {
        enterShell();
        if (HasFatalFailure()) {
            return;
        }
        playSong();
        focusRoot();
        // The hook reads album_ at each call, so the library stops taking keys as soon as an album
        // filter exists and starts again when it is reset. Nothing has to be attached or detached
        // for that.
        const TypeFilterHostHooks libraryHooks{.onStage = [] { return true; },
                                               .canHandleKeys = [this] { return album_ == nullptr; }};
        library_ = std::make_unique<TypeToFilter>(&state_->typeFilterOwners(), libraryHooks, timers_);
        ASSERT_NE(state_->keyboardDispatcher(), nullptr);
        library_->attachKeyboard(state_->keyboardDispatcher());
    }

    // Needs openScreens() first. The library stays attached to the dispatcher and is muted by its
    // own hook, while the album's filter accepts keys for as long as it lives.
    void openAlbum()
    {
        const TypeFilterHostHooks albumHooks{.onStage = [] { return true; }, .canHandleKeys = [] { return true; }};
        album_ = std::make_unique<TypeToFilter>(&state_->typeFilterOwners(), albumHooks, timers_);
        album_->attachKeyboard(state_->keyboardDispatcher());
    }

    // Meant for Latin-1 text: toLatin1() gives 0 for other characters. Each letter is a full press
    // and release.
    void type(const QString& text)
    {
        for (QChar c : text) {
            QTest::keyClick(quickWindow_, c.toLatin1());
        }
    }

    // Stops are not part of the sum.
    int transport() const { return handler_->plays + handler_->pauses + handler_->nexts + handler_->previouses; }

    // Both filters share this source, so the typing pause ends only when a test advances it and
    // never because a test runs slowly.
    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    std::unique_ptr<TypeToFilter> library_;
    // Declared after library_, and so destroyed before it.
    std::unique_ptr<TypeToFilter> album_;
};

TEST_F(TypeFilterScreens, TypingFiltersTheScreenOnTopAndKeepsShortcutsOutOfTheWay)
{
    openScreens();
    // When text is set, only the character is sent and the key field just names it for the reader.
    // With text 0 the key itself is sent.
    struct Key {
        Qt::Key key;
        char text; // 0: the key alone
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // The expected values hold after the last key of the case. The overlay and the badge are
    // separate: "!!" shows the overlay without a badge, as it filters nothing.
    struct Case {
        const char* name;
        std::vector<Key> keys;
        const char* text;
        bool overlay;
        bool badge;
        int transport; // play, pause, next and previous calls the keys made
    };
    const std::vector<Case> cases = {
        {"a blank never starts a filter: Space plays", {{Qt::Key_Space, ' '}}, "", false, false, 1},
        {"letter, blank, letter", {{Qt::Key_A, 'a'}, {Qt::Key_Space, ' '}, {Qt::Key_B, 'b'}}, "a b", true, true, 0},
        {"two exclamation marks show but filter nothing",
         {{Qt::Key_Exclam, '!'}, {Qt::Key_Exclam, '!'}},
         "!!",
         true,
         false,
         0},
        {"backspace and escape on nothing fall through",
         {{Qt::Key_Backspace, 0}, {Qt::Key_Escape, 0}},
         "",
         false,
         false,
         0},
        {"backspace takes the last letter, then clears",
         {{Qt::Key_X, 'x'}, {Qt::Key_Y, 'y'}, {Qt::Key_Backspace, 0}, {Qt::Key_Backspace, 0}},
         "",
         false,
         false,
         0},
        {"the arrows go to the filter's screen while it holds text",
         {{Qt::Key_Q, 'q'}, {Qt::Key_Right, 0}, {Qt::Key_Left, 0}},
         "q",
         true,
         true,
         0},
        {"with Control held, letters go to shortcuts", {{Qt::Key_K, 'k', Qt::ControlModifier}}, "", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on the same library filter, so each one first drops the text that the case
        // before may have left.
        library_->clearTypeFilter();
        focusRoot();
        // The counters run on through all cases, so each case is measured from its own starting
        // sum.
        const int before = transport();
        for (const Key& k : c.keys) {
            if (k.text) {
                QTest::keyClick(quickWindow_, k.text, k.modifiers);
            } else {
                QTest::keyClick(quickWindow_, k.key, k.modifiers);
            }
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(library_->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(library_->overlayVisible(), c.overlay);
        EXPECT_EQ(library_->badgeVisible(), c.badge);
        if (c.transport > 0) {
            EXPECT_TRUE(waitUntil([&] { return transport() == before + c.transport; }));
        } else {
            EXPECT_EQ(transport(), before);
        }
        // The fake time stands still here, so the claim must last exactly as long as there is
        // text. After the typing pause this no longer holds, as a later test shows.
        EXPECT_EQ(state_->typeFilterOwners().active(), !library_->text().isEmpty());
    }
}

TEST_F(TypeFilterScreens, EveryHandlerSeesEveryKeyInTheOrderItWasAdded)
{
    openScreens();
    std::vector<QString> seen;
    KeyboardDispatcher* keyboard = state_->keyboardDispatcher();
    // Returns false so that the key is passed on as if the recorder were not there. Only presses
    // are noted, because the releases would double each entry.
    const int recorder = keyboard->addHandler([&](const QKeyEvent& event) {
        if (event.type() == QEvent::KeyPress) {
            seen.push_back(library_->text());
        }
        return false;
    });
    type(QStringLiteral("ab"));
    // The handler refers to the local list, so it is removed before the test ends.
    keyboard->removeHandler(recorder);
    // Added after the library, it meets each key after the filter took it.
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab")}));
}

// After the pause the badge stays, the shell's keys are its own again, and
// a key typed then reaches both: Space extends the text and toggles playback.
TEST_F(TypeFilterScreens, AfterThePauseTheShellsKeysWorkWhileTheBadgeShows)
{
    openScreens();
    type(QStringLiteral("ab"));
    // One second is past the 900 ms, and the fake source gets there at once without real waiting.
    timers_->advance(1s);
    EXPECT_FALSE(library_->overlayVisible()) << "the big text goes after 900 ms";
    EXPECT_TRUE(library_->badgeVisible());
    // The claim ends with the overlay although the text "ab" is still there. That is what lets the
    // Space below reach the shell.
    EXPECT_FALSE(state_->typeFilterOwners().active());
    QTest::keyClick(quickWindow_, ' ');
    EXPECT_TRUE(waitUntil([&] { return transport() == 1; })) << "Space reached the shell";
    EXPECT_EQ(library_->text(), QStringLiteral("ab ")) << "and the filter";
    // Typing again: the filter owns the keys until the next pause.
    QTest::keyClick(quickWindow_, Qt::Key_Right);
    // The Space above extended the text and renewed the claim, so Arrow Right must not become a
    // skip to the next song.
    QCoreApplication::processEvents();
    EXPECT_EQ(transport(), 1);

    // A second pause gives the keys back to the shell, which the Alt+Left below needs.
    timers_->advance(1s);
    state_->router()->go(QStringLiteral("/library"));
    // An index above zero guarantees that there is an entry to go back to.
    ASSERT_TRUE(waitUntil([&] { return state_->history().state().index > 0; }));
    const int index = state_->history().state().index;
    focusRoot();
    QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return state_->history().state().index == index - 1; }))
        << "Alt+Left steps back while the badge shows";
    EXPECT_TRUE(library_->badgeVisible());
}

TEST_F(TypeFilterScreens, AnAlbumOverTheLibraryTakesTheKeysUntilItGoes)
{
    openScreens();
    openAlbum();
    type(QStringLiteral("zz"));
    EXPECT_EQ(album_->text(), QStringLiteral("zz"));
    EXPECT_EQ(library_->text(), QString()) << "the library is covered";
    EXPECT_TRUE(state_->typeFilterOwners().active());

    // Going back disposes the album: its claim ends in the next task, not while the view goes.
    QSignalSpy released(&state_->typeFilterOwners(), &LibraryTypeFilterOwners::changed);
    album_.reset();
    // Checked straight after the reset, before the event loop runs: the claim outlives the filter
    // object for a moment.
    EXPECT_TRUE(state_->typeFilterOwners().active());
    // The spy was set up before the reset, so the signal cannot be missed. The wait runs the event
    // loop, in which the release happens, for at most five seconds.
    ASSERT_TRUE(released.wait(5000));
    EXPECT_FALSE(state_->typeFilterOwners().active());

    type(QStringLiteral("r"));
    EXPECT_EQ(library_->text(), QStringLiteral("r")) << "after going back the library reacts again";
}

TEST_F(TypeFilterScreens, NoScreenTypesWhileTheQuickSearchIsOpen)
{
    openScreens();
    QuickSearchController* quick = state_->shellState()->quickSearch();
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return quick->isOpen(); }));
    // Wherever the focus is, the open quick search keeps the letters from the list.
    focusRoot();
    // Moving the focus away could have closed the quick search, and then the letters would rightly
    // reach the library. This rules that out before typing.
    ASSERT_TRUE(quick->isOpen());
    ASSERT_EQ(quickWindow_->activeFocusItem(), find("appShell")) << "no text field holds the focus";
    type(QStringLiteral("ab"));
    EXPECT_EQ(library_->text(), QString());
    EXPECT_FALSE(state_->typeFilterOwners().active());
}

} // namespace
} // namespace tarlo
