/*
 * Builds one tile per known colour style and, when the tools are complete, fills it with colours
 * from that style's generated scheme.
 */
#include "features/settings/presentation/color_preview_tools.h"

#include "features/settings/presentation/appearance_option_texts.h"

#include <QColor>

namespace tarlo {

QList<ColorStylePreviewTile> colorStylePreviewTiles(const ColorPreviewTools& tools, TarloColorStyle selected,
                                                    const ColorTuning& tuning, bool dark, quint32 seed, bool oled)
{
    QList<ColorStylePreviewTile> list;
    for (const ColorStyleInfo& info : colorStyleInfos()) {
        ColorStylePreviewTile tile{.style = info.style,
                                   .key = info.key,
                                   .title = info.title,
                                   .description = info.description,
                                   .selected = info.style == selected};
        // True only when both hooks are set, although just `scheme` is called here. Otherwise
        // `painted` stays false and the colours stay invalid.
        if (tools) {
            const PreviewColors c = tools.scheme(tuning, dark, seed, info.style, oled);
            tile.painted = true;
            // `fromRgba` keeps the alpha byte, so the generator has to supply opaque values such
            // as 0xFF202020; 0x00202020 would be fully transparent.
            tile.surface = QColor::fromRgba(c.surface);
            tile.onSurface = QColor::fromRgba(c.onSurface);
            tile.onSurfaceVariant = QColor::fromRgba(c.onSurfaceVariant);
            tile.primary = QColor::fromRgba(c.primary);
            tile.onPrimary = QColor::fromRgba(c.onPrimary);
            tile.card = QColor::fromRgba(c.surfaceContainerHigh);
            tile.play = QColor::fromRgba(c.primaryContainer);
            tile.onPlay = QColor::fromRgba(c.onPrimaryContainer);
        }
        list.append(tile);
    }
    return list;
}

} // namespace tarlo
