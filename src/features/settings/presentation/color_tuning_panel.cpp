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
    return darkMode_ && basis_.oled ? QStringLiteral("OLED keeps pure black, so Tint only colors the panels.")
                                    : QString();
}

ColorTuning ColorTuningPanelModel::with(const QString& row, int value) const
{
    const ColorTuning& t = shown_;
    int vividness = t.vividness();
    int lightDepth = t.lightDepth();
    int darkDepth = t.darkDepth();
    int lightTint = t.lightTint();
    int darkTint = t.darkTint();
    if (row == QLatin1String("intensity")) {
        vividness = value;
    } else if (row == QLatin1String("brightness")) {
        (darkMode_ ? darkDepth : lightDepth) = -value;
    } else if (row == QLatin1String("tint")) {
        (darkMode_ ? darkTint : lightTint) = value;
    }
    // The constructor clamps to the ranges.
    return ColorTuning(vividness, lightDepth, darkDepth, lightTint, darkTint, t.controls());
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

void ColorTuningPanelModel::move(const QString& row, int value)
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

void ColorTuningPanelModel::step(const QString& row, int delta)
{
    const int current = row == QLatin1String("intensity") ? intensity()
                      : row == QLatin1String("brightness") ? brightness()
                                                           : tint();
    if (change(with(row, current + delta))) {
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

QString ColorTuningPanelModel::rowValueText(const QString& row, int value)
{
    const bool isTint = row == QLatin1String("tint");
    if (value == 0) {
        return isTint ? QStringLiteral("None") : QStringLiteral("Default");
    }
    return isTint ? QString::number(value) : signedStep(value);
}

} // namespace tarlo
