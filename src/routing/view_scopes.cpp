/*
 * Keeps two sets of values per item: own_, what was set on the item itself, with a bit in owned_
 * for each field set, and values_, what readers see. A setter records its value and bit, then
 * inherit() merges own_ with the parent's values_ in resolved() and passes the result to apply().
 * That stores it, signals the differences and calls inherit() on the children, so a change runs
 * down the tree until it meets items it does not alter.
 */
#include "routing/view_scopes.h"

namespace tarlo {

ViewScopeAttached::ViewScopeAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    attach();
}

ItemTreeAttached* ViewScopeAttached::attachedTo(QObject* object) const
{
    return qobject_cast<ViewScopeAttached*>(qmlAttachedPropertiesObject<ViewScope>(object, true));
}

ViewScopeAttached::Values ViewScopeAttached::resolved(const Values& mine) const
{
    auto* above = static_cast<ViewScopeAttached*>(parentAttached());
    const Values inherited = above ? above->values_ : Values{};
    Values out = inherited;
    if (owned_ & ownSections) {
        out.sectionsEnabled = mine.sectionsEnabled;
    }
    if (owned_ & ownFit) {
        out.sectionsFit = mine.sectionsFit;
    }
    // Under an inactive parent, setting true here still yields false; own_ keeps the true, which
    // takes effect once the parent turns active.
    if (owned_ & ownHome) {
        // A hidden subtree stays inactive whatever its descendants say.
        out.homeActive = mine.homeActive && (!above || inherited.homeActive);
    }
    if (owned_ & ownMode) {
        out.trackRowMode = mine.trackRowMode;
    }
    if (owned_ & ownEmphasis) {
        out.emphasized = mine.emphasized;
        // Set even for an emphasis of false, so readers can tell an unemphasised row from no row.
        out.emphasisScoped = true;
    }
    if (owned_ & ownHover) {
        out.hovered = mine.hovered;
    }
    return out;
}

void ViewScopeAttached::inherit()
{
    apply(resolved(own_));
}

void ViewScopeAttached::apply(Values values)
{
    // Children depend on this item only through values_, so an equal result ends the walk here.
    if (values == values_) {
        return;
    }
    const Values old = values_;
    values_ = std::move(values);
    if (old.sectionsEnabled != values_.sectionsEnabled || old.sectionsFit != values_.sectionsFit) {
        emit librarySectionNavigationChanged();
    }
    if (old.homeActive != values_.homeActive) {
        emit homeActiveChanged();
    }
    if (old.trackRowMode != values_.trackRowMode) {
        emit trackRowModeChanged();
    }
    if (old.emphasized != values_.emphasized || old.hovered != values_.hovered
        || old.emphasisScoped != values_.emphasisScoped) {
        emit trackRowEmphasisChanged();
    }
    for (ItemTreeAttached* child : childAttached()) {
        static_cast<ViewScopeAttached*>(child)->inherit();
    }
}

void ViewScopeAttached::setLibrarySectionNavigationEnabled(bool on)
{
    // No code clears the bit: from here on the item ignores its parent's value for this field,
    // even if both are equal.
    owned_ |= ownSections;
    own_.sectionsEnabled = on;
    inherit();
}

void ViewScopeAttached::setLibrarySectionsFit(bool fit)
{
    owned_ |= ownFit;
    own_.sectionsFit = fit;
    inherit();
}

void ViewScopeAttached::setHomeActive(bool active)
{
    owned_ |= ownHome;
    own_.homeActive = active;
    inherit();
}

void ViewScopeAttached::setTrackRowMode(TrackRowMode mode)
{
    owned_ |= ownMode;
    own_.trackRowMode = mode;
    inherit();
}

void ViewScopeAttached::setTrackRowEmphasized(bool on)
{
    owned_ |= ownEmphasis;
    own_.emphasized = on;
    inherit();
}

void ViewScopeAttached::setTrackRowHovered(bool on)
{
    owned_ |= ownHover;
    own_.hovered = on;
    inherit();
}

} // namespace tarlo
