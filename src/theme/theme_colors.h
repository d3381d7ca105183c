#pragma once

#include "theme/tarlo_theme.h"

#include <QColor>
#include <QObject>
#include <qqml.h>

namespace tarlo {

QColor qcolorOf(Argb color);

// Every colour role of one theme as QML reads it (`Theme.colors.primary`):
// the scheme's roles, then the control colours of the component style and
// the few roles made of the extensions. The roles are fixed, so each is a
// property of its own and the linter checks every read.
class ThemeColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its theme")
#define TARLO_COLOR_PROPERTY(name) Q_PROPERTY(QColor name READ name CONSTANT)
    TARLO_COLOR_ROLES(TARLO_COLOR_PROPERTY)
#undef TARLO_COLOR_PROPERTY
    Q_PROPERTY(QColor pageBackground READ pageBackground CONSTANT)
    Q_PROPERTY(QColor accentFill READ accentFill CONSTANT)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor controlFill READ controlFill CONSTANT)
    Q_PROPERTY(QColor onControlFill READ onControlFill CONSTANT)
    Q_PROPERTY(QColor controlEdge READ controlEdge CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor cardColor READ cardColor CONSTANT)
    Q_PROPERTY(QColor darkBase READ darkBase CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor readableAccent READ readableAccent CONSTANT)
    Q_PROPERTY(QColor readableAccentWash READ readableAccentWash CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor errorSurface READ errorSurface CONSTANT)
    Q_PROPERTY(QColor navigationBar READ navigationBar CONSTANT)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground CONSTANT)
    Q_PROPERTY(QColor sheetBackground READ sheetBackground CONSTANT)
    Q_PROPERTY(QColor tooltip READ tooltip CONSTANT)
    Q_PROPERTY(QColor onTooltip READ onTooltip CONSTANT)

public:
    // The theme outlives its colours: both belong to one ThemeData.
    explicit ThemeColors(const TarloTheme& theme, QObject* parent = nullptr);

#define TARLO_COLOR_GETTER(name)                                                                                       \
    QColor name() const { return qcolorOf(theme_.scheme.name); }
    TARLO_COLOR_ROLES(TARLO_COLOR_GETTER)
#undef TARLO_COLOR_GETTER
    QColor pageBackground() const { return qcolorOf(theme_.components.pageBackground); }
    QColor accentFill() const { return qcolorOf(theme_.components.accentFill); }
    QColor onAccent() const { return qcolorOf(theme_.components.onAccent); }
    QColor controlFill() const { return qcolorOf(theme_.components.controlFill); }
    QColor onControlFill() const { return qcolorOf(theme_.components.onControlFill); }
    // Transparent when there is none; ThemeData::hasControlEdge tells the two apart.
    QColor controlEdge() const { return qcolorOf(theme_.components.controlEdge.value_or(0x00000000u)); }
    QColor border() const { return qcolorOf(theme_.components.borderColor); }
    QColor cardColor() const { return qcolorOf(theme_.components.cardColor); }
    // The colour style's dark base: artwork scrims are made of it.
    QColor darkBase() const { return qcolorOf(theme_.styleData.darkBase()); }
    QColor accent() const { return qcolorOf(theme_.accents.accent); }
    QColor readableAccent() const { return qcolorOf(theme_.accents.readableAccent); }
    QColor readableAccentWash() const { return qcolorOf(theme_.accents.readableAccentWash); }
    QColor success() const { return qcolorOf(theme_.tokens.success); }
    QColor errorSurface() const { return qcolorOf(theme_.tokens.errorSurface); }
    QColor navigationBar() const;
    QColor dialogBackground() const;
    QColor sheetBackground() const;
    QColor tooltip() const;
    QColor onTooltip() const;

private:
    const TarloTheme& theme_;
};

} // namespace tarlo
