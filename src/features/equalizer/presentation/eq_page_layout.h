#pragma once

#include "features/equalizer/data/eq_controller.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

// The equalizer page's sizes, texts and states as functions of the window,
// the text scale and the controller's state; QML lays them out.

inline constexpr char kEqUnsupportedText[] = "Equalizer is unavailable with this audio engine.";
// The legacy reset notice: the old equalizer's settings were replaced.
inline constexpr char kEqLegacyResetText[] =
    "The experimental equalizer and loudness booster have been replaced. Equalizer starts disabled with a flat "
    "curve; please create or import your new profiles.";
inline constexpr char kEqClippingWarning[] = "Positive gain may clip. Lower preamp or enable automatic headroom.";

QString eqModeLongLabel(EqMode mode);
QString eqModeShortLabel(EqMode mode);

// Wide from 760 at a text scale of at most 1.4.
bool eqPageIsWide(double width, double textScale);
// The "Presets" toggle and its side panel: desktop, a window of 1200 or more, wide.
bool eqPresetsToggleShown(bool desktop, double windowWidth, bool wide);
// Graph and inspector side by side rather than stacked.
bool eqGraphSideBySide(bool wide, double width, double height, double textScale);
// One header row from 600 at a text scale of at most 1.3.
bool eqHeaderInline(double width, double textScale);
// The segmented selector when each mode gets 88 × scale; else a dropdown.
bool eqModeSelectorSegmented(double width, int modes, double textScale);

struct EqStackedLayout {
    double graphHeight = 0;
    bool compact = false;
};
// The stacked graph area without a number entry, W × H at text scale s.
// Where the clamp range is empty (narrow and tall) its lower end wins.
EqStackedLayout eqStackedLayout(double width, double height, double textScale, bool advanced);
// The side column of the side-by-side form.
double eqSideColumnWidth(double width);

// Simple, 10-Band and Advanced; Imported too while it is in use.
QList<EqMode> eqOfferedModes(const EqState& state);

struct EqStatusLine {
    QString text;
    bool error = false;
    // Filled while the engine reports the equalizer on.
    bool dotFilled = false;
};
EqStatusLine eqStatusLine(const EqState& state);

struct EqNotice {
    QString text;
    bool error = false;
    bool retry = false;
};
// The failure with Retry, then the engine's reason while the equalizer is on.
QList<EqNotice> eqNotices(const EqState& state);

struct EqOutputRows {
    Q_GADGET
    Q_PROPERTY(QString preamp MEMBER preamp CONSTANT FINAL)
    Q_PROPERTY(QString attenuation MEMBER attenuation CONSTANT FINAL)
    Q_PROPERTY(QString effective MEMBER effective CONSTANT FINAL)
    Q_PROPERTY(bool clippingWarning MEMBER clippingWarning CONSTANT FINAL)

public:
    QString preamp;
    QString attenuation;
    QString effective;
    bool clippingWarning = false;
};
EqOutputRows eqOutputRows(const EqState& state);

struct EqSourceAttribution {
    QString source;
    std::optional<QString> target;
    std::optional<QString> revision;
    std::optional<QString> url;
};
// The source of the preset the draft came from, when it has one.
std::optional<EqSourceAttribution> eqSourceAttribution(const EqState& state);

// The source line as the Output Settings panel reads it; a part not known is empty.
struct EqSourceAttributionView {
    Q_GADGET
    Q_PROPERTY(bool present MEMBER present CONSTANT FINAL)
    Q_PROPERTY(QString source MEMBER source CONSTANT FINAL)
    Q_PROPERTY(QString target MEMBER target CONSTANT FINAL)
    Q_PROPERTY(QString revision MEMBER revision CONSTANT FINAL)
    Q_PROPERTY(QString url MEMBER url CONSTANT FINAL)

public:
    // The draft came from a preset with a source.
    bool present = false;
    QString source;
    QString target;
    QString revision;
    QString url;
    bool operator==(const EqSourceAttributionView&) const = default;
};

struct EqActionBarState {
    // "Save Changes" for a user preset, "Save as New" otherwise; none when
    // nothing differs from the selected preset.
    std::optional<QString> saveLabel;
    bool saveEnabled = false;
    bool discardShown = false;
};
EqActionBarState eqActionBar(const EqState& state);
// Text buttons from 300 × the text scale (1 to 2).
bool eqActionBarRoomy(double width, double textScale);

} // namespace tarlo
