/*
 * Computes the page's layout decisions and display texts from sizes, text scale and EqState. The
 * size functions are pure arithmetic with fixed thresholds, and larger text moves the page towards
 * stacked and compact forms. The state functions read a snapshot and return small value structs,
 * so they must be called again after the state changes. Nothing here is stored or written back.
 */
#include "features/equalizer/presentation/eq_page_layout.h"

#include "features/equalizer/presentation/eq_number_labels.h"

#include <algorithm>

namespace tarlo {

QString eqModeLongLabel(EqMode mode)
{
    switch (mode) {
    case EqMode::simple:
        return QStringLiteral("Simple · 5 Bands");
    case EqMode::tenBand:
        return QStringLiteral("10 Bands");
    case EqMode::advanced:
        return QStringLiteral("Advanced");
    case EqMode::importedFixed:
        return QStringLiteral("Imported Fixed Bands");
    }
    return {};
}

QString eqModeShortLabel(EqMode mode)
{
    switch (mode) {
    case EqMode::simple:
        return QStringLiteral("Simple");
    case EqMode::tenBand:
        return QStringLiteral("10-Band");
    case EqMode::advanced:
        return QStringLiteral("Advanced");
    case EqMode::importedFixed:
        return QStringLiteral("Imported");
    }
    return {};
}

bool eqPageIsWide(double width, double textScale) { return width >= 760 && textScale <= 1.4; }

bool eqPresetsToggleShown(bool desktop, double windowWidth, bool wide) { return desktop && windowWidth >= 1200 && wide; }

bool eqGraphSideBySide(bool wide, double width, double height, double textScale)
{
    // A page that is not wide still goes side by side from 840, or from 640 if it is low enough:
    // 700 × 500 passes because 500 is below 525, while 700 × 600 is stacked.
    return wide || (width >= 640 && textScale <= 1.4 && (width >= 840 || height < 0.75 * width));
}

bool eqHeaderInline(double width, double textScale) { return width >= 600 && textScale <= 1.3; }

// Three modes need 264 at scale 1, four need 352.
bool eqModeSelectorSegmented(double width, int modes, double textScale) { return width >= modes * 88 * textScale; }

EqStackedLayout eqStackedLayout(double width, double height, double textScale, bool advanced)
{
    const double s = std::clamp(textScale, 1.0, 2.0);
    const bool tight = s > 1.4 || height < 400;
    double candidate = 0;
    if (tight) {
        candidate = std::min(0.42 * height, 200.0);
    } else {
        // k is the height kept from the graph at scale 1. It grows half as fast as the text: at
        // scale 1.4 it is multiplied by 1.2, so 184 becomes 220.8.
        const double k = advanced ? 236 : 184;
        const double lo = std::min(height / 2, 220.0);
        const double hi = std::min(0.75 * width, 560.0);
        // std::clamp needs lo <= hi; a narrow, tall area gives the lower end.
        candidate = std::max(lo, std::min(height - k * (1 + (s - 1) / 2), hi));
    }
    // At least 96 × s stays free below any candidate, and the graph never gets a negative height:
    // a height of 80 gives 0.
    const double graph = std::max(0.0, std::min(candidate, height - 96 * s));
    return {graph, tight || graph < 200};
}

// The share of 0.34 applies between widths of about 882 and 1059; a width of 1000 gives 340.
double eqSideColumnWidth(double width) { return std::clamp(0.34 * width, 300.0, 360.0); }

QList<EqMode> eqOfferedModes(const EqState& state)
{
    QList<EqMode> modes{EqMode::simple, EqMode::tenBand, EqMode::advanced};
    // Imported bands are offered when active or when the workspace still holds a curve for them,
    // so the user can switch back.
    if (state.configuration.mode == EqMode::importedFixed || state.currentWorkspace().curveFor(EqMode::importedFixed)) {
        modes << EqMode::importedFixed;
    }
    return modes;
}

EqStatusLine eqStatusLine(const EqState& state)
{
    EqStatusLine line;
    line.text = state.applicationStatus();
    // The dot follows the applied configuration, not the draft, and stays empty when there is no
    // application.
    line.dotFilled = state.application && state.application->configuration.enabled;
    if (state.hasDrafts(state.workspaceKey())) {
        line.text += QStringLiteral(" · ");
        // The order matters: a persisted draft reads as saved even while work is pending, and
        // failure is shown only when neither holds.
        if (state.draftPersisted) {
            line.text += QStringLiteral("Draft saved on this device");
        } else if (state.pending) {
            line.text += QStringLiteral("Saving draft…");
        } else {
            line.text += QStringLiteral("Draft could not be saved");
            line.error = true;
        }
    }
    return line;
}

QList<EqNotice> eqNotices(const EqState& state)
{
    QList<EqNotice> notices;
    if (state.failure) {
        notices << EqNotice{*state.failure, true, true};
    }
    // The reason depends on the draft's switch, and unlike a failure it offers no retry.
    if (state.application && state.application->reason && state.configuration.enabled) {
        notices << EqNotice{*state.application->reason, false, false};
    }
    return notices;
}

EqOutputRows eqOutputRows(const EqState& state)
{
    const double preamp = state.configuration.preampDb;
    const double attenuation = state.application ? state.application->headroomDb : 0;
    const auto dB = [](double value) { return formatSignedEqNumber(value) + QStringLiteral(" dB"); };
    // Attenuation is added, so a preamp of 3 and a headroom of -5 give "-2 dB". Each row is
    // rounded on its own: -1.004 twice reads "-1 dB", "-1 dB" and "-2.01 dB".
    return {dB(preamp), dB(attenuation), dB(preamp + attenuation), !state.configuration.autoHeadroom};
}

// None without an origin preset, when that preset no longer exists, or when it has no source.
std::optional<EqSourceAttribution> eqSourceAttribution(const EqState& state)
{
    if (!state.originPresetId) {
        return std::nullopt;
    }
    const std::optional<EqPreset> preset = state.presetById(*state.originPresetId);
    if (!preset || !preset->source) {
        return std::nullopt;
    }
    const EqSource& source = *preset->source;
    return EqSourceAttribution{source.measurementSource.value_or(QStringLiteral("AutoEQ")), source.target,
                               source.revision, source.url};
}

EqActionBarState eqActionBar(const EqState& state)
{
    EqActionBarState bar;
    bar.discardShown = state.hasDrafts(state.workspaceKey()) && !state.pending;
    if (state.isModified()) {
        // A selected id whose preset is not found counts as no selection, so the label is "Save as
        // New", as for a built-in preset.
        const std::optional<EqPreset> selected =
            state.selectedPresetId ? state.presetById(*state.selectedPresetId) : std::nullopt;
        bar.saveLabel = selected && !selected->builtIn ? QStringLiteral("Save Changes") : QStringLiteral("Save as New");
        bar.saveEnabled = !state.pending;
    }
    return bar;
}

// Scales above 2 count as 2, so 600 is enough at any scale.
bool eqActionBarRoomy(double width, double textScale) { return width >= 300 * std::clamp(textScale, 1.0, 2.0); }

} // namespace tarlo
