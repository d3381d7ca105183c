#include "features/settings/presentation/color_tuning_panel.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace tarlo {

QString signedStep(int n)
{
    if (n == 0) {
        return QStringLiteral("0");
    }
    return (n < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) + QString::number(std::abs(n));
}

QString colorTuningSummary(const ColorTuning& tuning, bool dark)
{
    if (tuning == ColorTuning()) {
        return QStringLiteral("Default");
    }
    const int depth = dark ? tuning.darkDepth() : tuning.lightDepth();
    const int tint = dark ? tuning.darkTint() : tuning.lightTint();
    const int otherDepth = dark ? tuning.lightDepth() : tuning.darkDepth();
    const int otherTint = dark ? tuning.lightTint() : tuning.darkTint();
    const QString other = dark ? QStringLiteral("Light") : QStringLiteral("Dark");
    QStringList parts;
    if (tuning.vividness() != 0) {
        parts << QStringLiteral("Intensity ") + signedStep(tuning.vividness());
    }
    if (depth != 0) {
        parts << QStringLiteral("Brightness ") + signedStep(-depth);
    }
    if (tint != 0) {
        parts << QStringLiteral("Tint ") + QString::number(tint);
    }
    if (tuning.vividness() == 0 && depth == 0 && tint == 0) {
        if (otherDepth != 0) {
            parts << other + QStringLiteral(" Brightness ") + signedStep(-otherDepth);
        }
        if (otherTint != 0) {
            parts << other + QStringLiteral(" Tint ") + QString::number(otherTint);
        }
    }
    if (tuning.controls() == TarloControlColor::white) {
        parts << QStringLiteral("White controls");
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

namespace {

using TuningRow = ColorTuningPanelModel::TuningRow;

struct Stepper {
    TuningRow row;
    int delta;
    const char* tooltip;
};

// In the order of the steppers_ members.
constexpr Stepper kSteppers[] = {
    {TuningRow::color, -1, "Make colors more muted"},      {TuningRow::color, 1, "Make colors more vivid"},
    {TuningRow::brightness, -1, "Make backgrounds deeper"}, {TuningRow::brightness, 1, "Make backgrounds lighter"},
    {TuningRow::tint, -1, "Use less tint"},                 {TuningRow::tint, 1, "Use more tint"},
};

} // namespace

ColorTuningPanelModel::ColorTuningPanelModel(ColorTuning tuning, ColorTuningBasis basis, Callbacks callbacks,
                                             bool looksHint, QObject* parent)
    : QObject(parent)
    , outside_(tuning)
    , shown_(tuning)
    , basis_(basis)
    , callbacks_(std::move(callbacks))
    , looksHint_(looksHint)
    , darkMode_(basis.dark)
{
    for (std::size_t i = 0; i < steppers_.size(); ++i) {
        const TuningRow row = kSteppers[i].row;
        const int delta = kSteppers[i].delta;
        RulerStepButton::Actions actions;
        actions.onStep = [this, row, delta] { return stepOnly(row, delta); };
        actions.onEnd = [this] { endChange(); };
        steppers_[i] = std::make_unique<RulerStepButton>(std::move(actions));
    }
    connect(this, &ColorTuningPanelModel::changed, this, &ColorTuningPanelModel::updateSteppers);
    updateSteppers();
}

void ColorTuningPanelModel::updateSteppers()
{
    for (std::size_t i = 0; i < steppers_.size(); ++i) {
        steppers_[i]->update(canStep(kSteppers[i].row, kSteppers[i].delta),
                             QLatin1String(kSteppers[i].tooltip));
    }
}

ColorTuningPanelModel::~ColorTuningPanelModel()
{
    if (previewPending_ && callbacks_.onPreviewEnd) {
        // After the event that closed the panel has been handled.
        QTimer::singleShot(0, [end = callbacks_.onPreviewEnd] { end(); });
    }
}

void ColorTuningPanelModel::tuningChanged(const ColorTuning& tuning)
{
    outside_ = tuning;
    if (!previewPending_ && !(tuning == shown_)) {
        shown_ = tuning;
    }
    emit changed();
}

void ColorTuningPanelModel::basisChanged(const ColorTuningBasis& basis)
{
    basis_ = basis;
    emit changed();
}

void ColorTuningPanelModel::setPreviewTools(ColorPreviewTools tools)
{
    tools_ = std::move(tools);
    colorBand_ = {};
    brightnessBand_ = {};
    tintBand_ = {};
    emit changed();
}

QList<QColor> ColorTuningPanelModel::colorsOf(const QList<quint32>& colours)
{
    QList<QColor> list;
    list.reserve(colours.size());
    for (quint32 colour : colours) {
        list.append(QColor::fromRgba(colour));
    }
    return list;
}

namespace {

ColorTuning tuningWith(const ColorTuning& t, std::optional<int> vividness, bool dark, std::optional<int> depth,
                       std::optional<int> tint)
{
    int lightDepth = t.lightDepth();
    int darkDepth = t.darkDepth();
    int lightTint = t.lightTint();
    int darkTint = t.darkTint();
    if (depth) {
        (dark ? darkDepth : lightDepth) = *depth;
    }
    if (tint) {
        (dark ? darkTint : lightTint) = *tint;
    }
    return ColorTuning(vividness.value_or(t.vividness()), lightDepth, darkDepth, lightTint, darkTint, t.controls());
}

} // namespace

void ColorTuningPanelModel::fill(BandCache& cache, const RulerBandKey& key, int minimum,
                                 const std::function<ColorTuning(int)>& tuningAt,
                                 const std::function<std::pair<quint32, quint32>(const PreviewColors&)>& pick) const
{
    if (!tools_) {
        cache = {};
        return;
    }
    if (cache.key == key) {
        return;
    }
    RulerBand band;
    for (int step = minimum; step <= 5; ++step) {
        const PreviewColors colours = tools_.scheme(tuningAt(step), key.dark, key.seed, key.style, key.oled);
        const auto [fillColour, tick] = pick(colours);
        band.fills.append(fillColour);
        band.ticks.append(tick);
    }
    cache.key = key;
    cache.band = std::move(band);
}

const RulerBand& ColorTuningPanelModel::colorBand() const
{
    // Vividness per step, with the appearance shown now.
    const bool dark = basis_.dark;
    const RulerBandKey key{basis_.seed, basis_.style, dark, basis_.oledNow,
                           dark ? shown_.darkDepth() : shown_.lightDepth(),
                           dark ? shown_.darkTint() : shown_.lightTint(), shown_.controls()};
    const ColorTuning shown = shown_;
    fill(
        colorBand_, key, -5,
        [shown](int step) { return tuningWith(shown, step, false, std::nullopt, std::nullopt); },
        [](const PreviewColors& c) { return std::make_pair(c.primary, c.onPrimary); });
    return colorBand_.band;
}

const RulerBand& ColorTuningPanelModel::brightnessBand() const
{
    const bool dark = darkMode_;
    const bool oled = dark && basis_.oledInDark;
    const RulerBandKey key{basis_.seed, basis_.style, dark, oled, shown_.vividness(),
                           dark ? shown_.darkTint() : shown_.lightTint(), shown_.controls()};
    const ColorTuning shown = shown_;
    fill(
        brightnessBand_, key, -5,
        [shown, dark](int step) { return tuningWith(shown, std::nullopt, dark, -step, std::nullopt); },
        [oled](const PreviewColors& c) {
            // OLED's pure black surface would hide the band.
            return std::make_pair(oled ? c.surfaceContainerHigh : c.surface, c.onSurfaceVariant);
        });
    return brightnessBand_.band;
}

const RulerBand& ColorTuningPanelModel::tintBand() const
{
    const bool dark = darkMode_;
    const bool oled = dark && basis_.oledInDark;
    const RulerBandKey key{basis_.seed, basis_.style, dark, oled, shown_.vividness(),
                           dark ? shown_.darkDepth() : shown_.lightDepth(), shown_.controls()};
    const ColorTuning shown = shown_;
    fill(
        tintBand_, key, 0, [shown, dark](int step) { return tuningWith(shown, std::nullopt, dark, std::nullopt, step); },
        [oled](const PreviewColors& c) {
            return std::make_pair(oled ? c.surfaceContainerHigh : c.surface, c.onSurfaceVariant);
        });
    return tintBand_.band;
}

QColor ColorTuningPanelModel::colorSwatch() const
{
    const RulerBand& band = colorBand();
    const int at = shown_.vividness() + 5;
    if (at < 0 || at >= band.fills.size()) {
        return {};
    }
    return QColor::fromRgba(band.fills.at(at));
}

QString ColorTuningPanelModel::intensityHint() const
{
    const RulerBand& band = colorBand();
    if (!tools_ || band.fills.size() != 11) {
        return {};
    }
    if (tools_.chroma(band.fills.last()) >= tools_.chroma(band.fills.first()) + 11) {
        return {};
    }
    return tools_.chroma(basis_.seed) >= 8 ? QStringLiteral("This style is already close to its most colorful here.")
                                           : QStringLiteral("Pick an accent color to see Intensity.");
}

QString ColorTuningPanelModel::subtitle() const
{
    return colorTuningSummary(outside_, basis_.dark);
}

void ColorTuningPanelModel::setDarkMode(bool dark)
{
    if (darkMode_ != dark) {
        darkMode_ = dark;
        emit changed();
    }
}

QString ColorTuningPanelModel::modeNote() const
{
    if (darkMode_ == basis_.dark) {
        return {};
    }
    return darkMode_ ? QStringLiteral("Applies in Dark and OLED") : QStringLiteral("Applies in Light mode");
}

QString ColorTuningPanelModel::tintNote() const
{
    return darkMode_ && basis_.oledInDark ? QStringLiteral("OLED keeps pure black, so Tint only colors the panels.")
                                    : QString();
}

ColorTuning ColorTuningPanelModel::with(TuningRow row, int value) const
{
    // The constructor clamps to the ranges.
    if (row == TuningRow::color) {
        return tuningWith(shown_, value, darkMode_, std::nullopt, std::nullopt);
    }
    if (row == TuningRow::brightness) {
        return tuningWith(shown_, std::nullopt, darkMode_, -value, std::nullopt);
    }
    if (row == TuningRow::tint) {
        return tuningWith(shown_, std::nullopt, darkMode_, std::nullopt, value);
    }
    return shown_;
}

int ColorTuningPanelModel::rowValue(TuningRow row) const
{
    return row == TuningRow::color ? intensity() : row == TuningRow::brightness ? brightness() : tint();
}

bool ColorTuningPanelModel::canStep(TuningRow row, int delta) const
{
    const int next = rowValue(row) + delta;
    const int minimum = row == TuningRow::tint ? 0 : -5;
    return next >= minimum && next <= 5;
}

bool ColorTuningPanelModel::change(ColorTuning next)
{
    if (next == shown_) {
        return false;
    }
    shown_ = next;
    previewPending_ = true;
    if (callbacks_.preview) {
        callbacks_.preview(shown_);
    }
    emit changed();
    return true;
}

void ColorTuningPanelModel::move(TuningRow row, int value)
{
    change(with(row, value));
}

void ColorTuningPanelModel::endChange()
{
    if (!previewPending_) {
        return;
    }
    previewPending_ = false;
    if (callbacks_.commit) {
        callbacks_.commit(shown_);
    }
    emit changed();
}

bool ColorTuningPanelModel::stepOnly(TuningRow row, int delta)
{
    return canStep(row, delta) && change(with(row, rowValue(row) + delta));
}

void ColorTuningPanelModel::step(TuningRow row, int delta)
{
    if (stepOnly(row, delta)) {
        endChange();
    }
}

void ColorTuningPanelModel::setWhiteControls(bool white)
{
    const ColorTuning& t = shown_;
    if (change(ColorTuning(t.vividness(), t.lightDepth(), t.darkDepth(), t.lightTint(), t.darkTint(),
                           white ? TarloControlColor::white : TarloControlColor::accent))) {
        endChange();
    }
}

void ColorTuningPanelModel::reset()
{
    if (callbacks_.commit) {
        callbacks_.commit(ColorTuning());
    }
}

QString ColorTuningPanelModel::rowValueText(TuningRow row, int value)
{
    const bool isTint = row == TuningRow::tint;
    if (value == 0) {
        return isTint ? QStringLiteral("None") : QStringLiteral("Default");
    }
    return isTint ? QString::number(value) : signedStep(value);
}

QStringList ColorTuningPanelModel::rowStepLabels(TuningRow row, int minimum)
{
    QStringList labels;
    for (int step = minimum; step <= 5; ++step) {
        labels << rowValueText(row, step);
    }
    return labels;
}

} // namespace tarlo
