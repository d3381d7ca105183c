/*
 * Records a new key combination for one command at a time and supplies the text of the shortcut
 * settings rows. startRecording opens a session and raises the notifier's capture flag; handleKey
 * then consumes key events until Enter saves, Escape cancels or a reset drops the session. The
 * candidate lives in pending_, the value to return to in prior_, and the modifier preview in
 * held_. Nothing reaches the notifier's bindings before Enter, and rows() builds its result afresh
 * from this state after each changed signal.
 */
#include "routing/desktop_shortcut_capture.h"

#include <QKeyEvent>
#include <QMetaEnum>

namespace tarlo {

namespace {

const QString kRecordingHint = QStringLiteral("Hold modifiers then press a key (e.g. Ctrl+Shift+F)");

// AltGr and the two Super keys are listed beside the four modifiers in the key table, so pressing
// one only updates the preview.
bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

} // namespace

// Keeps a reference to the notifier, which must outlive this object because the destructor still
// lowers its capture flag.
DesktopShortcutCapture::DesktopShortcutCapture(DesktopShortcutBindingsNotifier& bindings, Platform platform,
                                               QObject* parent)
    : QObject(parent)
    , bindings_(bindings)
    , platform_(platform)
{
    // Signal to signal: an edit, a reset or a finished read in the notifier refreshes the rows
    // without further code here.
    connect(&bindings_, &DesktopShortcutBindingsNotifier::bindingsChanged, this, &DesktopShortcutCapture::changed);
}

DesktopShortcutCapture::~DesktopShortcutCapture()
{
    // Leaving the page drops an unsaved capture and gives the keys back.
    setActive(false);
}

void DesktopShortcutCapture::setActive(bool active)
{
    bindings_.setCaptureActive(active);
}

QString DesktopShortcutCapture::title(DesktopCommandAction action)
{
    switch (action) {
    case DesktopCommandAction::openQuickSearch: return QStringLiteral("Quick Search");
    case DesktopCommandAction::focusSearch: return QStringLiteral("Focus Search");
    case DesktopCommandAction::toggleQueue: return QStringLiteral("Toggle Queue");
    case DesktopCommandAction::goHome: return QStringLiteral("Go to Home");
    case DesktopCommandAction::goLibrary: return QStringLiteral("Go to Library");
    case DesktopCommandAction::goSearch: return QStringLiteral("Go to Search");
    case DesktopCommandAction::goSettings: return QStringLiteral("Go to Settings");
    case DesktopCommandAction::navigateBack: return QStringLiteral("Go Back");
    case DesktopCommandAction::navigateForward: return QStringLiteral("Go Forward");
    case DesktopCommandAction::refreshLibrary: return QStringLiteral("Refresh Library");
    case DesktopCommandAction::forceRescanLibrary: return QStringLiteral("Force Full Rescan");
    case DesktopCommandAction::speedUp: return QStringLiteral("Increase Playback Speed");
    case DesktopCommandAction::speedDown: return QStringLiteral("Decrease Playback Speed");
    case DesktopCommandAction::speedReset: return QStringLiteral("Reset Playback Speed");
    // A command without a title here shows its enumerator name, so one newly made bindable still
    // gets a readable row.
    default: return desktopCommandName(action);
    }
}

QString DesktopShortcutCapture::description(DesktopCommandAction action)
{
    switch (action) {
    case DesktopCommandAction::openQuickSearch: return QStringLiteral("Open the quick-search overlay");
    case DesktopCommandAction::focusSearch: return QStringLiteral("Navigate to search and focus the input");
    case DesktopCommandAction::toggleQueue: return QStringLiteral("Show or hide the playback queue");
    case DesktopCommandAction::goHome: return QStringLiteral("Navigate to the home screen");
    case DesktopCommandAction::goLibrary: return QStringLiteral("Navigate to the library");
    case DesktopCommandAction::goSearch: return QStringLiteral("Navigate to search");
    case DesktopCommandAction::goSettings: return QStringLiteral("Open settings");
    case DesktopCommandAction::navigateBack:
        return QStringLiteral("Return to the previous page; the mouse Back button does the same");
    case DesktopCommandAction::navigateForward:
        return QStringLiteral("Go to the next page after going back; the mouse Forward button does the same");
    case DesktopCommandAction::refreshLibrary: return QStringLiteral("Sync new changes to the library");
    case DesktopCommandAction::forceRescanLibrary: return QStringLiteral("Force a complete rescan of all library files");
    case DesktopCommandAction::speedUp: return QStringLiteral("Speed up playback by 0.10×");
    case DesktopCommandAction::speedDown: return QStringLiteral("Slow down playback by 0.10×");
    case DesktopCommandAction::speedReset: return QStringLiteral("Return playback to 1.00× speed");
    default: return {};
    }
}

// One row for each bindable command, in that list's order. The row being recorded shows the
// session's state; the others show the notifier's current binding.
QList<DesktopShortcutRow> DesktopShortcutCapture::rows() const
{
    QList<DesktopShortcutRow> rows;
    for (DesktopCommandAction action : bindableDesktopCommands()) {
        const bool isRecording = recordingAction_ == action;
        const bool apple = platform_ == Platform::apple;
        QString subtitle = description(action);
        QString binding;
        bool notSet = false;
        // Three displays are possible while recording: a candidate with the save, clear and cancel
        // hint; held modifiers with a trailing plus, such as "Ctrl+Shift+"; or the waiting text.
        // notSet stays false here even after the candidate is cleared, because it describes saved
        // bindings only.
        if (isRecording) {
            if (pending_) {
                subtitle = QStringLiteral("Enter to save · Backspace to clear · Esc to cancel");
                binding = pending_->label(apple);
            } else {
                subtitle = kRecordingHint;
                binding = held_ ? *held_ + QStringLiteral("+") : QStringLiteral("Waiting for new input…");
            }
        } else {
            const std::optional<DesktopShortcutBinding> current = bindings_.bindings().value(action);
            notSet = !current;
            binding = current ? current->label(apple) : QStringLiteral("Not Set");
        }
        rows.append({
            .action = action,
            .name = desktopCommandName(action),
            .key = QStringLiteral("desktopShortcut-") + desktopCommandName(action),
            .title = title(action),
            .subtitle = subtitle,
            .binding = binding,
            .recording = isRecording,
            .notSet = notSet,
        });
    }
    return rows;
}

// Plain text for the fixed keys that matchDesktopCommand tests before the bindings. Nothing ties
// the two together, so a change to those keys has to be repeated here.
QList<DesktopBuiltInShortcut> DesktopShortcutCapture::builtInRows() const
{
    const QString alt = platform_ == Platform::apple ? QStringLiteral("Option") : QStringLiteral("Alt");
    auto row = [](const QString& title, const QString& description, const QString& keys) {
        return DesktopBuiltInShortcut{title, description, keys};
    };
    return {row(QStringLiteral("Play / Pause"), QStringLiteral("Toggle playback"), QStringLiteral("Space")),
            row(QStringLiteral("Previous Track"), QStringLiteral("Skip to previous track"),
                QStringLiteral("← or ") + alt + QStringLiteral("+,")),
            row(QStringLiteral("Next Track"), QStringLiteral("Skip to next track"),
                QStringLiteral("→ or ") + alt + QStringLiteral("+.")),
            row(QStringLiteral("Dismiss Overlay"), QStringLiteral("Close the topmost overlay or dialog"),
                QStringLiteral("Esc"))};
}

// May be called while another row is recording: the unsaved candidate of that row is simply
// replaced.
void DesktopShortcutCapture::startRecording(DesktopCommandAction action)
{
    // Only the bindable commands have a row to record into.
    if (!bindableDesktopCommands().contains(action)) {
        return;
    }
    recordingAction_ = action;
    // The session opens with the current binding as its candidate, so Enter pressed at once saves
    // it unchanged. The modifier preview appears only when there is no candidate, as after
    // Backspace or for an unbound command.
    pending_ = bindings_.bindings().value(action);
    prior_ = pending_;
    held_.reset();
    setActive(true);
    emit changed();
}

// Shared end of saving and cancelling. It leaves pending_ alone, which rows() ignores outside a
// session and startRecording overwrites.
void DesktopShortcutCapture::endRecording()
{
    recordingAction_.reset();
    prior_.reset();
    held_.reset();
    setActive(false);
    emit changed();
}

void DesktopShortcutCapture::cancel()
{
    // Without a session there is nothing to restore, so resetToDefaults() can call this at any
    // time.
    if (!recordingAction_) {
        return;
    }
    // Has to come before endRecording(), which clears prior_.
    pending_ = prior_;
    endRecording();
}

// Rebuilds the preview from the modifiers passed in. With a candidate present the preview becomes
// none, since the row shows the candidate instead. changed is emitted only when the text differs,
// so repeated events with the same modifiers cause no refresh.
void DesktopShortcutCapture::refreshHeld(Qt::KeyboardModifiers modifiers)
{
    std::optional<QString> next;
    if (!pending_) {
        QStringList words;
        if (platform_ == Platform::apple) {
            if (modifiers & Qt::MetaModifier) words << QStringLiteral("Cmd");
        } else {
            if (modifiers & Qt::ControlModifier) words << QStringLiteral("Ctrl");
            if (modifiers & Qt::MetaModifier) words << QStringLiteral("Super");
        }
        if (modifiers & Qt::AltModifier) words << (platform_ == Platform::apple ? QStringLiteral("Option") : QStringLiteral("Alt"));
        if (modifiers & Qt::ShiftModifier) words << QStringLiteral("Shift");
        if (!words.isEmpty()) next = words.join(QLatin1Char('+'));
    }
    if (next != held_) {
        held_ = next;
        emit changed();
    }
}

// Returns true for each event during a session, even one that changes nothing, so the caller can
// keep it from acting elsewhere; outside a session it returns false and touches nothing. The tests
// run in order: auto-repeat, release, the editing keys, modifiers alone, then a possible
// combination.
bool DesktopShortcutCapture::handleKey(int key, int modifiers, bool press, bool autoRepeat)
{
    if (!recordingAction_) {
        return false;
    }
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // Comes before the editing keys, so a held Enter that is still repeating when recording begins
    // cannot save at once.
    if (autoRepeat) {
        return true;
    }
    // Letting go of keys changes the preview only. Once Ctrl+Shift+F has been captured, releasing
    // the three keys leaves the candidate in place.
    if (!press) {
        if (!pending_) {
            refreshHeld(mods);
        }
        return true;
    }
    // These keys are handled whatever modifiers are held, so Escape, Enter, Backspace and Delete
    // cannot become part of a recorded binding: Ctrl+Enter saves the candidate instead of
    // replacing it.
    switch (key) {
    case Qt::Key_Escape:
        cancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Copied because endRecording() empties recordingAction_.
        const DesktopCommandAction action = *recordingAction_;
        // After Backspace the candidate is none, and saving it unbinds the command. Otherwise
        // setBinding also takes the combination away from another command that holds it.
        bindings_.setBinding(action, pending_);
        endRecording();
        return true;
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        pending_.reset();
        refreshHeld(mods);
        // refreshHeld() stays silent when the preview text is unchanged, so the cleared candidate
        // needs a signal of its own.
        emit changed();
        return true;
    default:
        break;
    }
    // Control, Shift, Alt and Meta have ids in the key table. Without this step, holding Shift and
    // then pressing Ctrl would be captured as a finished combination instead of waiting for the
    // main key.
    if (isModifierKey(key)) {
        refreshHeld(mods);
        return true;
    }
    const bool primary = platform_ == Platform::apple ? bool(mods & Qt::MetaModifier) : bool(mods & Qt::ControlModifier);
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const std::optional<qint64> keyId = logical_keys::idForQtKey(key);
    // A combination needs the primary modifier, Alt or Shift, plus a key the table knows. Plain F
    // is consumed but not captured, and an earlier candidate stays as it was. Off Apple systems
    // Super does not count as one of the three, although the preview shows it.
    if ((!primary && !alt && !shift) || !keyId) {
        refreshHeld(mods);
        return true;
    }
    // On Linux, Ctrl+Shift+F gives id 0x66 with primary and shift set and alt clear. It replaces
    // an earlier candidate, so the user can keep trying combinations before pressing Enter.
    pending_ = DesktopShortcutBinding{*keyId, primary, alt, shift};
    held_.reset();
    emit changed();
    return true;
}

bool DesktopShortcutCapture::handleKeyEvent(const QKeyEvent& event)
{
    // Event types other than KeyPress are handled as releases, so they can refresh the preview but
    // cannot capture or save. The modifiers are the ones the event carries.
    return handleKey(event.key(), int(event.modifiers()), event.type() == QEvent::KeyPress, event.isAutoRepeat());
}

// An open recording is dropped rather than saved: cancel() does not call setBinding(), so the
// candidate cannot overwrite the defaults just restored.
void DesktopShortcutCapture::resetToDefaults()
{
    bindings_.resetToDefaults();
    cancel();
    emit changed();
}

} // namespace tarlo
