#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/settings_enums.h"

#include <QVariantList>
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

// The colour-style tiles of the themes page and the onboarding look step:
// key, title, description and selected, and, with the tools, the colours
// each style's scheme gives for this tuning, brightness, seed and OLED.
QVariantList colorStylePreviewTiles(const ColorPreviewTools& tools, TarloColorStyle selected, const ColorTuning& tuning,
                                    bool dark, quint32 seed, bool oled);

} // namespace tarlo
