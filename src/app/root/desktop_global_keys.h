#pragma once

#include "app/root/root_activation_shortcuts.h"
#include "common/required_hook.h"
#include "common_widgets/keyboard_dispatcher.h"
#include "routing/adaptive_context.h"
#include "routing/desktop_shortcut_bindings.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace tarlo {

class DesktopCommandRunner;

// The shell's key filter: one event filter on the window, ahead of the
// focused item, that offers every key event to the window's key handlers.
// The first is the shell's global handler, which turns key-downs into
// desktop commands; list screens add their type-to-filter handlers after it.
// A key any handler takes goes no further; keys the focused control needs
// are declined.
class DesktopGlobalKeys : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QQuickWindow* window = nullptr;
        DesktopCommandRunner* runner = nullptr;
        const DesktopShortcutBindingsNotifier* bindings = nullptr;
        // The policy of the shell's last build.
        RequiredHook<AdaptiveInputPolicy()> policy;
        // The shell's root focus node: focus there is no focused control.
        RequiredHook<QQuickItem*()> rootNode;
        RequiredHook<bool()> typeFilterActive;
        // The desktop quick search is open: list screens leave typing alone.
        RequiredHook<bool()> quickSearchOpen;
        // A modal popup is open over the pages: they leave typing alone too.
        RequiredHook<bool()> modalPopupOpen;
    };

    explicit DesktopGlobalKeys(Inputs inputs, QObject* parent = nullptr);
    ~DesktopGlobalKeys() override;

    // At every build: the shell's handler is registered while either key
    // flag of the policy is on. The other handlers stay either way.
    void update(const AdaptiveInputPolicy& policy);
    bool registered() const { return registered_; }
    void setRegistered(bool on);

    // The decision of the shell's handler for one key event.
    bool handleKey(const QKeyEvent& event);

    // Where list screens register their key handlers.
    KeyboardDispatcher& dispatcher() { return dispatcher_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A click gives a single control (a button, a tile, a slider) no
    // keyboard focus: the press took it from the focused control first
    // (PointerFocusRelease), and the control the click focused lets it go
    // to its scope, so the bare keys stay the shell's unless the keyboard
    // itself moved to a control.
    void pointerReleased();
    void settleFocusAfterPress();
    // A control on a page that is not shown (a branch left, a page under
    // another) owns no key: the focus goes to the shell's root first.
    void releaseHiddenFocus();
    // Not a focus scope and not a text field.
    bool singleControl(QQuickItem* item) const;
    bool focusInTextInput() const;
    bool focusedControlOwnsBareKeys() const;
    // Keyboard focus is in a menu, dialog or other popup.
    bool focusInPopup() const;

    Inputs inputs_;
    QPointer<QQuickWindow> window_;
    QuickShortcutViewTree tree_;
    KeyboardDispatcher dispatcher_;
    int shellHandler_ = 0;
    bool registered_ = false;
};

} // namespace tarlo
