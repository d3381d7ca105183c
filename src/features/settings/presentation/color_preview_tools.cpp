#include "features/settings/presentation/color_preview_tools.h"

#include "features/settings/presentation/appearance_option_texts.h"

#include <QColor>
#include <QVariantMap>

namespace tarlo {

QVariantList colorStylePreviewTiles(const ColorPreviewTools& tools, TarloColorStyle selected, const ColorTuning& tuning,
                                    bool dark, quint32 seed, bool oled)
{
    QVariantList list;
    for (const ColorStyleInfo& info : colorStyleInfos()) {
        QVariantMap tile{{QStringLiteral("style"), static_cast<int>(info.style)},
                         {QStringLiteral("key"), info.key},
                         {QStringLiteral("title"), info.title},
                         {QStringLiteral("description"), info.description},
                         {QStringLiteral("selected"), info.style == selected}};
        if (tools) {
            const PreviewColors c = tools.scheme(tuning, dark, seed, info.style, oled);
            const auto colour = [](quint32 argb) { return QVariant(QColor::fromRgba(argb)); };
            tile.insert(QStringLiteral("surface"), colour(c.surface));
            tile.insert(QStringLiteral("onSurface"), colour(c.onSurface));
            tile.insert(QStringLiteral("onSurfaceVariant"), colour(c.onSurfaceVariant));
            tile.insert(QStringLiteral("primary"), colour(c.primary));
            tile.insert(QStringLiteral("onPrimary"), colour(c.onPrimary));
            tile.insert(QStringLiteral("card"), colour(c.surfaceContainerHigh));
            tile.insert(QStringLiteral("play"), colour(c.primaryContainer));
            tile.insert(QStringLiteral("onPlay"), colour(c.onPrimaryContainer));
        }
        list.append(tile);
    }
    return list;
}

} // namespace tarlo
