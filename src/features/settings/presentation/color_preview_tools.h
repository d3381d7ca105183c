#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/settings_enums.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace tarlo {

// The few roles of a styled colour scheme that previews paint with.
struct PreviewColors {
    quint32 primary = 0;
    quint32 onPrimary = 0;
    quint32 primaryContainer = 0;
    quint32 onPrimaryContainer = 0;
    quint32 surface = 0;
    quint32 onSurface = 0;
    quint32 onSurfaceVariant = 0;
    quint32 surfaceContainerHigh = 0;
    quint32 outlineVariant = 0;
    bool operator==(const PreviewColors&) const = default;
};

// The theme's scheme generator and colour model, handed down from the layer
// that owns them: `scheme` builds the styled scheme a tuning gives for one
// brightness (the pair of that brightness is used), `chroma` is a colour's
// chroma in the generator's model.
struct ColorPreviewTools {
    std::function<PreviewColors(const ColorTuning& tuning, bool dark, quint32 seed, TarloColorStyle style, bool oled)>
        scheme;
    std::function<double(quint32 argb)> chroma;
    explicit operator bool() const { return bool(scheme) && bool(chroma); }
};

// One colour-style tile: the style, its word, its texts and whether it is
// chosen, and, once painted, the colours of the style's scheme.
struct ColorStylePreviewTile {
    Q_GADGET
    // Writable fields, so a test can give tiles as object literals.
    Q_PROPERTY(tarlo::SettingsEnums::TarloColorStyle style MEMBER style FINAL)
    Q_PROPERTY(QString key MEMBER key FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString description MEMBER description FINAL)
    Q_PROPERTY(bool selected MEMBER selected FINAL)
    // Without the tools the view paints the tile in the theme's colours.
    Q_PROPERTY(bool painted MEMBER painted FINAL)
    Q_PROPERTY(QColor surface MEMBER surface FINAL)
    Q_PROPERTY(QColor onSurface MEMBER onSurface FINAL)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant FINAL)
    Q_PROPERTY(QColor primary MEMBER primary FINAL)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary FINAL)
    Q_PROPERTY(QColor card MEMBER card FINAL)
    Q_PROPERTY(QColor play MEMBER play FINAL)
    Q_PROPERTY(QColor onPlay MEMBER onPlay FINAL)

public:
    TarloColorStyle style = TarloColorStyle::neutral;
    QString key;
    QString title;
    QString description;
    bool selected = false;
    bool painted = false;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor primary;
    QColor onPrimary;
    QColor card;
    QColor play;
    QColor onPlay;
    bool operator==(const ColorStylePreviewTile&) const = default;
};

// The colour-style tiles of the themes page and the onboarding look step,
// painted with the colours each style's scheme gives for this tuning,
// brightness, seed and OLED when there are tools.
QList<ColorStylePreviewTile> colorStylePreviewTiles(const ColorPreviewTools& tools, TarloColorStyle selected, const ColorTuning& tuning,
                                                    bool dark, quint32 seed, bool oled);

} // namespace tarlo
