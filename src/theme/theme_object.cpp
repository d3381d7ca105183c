#include "theme/theme_object.h"

#include "theme/icon_set.h"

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
    // Filled in one insert: the map rebuilds its meta-object on every new
    // key, which one at a time costs some milliseconds per theme at start-up.
    QVariantHash values;
    values.reserve(qsizetype(kColorRoleCount) + 16);
    for (std::size_t i = 0; i < kColorRoleCount; ++i) {
        values.insert(QString::fromLatin1(kColorRoleNames[i]), qcolorOf(colorRole(theme_->scheme, i)));
    }
    const TarloComponentStyle& c = theme_->components;
    values.insert(QStringLiteral("pageBackground"), qcolorOf(c.pageBackground));
    values.insert(QStringLiteral("accentFill"), qcolorOf(c.accentFill));
    values.insert(QStringLiteral("onAccent"), qcolorOf(c.onAccent));
    values.insert(QStringLiteral("controlFill"), qcolorOf(c.controlFill));
    values.insert(QStringLiteral("onControlFill"), qcolorOf(c.onControlFill));
    // Transparent when there is none; hasControlEdge tells the two apart.
    values.insert(QStringLiteral("controlEdge"), qcolorOf(c.controlEdge.value_or(0x00000000u)));
    values.insert(QStringLiteral("border"), qcolorOf(c.borderColor));
    values.insert(QStringLiteral("cardColor"), qcolorOf(c.cardColor));
    // The colour style's dark base: artwork scrims are made of it.
    values.insert(QStringLiteral("darkBase"), qcolorOf(theme_->styleData.darkBase()));
    values.insert(QStringLiteral("accent"), qcolorOf(theme_->accents.accent));
    values.insert(QStringLiteral("readableAccent"), qcolorOf(theme_->accents.readableAccent));
    values.insert(QStringLiteral("readableAccentWash"), qcolorOf(theme_->accents.readableAccentWash));
    values.insert(QStringLiteral("success"), qcolorOf(theme_->tokens.success));
    values.insert(QStringLiteral("errorSurface"), qcolorOf(theme_->tokens.errorSurface));
    values.insert(QStringLiteral("navigationBar"),
                  qcolorOf(c.navigationBarBackground.value_or(theme_->scheme.surfaceContainer)));
    values.insert(QStringLiteral("dialogBackground"),
                  qcolorOf(c.dialogBackground.value_or(theme_->scheme.surfaceContainerHigh)));
    // Tooltips: the inverse surface on light themes; on dark ones a raised
    // dark surface, since a light bubble over a dark page glares.
    const ColorScheme& scheme = theme_->scheme;
    values.insert(QStringLiteral("tooltip"),
                  qcolorOf(scheme.dark ? scheme.surfaceContainerHighest : scheme.inverseSurface));
    values.insert(QStringLiteral("onTooltip"), qcolorOf(scheme.dark ? scheme.onSurface : scheme.onInverseSurface));
    colors_.insert(values);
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
        applyDensity(above ? above->density_ : int(TarloDensity::comfortable), above ? above->keepTitleVersion_ : true);
    }
    if (!explicitMotion_) {
        applyReduceMotion(above && above->reduceMotion_);
    }
    if (!explicitTextScale_) {
        applyTextScale(above ? above->textScale_ : 1.0);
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

void ThemeAttached::setTextScale(double scale)
{
    explicitTextScale_ = true;
    applyTextScale(scale > 0 ? scale : 1.0);
}

void ThemeAttached::applyTextScale(double scale)
{
    if (textScale_ == scale) {
        return;
    }
    textScale_ = scale;
    emit textScaleChanged();
    for (ThemeAttached* child : children()) {
        if (!child->explicitTextScale_) {
            child->applyTextScale(scale);
        }
    }
}

} // namespace tarlo
