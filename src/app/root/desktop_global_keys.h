#pragma once

#include "app/root/root_activation_shortcuts.h"
#include "routing/adaptive_context.h"
#include "routing/desktop_shortcut_bindings.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace tarlo {

class DesktopCommandRunner;

// The shell's global key handler: one event filter on the window, ahead of
// the focused item, that turns key-downs into desktop commands. A taken key
// goes no further; keys the focused control needs are declined.
class DesktopGlobalKeys : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QQuickWindow* window = nullptr;
        DesktopCommandRunner* runner = nullptr;
        const DesktopShortcutBindingsNotifier* bindings = nullptr;
        // The policy of the shell's last build.
        std::function<AdaptiveInputPolicy()> policy;
        // The shell's root focus node: focus there is no focused control.
        std::function<QQuickItem*()> rootNode;
        std::function<bool()> typeFilterActive;
    };

    explicit DesktopGlobalKeys(Inputs inputs, QObject* parent = nullptr);
    ~DesktopGlobalKeys() override;

    // At every build: registered while either key flag of the policy is on.
    void update(const AdaptiveInputPolicy& policy);
    bool registered() const { return registered_; }
    void setRegistered(bool on);

    // The decision for one key event, for the filter and its tests.
    bool handleKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool focusInTextInput() const;
    bool focusedControlOwnsBareKeys() const;

    Inputs inputs_;
    QPointer<QQuickWindow> window_;
    QuickShortcutViewTree tree_;
    bool registered_ = false;
};

} // namespace tarlo
