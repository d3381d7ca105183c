#pragma once

#include "routing/adaptive_context.h"
#include "theme/item_tree_attached.h"

#include <QVariantMap>
#include <qqml.h>

namespace tarlo {

QVariantMap adaptiveContextMap(const AdaptiveContext& context);
QVariantMap adaptiveInputPolicyMap(const AdaptiveInputPolicy& policy);

// The scopes the shell puts above its content: the adaptive context, the
// input policy it allows and whether a subtree is shown as desktop
// navigation. Empty maps mean no scope above.
class ShellScopeAttached : public ItemTreeAttached {
    Q_OBJECT
    Q_PROPERTY(QVariantMap adaptiveContext READ adaptiveContext WRITE setAdaptiveContext NOTIFY changed)
    Q_PROPERTY(QVariantMap inputPolicy READ inputPolicy WRITE setInputPolicy NOTIFY changed)
    // The policy's pointer menus; true without a policy scope.
    Q_PROPERTY(bool usesPointerMenus READ usesPointerMenus NOTIFY changed)
    Q_PROPERTY(bool desktopNavigation READ desktopNavigation WRITE setDesktopNavigation NOTIFY changed)

public:
    explicit ShellScopeAttached(QObject* owner);

    QVariantMap adaptiveContext() const { return context_; }
    void setAdaptiveContext(const QVariantMap& context);
    QVariantMap inputPolicy() const { return policy_; }
    void setInputPolicy(const QVariantMap& policy);
    bool usesPointerMenus() const { return policy_.value(QStringLiteral("pointerMenus"), true).toBool(); }
    bool desktopNavigation() const { return desktopNavigation_; }
    void setDesktopNavigation(bool on);

signals:
    void changed();

protected:
    ItemTreeAttached* attachedTo(QObject* object) const override;
    void inherit() override;

private:
    void apply(const QVariantMap& context, const QVariantMap& policy, bool desktopNavigation);

    QVariantMap context_;
    QVariantMap policy_;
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
