#pragma once

#include "routing/desktop_shortcut_bindings.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QKeyEvent;

namespace tarlo {

// One bindable command's row: its key ("desktopShortcut-<name>"), texts,
// binding, whether it records and whether it has no stored binding (shown
// muted); name is the command's word, for its icon.
struct DesktopShortcutRow {
    Q_GADGET
    QML_VALUE_TYPE(desktopShortcutRow)
    Q_PROPERTY(tarlo::DesktopCommandEnums::DesktopCommandAction action MEMBER action CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString binding MEMBER binding CONSTANT FINAL)
    Q_PROPERTY(bool recording MEMBER recording CONSTANT FINAL)
    Q_PROPERTY(bool notSet MEMBER notSet CONSTANT FINAL)

public:
    DesktopCommandAction action{};
    QString name;
    QString key;
    QString title;
    QString subtitle;
    QString binding;
    bool recording = false;
    bool notSet = false;
    bool operator==(const DesktopShortcutRow&) const = default;
};

// A shortcut that cannot be changed.
struct DesktopBuiltInShortcut {
    Q_GADGET
    QML_VALUE_TYPE(desktopBuiltInShortcut)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString description MEMBER description CONSTANT FINAL)
    Q_PROPERTY(QString keys MEMBER keys CONSTANT FINAL)

public:
    QString title;
    QString description;
    QString keys;
    bool operator==(const DesktopBuiltInShortcut&) const = default;
};

// The keyboard shortcuts page: the fourteen bindable commands with their
// bindings, recording a new combination from the keyboard, clearing and
// resetting. It sits beside the bindings it edits (the shell's layer).
// While it records, the window's key filter stands aside.
class DesktopShortcutCapture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a screen")
    Q_PROPERTY(QList<tarlo::DesktopShortcutRow> rows READ rows NOTIFY changed)
    Q_PROPERTY(QList<tarlo::DesktopBuiltInShortcut> builtInRows READ builtInRows CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)

public:
    enum class Platform { other, apple };

    explicit DesktopShortcutCapture(DesktopShortcutBindingsNotifier& bindings, Platform platform = Platform::other,
                                    QObject* parent = nullptr);
    ~DesktopShortcutCapture() override;

    QList<DesktopShortcutRow> rows() const;
    QList<DesktopBuiltInShortcut> builtInRows() const;
    bool recording() const { return recordingAction_.has_value(); }
    std::optional<DesktopCommandAction> recordingAction() const { return recordingAction_; }
    std::optional<QString> heldModifiers() const { return held_; }

    Q_INVOKABLE void startRecording(tarlo::DesktopCommandEnums::DesktopCommandAction action);
    // A key event as Qt gives it; true when consumed.
    bool handleKeyEvent(const QKeyEvent& event);
    // The same from QML's key events.
    Q_INVOKABLE bool handleKey(int key, int modifiers, bool press, bool autoRepeat);
    Q_INVOKABLE void resetToDefaults();

    static QString title(DesktopCommandAction action);
    static QString description(DesktopCommandAction action);

signals:
    void changed();

private:
    void cancel();
    void endRecording();
    void refreshHeld(Qt::KeyboardModifiers modifiers);
    void setActive(bool active);

    DesktopShortcutBindingsNotifier& bindings_;
    Platform platform_;
    std::optional<DesktopCommandAction> recordingAction_;
    std::optional<DesktopShortcutBinding> pending_;
    std::optional<DesktopShortcutBinding> prior_;
    std::optional<QString> held_;
};

} // namespace tarlo
