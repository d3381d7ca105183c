/*
 * Turns an equalizer configuration and the selected band into the texts and flags of the value
 * tiles, and holds the width rules and the logarithmic Q scale of the inspector. The functions
 * keep no state: results depend on the arguments alone, so a caller asks again after a change. The
 * spoken label carries the fixed mark at every width, while the visible line adds it only where
 * there is room.
 */
#include "features/equalizer/presentation/eq_band_inspector.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

EqParameterTile eqParameterTile(EqParameter parameter, const EqConfiguration& configuration, std::optional<int> band)
{
    const EqParameterInfo info = eqParameterInfo(parameter);
    EqParameterTile tile;
    tile.key = info.key;
    tile.title = info.title;
    double value = configuration.preampDb;
    // The preamp belongs to the whole configuration, so its tile needs no band.
    if (parameter == EqParameter::preamp) {
        tile.tappable = true;
    } else if (band && *band >= 0 && *band < configuration.filters.size()) {
        const EqFilter& filter = configuration.filters[*band];
        const bool advanced = configuration.mode == EqMode::advanced;
        switch (parameter) {
        case EqParameter::frequency:
            value = filter.frequencyHz;
            tile.tappable = advanced;
            tile.fixed = !advanced;
            break;
        // Gain does not depend on the mode; only a filter type without gain blocks the entry.
        case EqParameter::gain:
            value = filter.gainDb;
            tile.tappable = eqFilterHasGain(filter.type);
            tile.notApplicable = !tile.tappable;
            break;
        case EqParameter::q:
            value = filter.q;
            tile.tappable = advanced;
            tile.fixed = !advanced;
            break;
        case EqParameter::preamp:
            break;
        }
    }
    if (tile.notApplicable) {
        tile.valueText = QStringLiteral("Not Applicable");
    } else {
        tile.valueText = eqParameterValueText(parameter, value);
        if (!info.unit.isEmpty()) {
            tile.valueText += QLatin1Char(' ') + info.unit;
        }
    }
    tile.accessibleLabel = tile.valueText + (tile.fixed ? QStringLiteral(" · Fixed") : QString());
    tile.hint = tile.tappable ? QStringLiteral("Tap to enter an exact value")
                : tile.fixed  ? QStringLiteral("Fixed in this mode. Use Edit in Advanced to change it.")
                              : QString();
    return tile;
}

QString eqTileValueLine(const EqParameterTile& tile, double width, double textScale)
{
    if (tile.fixed && width >= 124 * textScale) {
        return tile.valueText + QStringLiteral(" · Fixed");
    }
    return tile.valueText;
}

bool eqTilesInRow(double width, double textScale)
{
    // At scale 1 the row needs a width of about 296, since (296 − 16) × 0.3 = 84; at scale 2 it
    // needs 576, and larger scales count as 2.
    return (width - 16) * 0.3 >= 84 * std::clamp(textScale, 1.0, 2.0);
}

bool eqBandStripWraps(bool wide, int bands, double height) { return wide && bands <= 16 && height >= 420; }

// 200 is the ratio 20 / 0.1, so the middle of the slider is Q 0.1 × √200, about 1.414. A Q outside
// the range rests at the nearer end.
double eqQSliderPosition(double q) { return std::clamp(std::log(q / 0.1) / std::log(200.0), 0.0, 1.0); }

double eqQForSliderPosition(double position) { return 0.1 * std::pow(200.0, std::clamp(position, 0.0, 1.0)); }

QString eqQSliderValueLabel(double q) { return QStringLiteral("Q ") + formatEqNumber(q, 3); }

QString eqQSliderAccessibleValue(double position)
{
    return QStringLiteral("Bandwidth, Q ") + formatEqNumber(eqQForSliderPosition(position), 3);
}

QString eqNumberEditorLabel(EqParameter parameter, std::optional<int> bandNumber)
{
    const QString title = eqParameterInfo(parameter).title;
    if (parameter == EqParameter::preamp || !bandNumber) {
        return title;
    }
    return eqBandNumberText(*bandNumber) + QStringLiteral(" · ") + title;
}

} // namespace tarlo
