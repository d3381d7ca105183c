#include "theme/theme_object.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace tarlo {

QColor qcolorOf(Argb color)
{
    return QColor::fromRgba(color);
}

ThemeData::ThemeData(std::shared_ptr<const TarloTheme> theme, QObject* parent)
    : QObject(parent)
    , theme_(std::move(theme))
{
    for (std::size_t i = 0; i < kColorRoleCount; ++i) {
        colors_.insert(QString::fromLatin1(kColorRoleNames[i]), qcolorOf(colorRole(theme_->scheme, i)));
    }
    const TarloComponentStyle& c = theme_->components;
    colors_.insert(QStringLiteral("pageBackground"), qcolorOf(c.pageBackground));
    colors_.insert(QStringLiteral("accentFill"), qcolorOf(c.accentFill));
    colors_.insert(QStringLiteral("onAccent"), qcolorOf(c.onAccent));
    colors_.insert(QStringLiteral("controlFill"), qcolorOf(c.controlFill));
    colors_.insert(QStringLiteral("onControlFill"), qcolorOf(c.onControlFill));
    colors_.insert(QStringLiteral("border"), qcolorOf(c.borderColor));
    colors_.insert(QStringLiteral("cardColor"), qcolorOf(c.cardColor));
    colors_.insert(QStringLiteral("accent"), qcolorOf(theme_->accents.accent));
    colors_.insert(QStringLiteral("readableAccent"), qcolorOf(theme_->accents.readableAccent));
    colors_.insert(QStringLiteral("success"), qcolorOf(theme_->tokens.success));
    colors_.insert(QStringLiteral("errorSurface"), qcolorOf(theme_->tokens.errorSurface));
    colors_.insert(QStringLiteral("navigationBar"),
                   qcolorOf(c.navigationBarBackground.value_or(theme_->scheme.surfaceContainer)));
    colors_.insert(QStringLiteral("dialogBackground"),
                   qcolorOf(c.dialogBackground.value_or(theme_->scheme.surfaceContainerHigh)));
}

ThemeData* ThemeData::fallback()
{
    // Views outside any themed item still get colours: the light theme of a white seed.
    static ThemeData* const data = new ThemeData(std::make_shared<const TarloTheme>(buildLightTheme(argb::kWhite)));
    return data;
}

double ThemeData::controlRadiusFor(double height) const
{
    return theme_->shapes.controlIsStadium() ? height / 2 : theme_->shapes.control;
}

ThemeAttached::ThemeAttached(QObject* owner)
    : QObject(owner)
    , item_(qobject_cast<QQuickItem*>(owner))
    , window_(qobject_cast<QQuickWindow*>(owner))
{
    if (item_) {
        connect(item_, &QQuickItem::parentChanged, this, &ThemeAttached::findParent);
        connect(item_, &QQuickItem::windowChanged, this, &ThemeAttached::findParent);
    }
    findParent();
}

ThemeAttached::~ThemeAttached()
{
    for (const QPointer<ThemeAttached>& child : std::as_const(children_)) {
        if (child) {
            child->parent_ = nullptr;
        }
    }
    if (parent_) {
        parent_->children_.removeAll(QPointer<ThemeAttached>(this));
    }
}

void ThemeAttached::findParent()
{
    // The attached object of the parent item is made on demand, so the chain
    // from any themed item up to the window is unbroken and a value set at
    // any level reaches everything below it.
    ThemeAttached* found = nullptr;
    if (item_) {
        if (QQuickItem* above = item_->parentItem()) {
            found = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(above, true));
        } else if (QQuickWindow* window = item_->window(); window && window->contentItem() == item_) {
            found = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(window, true));
        } else {
            // A popup's item has no parent item while closed: it follows the
            // item that declared the popup.
            for (QObject* owner = item_->parent(); owner; owner = owner->parent()) {
                if (qobject_cast<QQuickItem*>(owner) || qobject_cast<QQuickWindow*>(owner)) {
                    found = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(owner, true));
                    break;
                }
            }
        }
    }
    setParentTheme(found);
}

void ThemeAttached::setParentTheme(ThemeAttached* parent)
{
    if (parent == this || parent_ == parent) {
        return;
    }
    if (parent_) {
        parent_->children_.removeAll(QPointer<ThemeAttached>(this));
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.append(QPointer<ThemeAttached>(this));
    }
    inherit();
}

void ThemeAttached::inherit()
{
    if (!explicitData_) {
        applyData(parent_ ? parent_->data_.data() : nullptr);
    }
    if (!explicitDensity_) {
        applyDensity(parent_ ? parent_->density_ : int(TarloDensity::comfortable),
                     parent_ ? parent_->keepTitleVersion_ : false);
    }
    if (!explicitMotion_) {
        applyReduceMotion(parent_ && parent_->reduceMotion_);
    }
}

void ThemeAttached::setData(ThemeData* data)
{
    explicitData_ = true;
    applyData(data);
}

void ThemeAttached::resetData()
{
    explicitData_ = false;
    applyData(parent_ ? parent_->data_.data() : nullptr);
}

void ThemeAttached::applyData(ThemeData* data)
{
    if (data_ == data) {
        return;
    }
    data_ = data;
    emit dataChanged();
    const auto children = children_;
    for (const QPointer<ThemeAttached>& child : children) {
        if (child && !child->explicitData_) {
            child->applyData(data);
        }
    }
}

void ThemeAttached::setDensity(int density)
{
    explicitDensity_ = true;
    applyDensity(density, keepTitleVersion_);
}

void ThemeAttached::setKeepTitleVersionVisible(bool keep)
{
    explicitDensity_ = true;
    applyDensity(density_, keep);
}

void ThemeAttached::applyDensity(int density, bool keep)
{
    if (density_ == density && keepTitleVersion_ == keep) {
        return;
    }
    density_ = density;
    keepTitleVersion_ = keep;
    emit densityChanged();
    const auto children = children_;
    for (const QPointer<ThemeAttached>& child : children) {
        if (child && !child->explicitDensity_) {
            child->applyDensity(density, keep);
        }
    }
}

void ThemeAttached::setReduceMotion(bool reduce)
{
    explicitMotion_ = true;
    applyReduceMotion(reduce);
}

void ThemeAttached::applyReduceMotion(bool reduce)
{
    if (reduceMotion_ == reduce) {
        return;
    }
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
    const auto children = children_;
    for (const QPointer<ThemeAttached>& child : children) {
        if (child && !child->explicitMotion_) {
            child->applyReduceMotion(reduce);
        }
    }
}

void registerThemeTypes()
{
    qmlRegisterUncreatableType<Theme>("Tarlo", 1, 0, "Theme", QStringLiteral("Theme is an attached object"));
    qmlRegisterUncreatableType<ThemeData>("Tarlo", 1, 0, "ThemeData", QStringLiteral("Made by the root view"));
}

} // namespace tarlo
