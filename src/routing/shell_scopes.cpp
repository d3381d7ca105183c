/*
 * Turns the adaptive context and input policy into QML values and hands them down the item tree. A
 * setter marks its part as the item's own and goes through apply(), which stores, signals and has
 * each attached child inherit. Children do the same in turn, so one change reaches the whole
 * subtree.
 */
#include "routing/shell_scopes.h"

namespace tarlo {

ShellAdaptiveContext shellAdaptiveContext(const AdaptiveContext& c)
{
    return {.valid = true,
            .isDesktop = c.isDesktop,
            .isDesktopInput = c.isDesktopInput,
            .desktopLayoutClass = c.desktopLayoutClass,
            .layoutClass = c.layoutClass,
            .shellMode = c.shellMode,
            .isPhone = c.isPhone,
            .isDesktopWorkspace = c.isDesktopWorkspace,
            .usesRail = c.usesRail,
            .isCompactWideLandscape = c.isCompactWideLandscape,
            .usesSideNavigation = c.usesSideNavigation,
            .isShortHeight = c.isShortHeight};
}

ShellInputPolicy shellInputPolicy(const AdaptiveInputPolicy& p)
{
    return {.valid = true,
            .keyboardTraversal = p.keyboardNavigation,
            .escapeHandling = p.escapeDismisses,
            .pointerInput = p.usesHoverActions,
            .pointerMenus = p.usesPointerMenus,
            .keyboardShortcuts = p.keyboardShortcuts};
}

ShellScopeAttached::ShellScopeAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    // Called from this constructor because virtual calls made in the base constructor would not
    // reach the overrides of this class.
    attach();
}

ItemTreeAttached* ShellScopeAttached::attachedTo(QObject* object) const
{
    return qobject_cast<ShellScopeAttached*>(qmlAttachedPropertiesObject<ShellScope>(object, true));
}

void ShellScopeAttached::inherit()
{
    auto* above = static_cast<ShellScopeAttached*>(parentAttached());
    // Each part is settled separately: an item that set only its policy still takes context and
    // navigation from above. With no scope above, the current values stay.
    apply(ownContext_ || !above ? context_ : above->context_, ownPolicy_ || !above ? policy_ : above->policy_,
          ownNavigation_ || !above ? desktopNavigation_ : above->desktopNavigation_);
}

void ShellScopeAttached::setAdaptiveContext(const ShellAdaptiveContext& context)
{
    ownContext_ = true;
    apply(context, policy_, desktopNavigation_);
}

void ShellScopeAttached::setInputPolicy(const ShellInputPolicy& policy)
{
    ownPolicy_ = true;
    apply(context_, policy, desktopNavigation_);
}

void ShellScopeAttached::setDesktopNavigation(bool on)
{
    ownNavigation_ = true;
    apply(context_, policy_, on);
}

void ShellScopeAttached::apply(const ShellAdaptiveContext& context, const ShellInputPolicy& policy, bool desktopNavigation)
{
    // Ends the walk down the tree too: a child whose values come out the same does not visit its
    // own children.
    if (context == context_ && policy == policy_ && desktopNavigation == desktopNavigation_) {
        return;
    }
    // Stored before the children are visited, since their inherit() reads these fields.
    context_ = context;
    policy_ = policy;
    desktopNavigation_ = desktopNavigation;
    emit changed();
    for (ItemTreeAttached* child : childAttached()) {
        static_cast<ShellScopeAttached*>(child)->inherit();
    }
}

} // namespace tarlo
