#pragma once

#include "common/ordered_json.h"
#include "common/serial_lane.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QKeyEvent;

namespace tarlo {

class SecureCredentialStore;

namespace DesktopCommandEnums {
Q_NAMESPACE
enum class DesktopCommandAction {
    focusSearch,
    openQuickSearch,
    toggleQueue,
    toggleNowPlaying,
    goHome,
    goLibrary,
    goSearch,
    goSettings,
    playPause,
    nextTrack,
    previousTrack,
    refreshLibrary,
    forceRescanLibrary,
    speedUp,
    speedDown,
    speedReset,
    navigateBack,
    navigateForward
};
Q_ENUM_NS(DesktopCommandAction)
} // namespace DesktopCommandEnums

using DesktopCommandEnums::DesktopCommandAction;

QString desktopCommandName(DesktopCommandAction action);
// The fourteen commands a user can bind, in matching and storage order.
const QList<DesktopCommandAction>& bindableDesktopCommands();
bool isFocusSensitiveCommand(DesktopCommandAction action);
bool isRefusedInMiniPlayer(DesktopCommandAction action);

// The one table between Qt's keys and the stored logical key ids: printable
// keys by the code point of the unshifted character (letters in lower case),
// named keys from 0x100000000, modifiers from 0x200000000.
namespace logical_keys {
inline constexpr qint64 kSpace = 0x20;
inline constexpr qint64 kComma = 0x2c;
inline constexpr qint64 kPeriod = 0x2e;
inline constexpr qint64 kEscape = 0x10000001bLL;
inline constexpr qint64 kArrowLeft = 0x100000302LL;
inline constexpr qint64 kArrowRight = 0x100000303LL;
std::optional<qint64> idForQtKey(int qtKey);
std::optional<int> qtKeyForId(qint64 id);
bool isKnownId(qint64 id);
// "." for Period, "ARROW LEFT" for Arrow Left; none for unknown ids.
std::optional<QString> displayLabel(qint64 id);
} // namespace logical_keys

struct DesktopShortcutBinding {
    qint64 keyId = 0;
    bool primaryModifier = false; // Control (Command on Apple systems)
    bool alt = false;
    bool shift = false;

    bool operator==(const DesktopShortcutBinding&) const = default;
    // None unless an object whose "keyId" is an integer naming a known key.
    static std::optional<DesktopShortcutBinding> fromJson(const OrderedJson& value);
    OrderedJson toJson() const;
    // "Ctrl+Shift+R", "Alt+ARROW LEFT", "Ctrl+." on Linux; "Cmd" and
    // "Option" on Apple systems.
    QString label(bool apple = false) const;
};

// Every bindable command, bound or not (none).
using DesktopShortcutBindings = QMap<DesktopCommandAction, std::optional<DesktopShortcutBinding>>;

const DesktopShortcutBindings& defaultDesktopShortcutBindings();
bool desktopShortcutBindingsEqual(const DesktopShortcutBindings& a, const DesktopShortcutBindings& b);
// None while the map equals the defaults.
std::optional<QString> encodeDesktopShortcutBindings(const DesktopShortcutBindings& bindings);
// Starts from the defaults; unreadable texts give the defaults.
DesktopShortcutBindings parseStoredBindings(const std::optional<QString>& text);

// A key-down as the global key handler sees it: the logical key and which
// modifiers are held down as it runs (not the ones the event carries: a
// synthesised or re-sent event may carry others).
struct KeyPress {
    qint64 keyId = 0;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    bool autoRepeat = false;

    // None for keys the table does not know.
    static std::optional<KeyPress> fromEvent(const QKeyEvent& event, Qt::KeyboardModifiers held);
    bool bare() const { return !control && !alt && !shift && !meta; }
};

// Control is the primary modifier here; the other of Control and Meta is not looked at.
bool bindingMatches(const DesktopShortcutBinding& binding, const KeyPress& press);
// Fixed keys first (Escape, Space, arrows, Alt+Period, Alt+Comma), then the bindings in order.
std::optional<DesktopCommandAction> matchDesktopCommand(const KeyPress& press, bool escapeDismisses,
                                                        bool keyboardShortcuts, const DesktopShortcutBindings& bindings);

inline const QString kShortcutBindingsStorageKey = QStringLiteral("tarlo.desktop.shortcut_bindings.v1");

// The stored bindings text in the secure storage, with a stand-in for the
// rest of the run when the storage fails. One per process.
class ShortcutBindingsStorage {
public:
    explicit ShortcutBindingsStorage(SecureCredentialStore& storage);

    struct ReadResult {
        std::optional<QString> text; // the stored text, else the session fallback
        bool failed = false;         // the storage could not be read
    };

    QCoro::Task<std::optional<QString>> read();
    // As read(), telling a failed read from an absent entry.
    QCoro::Task<ReadResult> readChecked();
    QCoro::Task<void> write(std::optional<QString> text);
    // The session fallback alone, for a text that must not reach the storage yet.
    void keepForSession(std::optional<QString> text) { sessionFallback_ = std::move(text); }
    void reportWriteFailure(const QString& reason);
    const std::optional<QString>& sessionFallback() const { return sessionFallback_; }

private:
    SecureCredentialStore& storage_;
    std::optional<QString> sessionFallback_;
    bool readFailureReported_ = false;
    bool writeFailureReported_ = false;
};

// The current bindings: the defaults at once, then the stored ones merged in
// once; edits made while the read runs win over the stored document.
class DesktopShortcutBindingsNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopShortcutBindingsNotifier(ShortcutBindingsStorage& storage, QObject* parent = nullptr);

    const DesktopShortcutBindings& bindings() const { return bindings_; }
    bool hydrated() const { return hydrated_; }
    // The first call starts the read; later calls do nothing.
    void ensureHydrationStarted();
    QCoro::Task<void> hydrateStoredBindings();
    void setBinding(DesktopCommandAction action, std::optional<DesktopShortcutBinding> binding);
    void resetToDefaults();
    // Ends once every write started so far has ended.
    QCoro::Task<void> writesSettled();
    // A settings page records a new combination: the window's key filter
    // stands aside so the keys reach the page, not the commands.
    void setCaptureActive(bool active) { captureActive_ = active; }
    bool captureActive() const { return captureActive_; }

signals:
    void bindingsChanged();

private:
    void publish(DesktopShortcutBindings bindings);
    void persist();
    void touch(DesktopCommandAction action);
    // The stored map with the edits made while it was unknown laid over it.
    DesktopShortcutBindings mergeEdits(DesktopShortcutBindings stored) const;
    static QCoro::Task<void> writeInTurn(QPointer<DesktopShortcutBindingsNotifier> self,
                                         ShortcutBindingsStorage* storage);

    ShortcutBindingsStorage& storage_;
    DesktopShortcutBindings bindings_;
    bool hydrationStarted_ = false;
    bool hydrated_ = false;
    // The read failed (a locked keyring, a time-out): the stored entry is
    // unknown, so it is read again before the first write rather than
    // overwritten with the defaults plus one edit.
    bool storedUnread_ = false;
    QList<DesktopCommandAction> touchedBeforeHydration_;
    bool captureActive_ = false;
    // Writes run one after another in the order of the edits.
    SerialLane writes_;
};

} // namespace tarlo
