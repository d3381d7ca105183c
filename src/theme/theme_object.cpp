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
    // Transparent when there is none; hasControlEdge tells the two apart.
    colors_.insert(QStringLiteral("controlEdge"), qcolorOf(c.controlEdge.value_or(0x00000000u)));
    colors_.insert(QStringLiteral("border"), qcolorOf(c.borderColor));
    colors_.insert(QStringLiteral("cardColor"), qcolorOf(c.cardColor));
    colors_.insert(QStringLiteral("accent"), qcolorOf(theme_->accents.accent));
    colors_.insert(QStringLiteral("readableAccent"), qcolorOf(theme_->accents.readableAccent));
    colors_.insert(QStringLiteral("readableAccentWash"), qcolorOf(theme_->accents.readableAccentWash));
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

TarloAccentColors accentColorsOf(const QObject* item)
{
    // Made on demand, so an item that never read its theme still finds the nearest one above it.
    auto* attached =
        item ? qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(const_cast<QObject*>(item), true))
             : nullptr;
    return (attached ? attached->data() : ThemeData::fallback())->theme().accents;
}

double ThemeData::controlRadiusFor(double height) const
{
    return theme_->shapes.controlIsStadium() ? height / 2 : theme_->shapes.control;
}

ThemeAttached::ThemeAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    attach();
}

ItemTreeAttached* ThemeAttached::attachedTo(QObject* object) const
{
    return qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(object, true));
}

QList<ThemeAttached*> ThemeAttached::children() const
{
    QList<ThemeAttached*> list;
    for (ItemTreeAttached* child : childAttached()) {
        list.append(static_cast<ThemeAttached*>(child));
    }
    return list;
}

void ThemeAttached::inherit()
{
    ThemeAttached* above = parentTheme();
    if (!explicitData_) {
        applyData(above ? above->data_.data() : nullptr);
    }
    if (!explicitDensity_) {
        applyDensity(above ? above->density_ : int(TarloDensity::comfortable), above && above->keepTitleVersion_);
    }
    if (!explicitMotion_) {
        applyReduceMotion(above && above->reduceMotion_);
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
    applyData(parentTheme() ? parentTheme()->data_.data() : nullptr);
}

void ThemeAttached::applyData(ThemeData* data)
{
    if (data_ == data) {
        return;
    }
    data_ = data;
    emit dataChanged();
    for (ThemeAttached* child : children()) {
        if (!child->explicitData_) {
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
    for (ThemeAttached* child : children()) {
        if (!child->explicitDensity_) {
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
    for (ThemeAttached* child : children()) {
        if (!child->explicitMotion_) {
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
