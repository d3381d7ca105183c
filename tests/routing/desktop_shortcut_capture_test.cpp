// Recording shortcuts on the keyboard page, and the window's key filter
// standing aside while it records.

#include "app/root/desktop_global_keys.h"
#include "features/server/data/secure_credential_store.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_shortcut_capture.h"
#include "support/paths.h"

#include <QCoreApplication>
#include <QProcess>
#include <QKeyEvent>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Members are built top to bottom and each takes a reference to the one above it, so their order
// matters: the store must exist before the storage and outlive the capture. Each test gets its own
// fixture, hence a new backend, and a binding saved in one test does not reach the next. The
// helpers hand key events straight to the capture, with no window involved, and read back the text
// of a row.
struct CaptureFixture : ::testing::Test {
    SecureCredentialStore secure{std::make_unique<InMemoryCredentialBackend>()};
    ShortcutBindingsStorage storage{secure};
    DesktopShortcutBindingsNotifier bindings{storage};
    DesktopShortcutCapture capture{bindings};

    // The result says whether the capture took the event, not whether the binding changed: a bare
    // letter or a repeat during a recording is taken and still leaves no new binding. The event
    // carries no text, so the outcome rests on key and modifiers alone.
    bool press(int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        return capture.handleKeyEvent(event);
    }
    bool release(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(QEvent::KeyRelease, key, modifiers);
        return capture.handleKeyEvent(event);
    }
    // Finds the row by the action's place in bindableDesktopCommands(), so rows() has to keep that
    // same order. An action missing from the list gives index -1, which at() does not accept.
    DesktopShortcutRow row(DesktopCommandAction action) const
    {
        const int index = int(bindableDesktopCommands().indexOf(action));
        return capture.rows().at(index);
    }
    QString binding(DesktopCommandAction action) const { return row(action).binding; }
    QString subtitle(DesktopCommandAction action) const
    {
        return row(action).subtitle;
    }
};

TEST_F(CaptureFixture, RowsShowTheDefaultsInOrder)
{
    const QList<DesktopShortcutRow> rows = capture.rows();
    // Stops the test here on a wrong count, because first() needs a list that is not empty.
    ASSERT_EQ(rows.size(), 14);
    EXPECT_EQ(rows.first().title, QStringLiteral("Quick Search"));
    EXPECT_EQ(rows.first().key, QStringLiteral("desktopShortcut-openQuickSearch"));
    EXPECT_EQ(binding(DesktopCommandAction::openQuickSearch), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding(DesktopCommandAction::forceRescanLibrary), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_EQ(binding(DesktopCommandAction::speedUp), QStringLiteral("Ctrl+."));
    EXPECT_EQ(capture.builtInRows().at(1).keys, QStringLiteral("← or Alt+,"));
    // Nothing is consumed while nothing records.
    EXPECT_FALSE(press(Qt::Key_F, Qt::ControlModifier));
}

TEST_F(CaptureFixture, RecordingSavingCancellingAndClearing)
{
    const auto queue = DesktopCommandAction::toggleQueue;
    capture.startRecording(DesktopCommandAction::toggleQueue);
    EXPECT_EQ(subtitle(queue), QStringLiteral("Enter to save · Backspace to clear · Esc to cancel"));
    // Backspace drops the pending combination but keeps the recording going, so the help text
    // changes from how to save to how to enter keys.
    EXPECT_TRUE(press(Qt::Key_Backspace));
    EXPECT_EQ(binding(queue), QStringLiteral("Waiting for new input…"));
    EXPECT_EQ(subtitle(queue), QStringLiteral("Hold modifiers then press a key (e.g. Ctrl+Shift+F)"));
    // A modifier's own event carries the state from before it, as the
    // window system sends it; Qt folds the key in.
    EXPECT_TRUE(press(Qt::Key_Control, Qt::NoModifier));
    EXPECT_EQ(binding(queue), QStringLiteral("Ctrl+"));
    EXPECT_TRUE(press(Qt::Key_Shift, Qt::ControlModifier));
    EXPECT_EQ(binding(queue), QStringLiteral("Ctrl+Shift+"));
    // A release still lists the released key among its modifiers. The capture has to take it out:
    // Ctrl and Shift minus Shift leaves "Ctrl+", and below Ctrl minus Ctrl leaves nothing.
    EXPECT_TRUE(release(Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(binding(queue), QStringLiteral("Ctrl+"));
    EXPECT_TRUE(release(Qt::Key_Control, Qt::ControlModifier));
    EXPECT_EQ(binding(queue), QStringLiteral("Waiting for new input…"));
    // Super is shown but makes no binding; a bare letter neither.
    EXPECT_TRUE(press(Qt::Key_Meta, Qt::NoModifier));
    EXPECT_EQ(capture.heldModifiers(), std::optional<QString>(QStringLiteral("Super")));
    EXPECT_TRUE(press(Qt::Key_Q, Qt::MetaModifier));
    EXPECT_EQ(binding(queue), QStringLiteral("Super+"));
    // No release of Super was sent, yet the row forgets it: the held modifiers follow the state in
    // the newest event.
    EXPECT_TRUE(press(Qt::Key_Q));
    EXPECT_EQ(binding(queue), QStringLiteral("Waiting for new input…"));
    // Shift alone with a letter is a binding; a repeat changes nothing.
    EXPECT_TRUE(press(Qt::Key_Q, Qt::ShiftModifier));
    EXPECT_EQ(binding(queue), QStringLiteral("Shift+Q"));
    // The repeat brings W, so a capture that accepted repeats would now show Shift+W. It is still
    // taken, which keeps a held key from leaking to others.
    EXPECT_TRUE(press(Qt::Key_W, Qt::ShiftModifier, true));
    EXPECT_EQ(binding(queue), QStringLiteral("Shift+Q"));
    // Escape restores and saves nothing.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(capture.recording());
    EXPECT_EQ(binding(queue), QStringLiteral("Ctrl+J"));

    // Ctrl+F for the queue: saved, and Quick Search loses it.
    capture.startRecording(DesktopCommandAction::toggleQueue);
    EXPECT_TRUE(press(Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(binding(queue), QStringLiteral("Ctrl+F"));
    // One combination belongs to one action, so saving it for the queue leaves its former owner
    // without a binding.
    EXPECT_EQ(binding(DesktopCommandAction::openQuickSearch), QStringLiteral("Not Set"));

    // Backspace then Enter clears; Enter at once keeps what it had.
    capture.startRecording(DesktopCommandAction::goHome);
    // The capture must tell "cleared" from "not touched yet": the same confirming key removes the
    // binding here and keeps it in the next recording. Return and Enter both confirm.
    press(Qt::Key_Backspace);
    press(Qt::Key_Enter);
    EXPECT_EQ(binding(DesktopCommandAction::goHome), QStringLiteral("Not Set"));
    capture.startRecording(DesktopCommandAction::goLibrary);
    press(Qt::Key_Return);
    EXPECT_EQ(binding(DesktopCommandAction::goLibrary), QStringLiteral("Ctrl+2"));

    // Reset during a recording ends it and shows the defaults.
    capture.startRecording(DesktopCommandAction::goSearch);
    // Alt+X is only pending at this point. The reset drops it, so the row ends at its default
    // Ctrl+3.
    press(Qt::Key_X, Qt::AltModifier);
    capture.resetToDefaults();
    EXPECT_FALSE(capture.recording());
    EXPECT_EQ(binding(queue), QStringLiteral("Ctrl+J"));
    EXPECT_EQ(binding(DesktopCommandAction::openQuickSearch), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding(DesktopCommandAction::goSearch), QStringLiteral("Ctrl+3"));
}

// The reset leaves a debug line on the developer console (a process of its
// own: the console is chosen once per process).
TEST(ShortcutReset, TheResetLeavesADebugLine)
{
    QProcess probe;
    probe.start(test::binaryDir() + QStringLiteral("/tests/shortcut_reset_probe"), {});
    // A probe that cannot start also fails here, and errorString() then gives the cause. The exit
    // code and the output are read only after the process has ended.
    ASSERT_TRUE(probe.waitForFinished(60'000)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitCode(), 0);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("[TRACE] [ACP_INPUT] desktop shortcuts reset to defaults")))
        << out.toStdString();
}

TEST_F(CaptureFixture, OnAppleSystemsTheModifiersReadCmdAndOption)
{
    // Both captures share one notifier, so a single stored binding is read in two spellings:
    // Cmd+Shift+R here and Ctrl+Shift+R through the fixture's capture.
    DesktopShortcutCapture apple(bindings, DesktopShortcutCapture::Platform::apple);
    auto appleBinding = [&](DesktopCommandAction action) {
        const int index = int(bindableDesktopCommands().indexOf(action));
        return apple.rows().at(index).binding;
    };
    EXPECT_EQ(appleBinding(DesktopCommandAction::forceRescanLibrary), QStringLiteral("Cmd+Shift+R"));
    apple.startRecording(DesktopCommandAction::toggleQueue);
    // Meta counts as Cmd on this platform and makes a binding, while the fixture's capture only
    // shows it as Super. The text has a fixed order of Cmd, Option, Shift, then the key.
    QKeyEvent caught(QEvent::KeyPress, Qt::Key_F, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(apple.handleKeyEvent(caught));
    EXPECT_EQ(appleBinding(DesktopCommandAction::toggleQueue), QStringLiteral("Cmd+Option+Shift+F"));
    // The same combination elsewhere.
    EXPECT_EQ(binding(DesktopCommandAction::forceRescanLibrary), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_FALSE(row(DesktopCommandAction::forceRescanLibrary).notSet);
}

TEST_F(CaptureFixture, TheWindowKeyFilterStandsAsideWhileRecording)
{
    QQuickWindow window;
    // Every other input is held at "nothing open, nothing filtering", so only the recording state
    // decides whether a key gets to the dispatcher. The filter and the capture know of each other
    // through the shared bindings alone.
    DesktopGlobalKeys keys(DesktopGlobalKeys::Inputs{
        .window = &window,
        .bindings = &bindings,
        .policy = [] { return AdaptiveInputPolicy{false, false, false, false, false}; },
        .rootNode = []() -> QQuickItem* { return nullptr; },
        .typeFilterActive = [] { return false; },
        .quickSearchOpen = [] { return false; },
        .modalPopupOpen = [] { return false; },
    });
    int shellKeys = 0;
    // Counts the F key itself and not a command, so binding Ctrl+F to another action later in the
    // test does not disturb the count.
    keys.dispatcher().addHandler([&](const QKeyEvent& event) {
        if (event.type() == QEvent::KeyPress && event.key() == Qt::Key_F) {
            ++shellKeys;
            return true; // what opening the quick search does
        }
        return false;
    });
    // The window gets the event first, where the filter may act on it. No page is there to pass it
    // on, so the same event is then given to the capture, whose answer is returned.
    auto sendCtrlF = [&] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
        QCoreApplication::sendEvent(&window, &event);
        return capture.handleKeyEvent(event);
    };
    EXPECT_FALSE(sendCtrlF());
    EXPECT_EQ(shellKeys, 1);

    capture.startRecording(DesktopCommandAction::focusSearch);
    EXPECT_TRUE(sendCtrlF());
    EXPECT_EQ(shellKeys, 1) << "the shell must not act on keys the page records";
    EXPECT_EQ(binding(DesktopCommandAction::focusSearch), QStringLiteral("Ctrl+F"));
    // Return saves Ctrl+F and ends the recording, after which the next Ctrl+F reaches the shell
    // again and the count goes from 1 to 2.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    capture.handleKeyEvent(enter);
    EXPECT_FALSE(capture.recording());
    EXPECT_FALSE(sendCtrlF());
    EXPECT_EQ(shellKeys, 2);

    // A page that goes while recording gives the keys back.
    {
        // The block destroys the capture in mid-recording. Its destructor has to clear the shared
        // flag, or the window's shortcuts would stay silent with no recorder left to end it.
        DesktopShortcutCapture leaving(bindings);
        leaving.startRecording(DesktopCommandAction::goHome);
        EXPECT_TRUE(bindings.captureActive());
    }
    EXPECT_FALSE(bindings.captureActive());
}

} // namespace
} // namespace tarlo
