/*
 * Resolves an inset and a heading style separately for each item: its own value if set, else the
 * parent's, else the default. One field holds either the own or the inherited value, and ownInset_
 * and ownStyle_ tell which. Both setters and inherit() end in apply(), which stores, signals and
 * then makes the children resolve again.
 */
#include "theme/appearance_layout.h"

namespace tarlo {

AppearanceLayoutAttached::AppearanceLayoutAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    attach();
}

ItemTreeAttached* AppearanceLayoutAttached::attachedTo(QObject* object) const
{
    return qobject_cast<AppearanceLayoutAttached*>(qmlAttachedPropertiesObject<AppearanceLayout>(object, true));
}

void AppearanceLayoutAttached::inherit()
{
    auto* above = static_cast<AppearanceLayoutAttached*>(parentAttached());
    const double inset = ownInset_ ? inset_ : above ? above->inset_ : kDefaultInset;
    const QVariant style = ownStyle_ ? headingStyle_ : above ? above->headingStyle_ : QVariant();
    apply(inset, style);
}

void AppearanceLayoutAttached::setHorizontalInset(double inset)
{
    ownInset_ = true;
    // Needs no look at the parent, since an own value wins; the style is passed back as it stands,
    // so only the inset can change.
    apply(inset, headingStyle_);
}

void AppearanceLayoutAttached::setHeadingStyle(const QVariant& style)
{
    ownStyle_ = true;
    apply(inset_, style);
}

void AppearanceLayoutAttached::apply(double inset, const QVariant& style)
{
    // A non-number never equals itself, so it always counts as a change.
    const bool insetChanged = !(inset == inset_);
    const bool styleChanged = style != headingStyle_;
    inset_ = inset;
    headingStyle_ = style;
    if (insetChanged) {
        emit horizontalInsetChanged();
    }
    if (styleChanged) {
        emit headingStyleChanged();
    }
    if (insetChanged || styleChanged) {
        for (ItemTreeAttached* child : childAttached()) {
            static_cast<AppearanceLayoutAttached*>(child)->inherit();
        }
    }
}

} // namespace tarlo
