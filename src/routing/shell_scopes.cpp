#include "routing/shell_scopes.h"

#include <QMetaEnum>

namespace tarlo {
namespace {

template <typename E>
QString nameOf(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

} // namespace

QVariantMap adaptiveContextMap(const AdaptiveContext& c)
{
    return {{QStringLiteral("isDesktop"), c.isDesktop},
            {QStringLiteral("isDesktopInput"), c.isDesktopInput},
            {QStringLiteral("desktopLayoutClass"), nameOf(c.desktopLayoutClass)},
            {QStringLiteral("layoutClass"), nameOf(c.layoutClass)},
            {QStringLiteral("shellMode"), nameOf(c.shellMode)},
            {QStringLiteral("isPhone"), c.isPhone},
            {QStringLiteral("isDesktopWorkspace"), c.isDesktopWorkspace},
            {QStringLiteral("usesRail"), c.usesRail},
            {QStringLiteral("isCompactWideLandscape"), c.isCompactWideLandscape},
            {QStringLiteral("usesSideNavigation"), c.usesSideNavigation},
            {QStringLiteral("isShortHeight"), c.isShortHeight}};
}

QVariantMap adaptiveInputPolicyMap(const AdaptiveInputPolicy& p)
{
    return {{QStringLiteral("keyboardTraversal"), p.keyboardNavigation},
            {QStringLiteral("escapeHandling"), p.escapeDismisses},
            {QStringLiteral("pointerInput"), p.usesHoverActions},
            {QStringLiteral("pointerMenus"), p.usesPointerMenus},
            {QStringLiteral("keyboardShortcuts"), p.keyboardShortcuts}};
}

ShellScopeAttached::ShellScopeAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    attach();
}

ItemTreeAttached* ShellScopeAttached::attachedTo(QObject* object) const
{
    return qobject_cast<ShellScopeAttached*>(qmlAttachedPropertiesObject<ShellScope>(object, true));
}

void ShellScopeAttached::inherit()
{
    auto* above = static_cast<ShellScopeAttached*>(parentAttached());
    apply(ownContext_ || !above ? context_ : above->context_, ownPolicy_ || !above ? policy_ : above->policy_,
          ownNavigation_ || !above ? desktopNavigation_ : above->desktopNavigation_);
}

void ShellScopeAttached::setAdaptiveContext(const QVariantMap& context)
{
    ownContext_ = true;
    apply(context, policy_, desktopNavigation_);
}

void ShellScopeAttached::setInputPolicy(const QVariantMap& policy)
{
    ownPolicy_ = true;
    apply(context_, policy, desktopNavigation_);
}

void ShellScopeAttached::setDesktopNavigation(bool on)
{
    ownNavigation_ = true;
    apply(context_, policy_, on);
}

void ShellScopeAttached::apply(const QVariantMap& context, const QVariantMap& policy, bool desktopNavigation)
{
    if (context == context_ && policy == policy_ && desktopNavigation == desktopNavigation_) {
        return;
    }
    context_ = context;
    policy_ = policy;
    desktopNavigation_ = desktopNavigation;
    emit changed();
    for (ItemTreeAttached* child : childAttached()) {
        static_cast<ShellScopeAttached*>(child)->inherit();
    }
}

} // namespace tarlo
