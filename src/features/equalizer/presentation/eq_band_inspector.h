#pragma once

#include "features/equalizer/domain/eq_configuration.h"
#include "features/equalizer/presentation/eq_number_labels.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

inline constexpr char kEqInspectorNote[] =
    "Drag a band on the graph, or tap a value to enter it exactly. The graph is a calculated filter response, not a "
    "measurement of your headphones.";
inline constexpr char kEqNoBandText[] = "Add a band to start shaping your sound.";
inline constexpr char kEqNumberEditorNote[] = "Live preview. Choose Done to keep this value or Cancel to restore it.";

// One value tile of the band inspector.
struct EqParameterTile {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString valueText MEMBER valueText CONSTANT FINAL)
    Q_PROPERTY(bool tappable MEMBER tappable CONSTANT FINAL)
    Q_PROPERTY(bool fixed MEMBER fixed CONSTANT FINAL)
    Q_PROPERTY(bool notApplicable MEMBER notApplicable CONSTANT FINAL)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT FINAL)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel CONSTANT FINAL)

public:
    QString key;
    QString title;
    // The value with its unit ("1000 Hz", "+3 dB", "0.707"), or "Not Applicable".
    QString valueText;
    bool tappable = false;
    bool fixed = false;
    bool notApplicable = false;
    // "Tap to enter an exact value", the fixed hint, or empty.
    QString hint;
    // The value, its unit and " · Fixed" whenever fixed.
    QString accessibleLabel;
    bool operator==(const EqParameterTile&) const = default;
};

// The tile of one parameter: frequency and Q open an entry only in Advanced
// (else fixed), gain only for the types that have one.
EqParameterTile eqParameterTile(EqParameter parameter, const EqConfiguration& configuration, std::optional<int> band);
// The visible value line: " · Fixed" only when the tile is at least 124 × scale wide.
QString eqTileValueLine(const EqParameterTile& tile, double width, double textScale);
// Frequency, gain and Q in one row when (W − 16) × 0.3 ≥ 84 × scale (1 to 2).
bool eqTilesInRow(double width, double textScale);
// Chips wrap in a wide side column of at most 16 bands and 420 of height.
bool eqBandStripWraps(bool wide, int bands, double height);

// The bandwidth slider: 0 is Q 0.1, 1 is Q 20, on a log scale.
double eqQSliderPosition(double q);
double eqQForSliderPosition(double position);
// "Q 0.707".
QString eqQSliderValueLabel(double q);
// "Bandwidth, Q 0.707".
QString eqQSliderAccessibleValue(double position);

// The entry field's label: "Band 2 · Frequency", or "Preamp".
QString eqNumberEditorLabel(EqParameter parameter, std::optional<int> bandNumber);

} // namespace tarlo
