/*
 * Supplies two capture-free callbacks, one turning a tuning into scheme colours and one measuring
 * chroma in HCT.
 */
#include "theme/theme_preview_tools.h"

#include "theme/color_adjustment.h"
#include "theme/hct.h"

namespace tarlo {

ColorPreviewTools themePreviewTools()
{
    ColorPreviewTools tools;
    tools.scheme = [](const ColorTuning& tuning, bool dark, quint32 seed, TarloColorStyle style, bool oled) {
        const ColorScheme s = buildStyledColorScheme(ColorAdjustment::fromTuning(tuning, dark), dark, seed, style, oled);
        // The values go in by position, so their order must follow the field order of
        // PreviewColors.
        return PreviewColors{s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer, s.surface, s.onSurface,
                             s.onSurfaceVariant, s.surfaceContainerHigh, s.outlineVariant};
    };
    tools.chroma = [](quint32 argb) { return Hct::fromArgb(argb).chroma(); };
    return tools;
}

} // namespace tarlo
