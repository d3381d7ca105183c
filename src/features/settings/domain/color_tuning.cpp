/*
 * Holds the colour adjustments as small integers forced into range on construction, so
 * out-of-range settings are pulled to the nearest bound instead of being refused.
 */
#include "features/settings/domain/color_tuning.h"

#include "features/settings/domain/app_settings.h"
#include "utils/value_hash.h"

#include <algorithm>

namespace tarlo {

namespace {
int clampTo(qint64 value, int low, int high)
{
    // Clamping happens in 64 bits before narrowing. With a range of 0 to 5, 4294967296 becomes 5,
    // where narrowing first would give 0.
    return static_cast<int>(std::clamp<qint64>(value, low, high));
}
} // namespace

ColorTuning::ColorTuning(qint64 vividness, qint64 lightDepth, qint64 darkDepth, qint64 lightTint, qint64 darkTint,
                         TarloControlColor controls)
    : vividness_(clampTo(vividness, -5, 5))
    , lightDepth_(clampTo(lightDepth, -5, 5))
    , darkDepth_(clampTo(darkDepth, -5, 5))
    , lightTint_(clampTo(lightTint, 0, 5))
    , darkTint_(clampTo(darkTint, 0, 5))
    , controls_(controls)
{
}

ColorTuning ColorTuning::fromSettings(const AppSettingsModel& settings)
{
    // The five numbers share one type, so swapping two of them would still compile; keep the
    // constructor's order.
    return ColorTuning(settings.colorVividness(), settings.surfaceDepthLight(), settings.surfaceDepthDark(),
                       settings.surfaceTintLight(), settings.surfaceTintDark(),
                       parseTarloControlColor(settings.controlColor()));
}

std::size_t ColorTuning::hash() const
{
    return combinedHash(vividness_, lightDepth_, darkDepth_, lightTint_, darkTint_, controls_);
}

} // namespace tarlo
