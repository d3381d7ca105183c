#pragma once

#include "routing/desktop_shortcut_bindings.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QKeyEvent;

namespace tarlo {

// The keyboard shortcuts page: the fourteen bindable commands with their
// bindings, recording a new combination from the keyboard, clearing and
// resetting. It sits beside the bindings it edits (the shell's layer).
// While it records, the window's key filter stands aside.
class DesktopShortcutCapture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a screen")
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QVariantList builtInRows READ builtInRows CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)

public:
    enum class Platform { other, apple };

    explicit DesktopShortcutCapture(DesktopShortcutBindingsNotifier& bindings, Platform platform = Platform::other,
                                    QObject* parent = nullptr);
    ~DesktopShortcutCapture() override;

    // {action, key ("desktopShortcut-<name>"), title, description, subtitle, binding, recording,
    // notSet (no stored binding, shown muted)}.
    QVariantList rows() const;
    // {title, description, keys}.
    QVariantList builtInRows() const;
    bool recording() const { return recordingAction_.has_value(); }
    std::optional<DesktopCommandAction> recordingAction() const { return recordingAction_; }
    std::optional<QString> heldModifiers() const { return held_; }

    Q_INVOKABLE void startRecording(const QString& actionName);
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
