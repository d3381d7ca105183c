#pragma once

#include "routing/adaptive_context.h"
#include "theme/item_tree_attached.h"

#include <qqml.h>

namespace tarlo {

// The adaptive context as screens read it. Not valid: no scope above, and
// each screen takes its own default. The fields are writable so that a test
// can give one as an object literal.
struct ShellAdaptiveContext {
    Q_GADGET
    QML_VALUE_TYPE(shellAdaptiveContext)
    Q_PROPERTY(bool valid MEMBER valid FINAL)
    Q_PROPERTY(bool isDesktop MEMBER isDesktop FINAL)
    Q_PROPERTY(bool isDesktopInput MEMBER isDesktopInput FINAL)
    Q_PROPERTY(tarlo::DesktopLayoutClass desktopLayoutClass MEMBER desktopLayoutClass FINAL)
    Q_PROPERTY(tarlo::AdaptiveLayoutClass layoutClass MEMBER layoutClass FINAL)
    Q_PROPERTY(tarlo::AdaptiveShellMode shellMode MEMBER shellMode FINAL)
    Q_PROPERTY(bool isPhone MEMBER isPhone FINAL)
    Q_PROPERTY(bool isDesktopWorkspace MEMBER isDesktopWorkspace FINAL)
    Q_PROPERTY(bool usesRail MEMBER usesRail FINAL)
    Q_PROPERTY(bool isCompactWideLandscape MEMBER isCompactWideLandscape FINAL)
    Q_PROPERTY(bool usesSideNavigation MEMBER usesSideNavigation FINAL)
    Q_PROPERTY(bool isShortHeight MEMBER isShortHeight FINAL)

public:
    bool valid = false;
    bool isDesktop = false;
    bool isDesktopInput = false;
    DesktopLayoutClass desktopLayoutClass = DesktopLayoutClass::compactDesktop;
    AdaptiveLayoutClass layoutClass = AdaptiveLayoutClass::phoneCompact;
    AdaptiveShellMode shellMode = AdaptiveShellMode::phoneBottomNav;
    bool isPhone = false;
    bool isDesktopWorkspace = false;
    bool usesRail = false;
    bool isCompactWideLandscape = false;
    bool usesSideNavigation = false;
    bool isShortHeight = false;
    bool operator==(const ShellAdaptiveContext&) const = default;
};

// The input policy as screens read it. Not valid: no scope above, where
// every input is allowed (the defaults). Writable for the same reason.
struct ShellInputPolicy {
    Q_GADGET
    QML_VALUE_TYPE(shellInputPolicy)
    Q_PROPERTY(bool valid MEMBER valid FINAL)
    Q_PROPERTY(bool keyboardTraversal MEMBER keyboardTraversal FINAL)
    Q_PROPERTY(bool escapeHandling MEMBER escapeHandling FINAL)
    Q_PROPERTY(bool pointerInput MEMBER pointerInput FINAL)
    Q_PROPERTY(bool pointerMenus MEMBER pointerMenus FINAL)
    Q_PROPERTY(bool keyboardShortcuts MEMBER keyboardShortcuts FINAL)

public:
    bool valid = false;
    bool keyboardTraversal = true;
    bool escapeHandling = true;
    bool pointerInput = true;
    bool pointerMenus = true;
    bool keyboardShortcuts = true;
    bool operator==(const ShellInputPolicy&) const = default;
};

ShellAdaptiveContext shellAdaptiveContext(const AdaptiveContext& context);
ShellInputPolicy shellInputPolicy(const AdaptiveInputPolicy& policy);

// The scopes the shell puts above its content: the adaptive context, the
// input policy it allows and whether a subtree is shown as desktop
// navigation. A context or policy that is not valid means no scope above.
class ShellScopeAttached : public ItemTreeAttached {
    Q_OBJECT
    Q_PROPERTY(tarlo::ShellAdaptiveContext adaptiveContext READ adaptiveContext WRITE setAdaptiveContext NOTIFY changed)
    Q_PROPERTY(tarlo::ShellInputPolicy inputPolicy READ inputPolicy WRITE setInputPolicy NOTIFY changed)
    // The policy's pointer menus; true without a policy scope.
    Q_PROPERTY(bool usesPointerMenus READ usesPointerMenus NOTIFY changed)
    Q_PROPERTY(bool desktopNavigation READ desktopNavigation WRITE setDesktopNavigation NOTIFY changed)

public:
    explicit ShellScopeAttached(QObject* owner);

    ShellAdaptiveContext adaptiveContext() const { return context_; }
    void setAdaptiveContext(const ShellAdaptiveContext& context);
    ShellInputPolicy inputPolicy() const { return policy_; }
    void setInputPolicy(const ShellInputPolicy& policy);
    bool usesPointerMenus() const { return policy_.pointerMenus; }
    bool desktopNavigation() const { return desktopNavigation_; }
    void setDesktopNavigation(bool on);

signals:
    void changed();

protected:
    ItemTreeAttached* attachedTo(QObject* object) const override;
    void inherit() override;

private:
    void apply(const ShellAdaptiveContext& context, const ShellInputPolicy& policy, bool desktopNavigation);

    ShellAdaptiveContext context_;
    ShellInputPolicy policy_;
    bool desktopNavigation_ = false;
    bool ownContext_ = false;
    bool ownPolicy_ = false;
    bool ownNavigation_ = false;
};

class ShellScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ShellScope is attached")
    QML_ATTACHED(tarlo::ShellScopeAttached)
public:
    static ShellScopeAttached* qmlAttachedProperties(QObject* object) { return new ShellScopeAttached(object); }
};

} // namespace tarlo
