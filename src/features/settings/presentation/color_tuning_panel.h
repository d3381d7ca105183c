#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/player/presentation/ruler_step_button.h"
#include "features/settings/presentation/color_preview_tools.h"
#include "utils/value_hash.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>


#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

// "0", else "−" (U+2212) or "+" and the absolute value.
QString signedStep(int n);
// The panel's one-line summary of a tuning, for the brightness shown now.
QString colorTuningSummary(const ColorTuning& tuning, bool dark);

// What the panel's previews are computed from.
struct ColorTuningBasis {
    quint32 seed = 0xFFFFFFFFu;
    TarloColorStyle style = TarloColorStyle::neutral;
    // The brightness shown now, and whether it is shown as OLED.
    bool dark = false;
    bool oledNow = false;
    // Whether the dark appearance would be OLED.
    bool oledInDark = false;
    bool operator==(const ColorTuningBasis&) const = default;
};

// A ruler's band: one fill and one tick colour per step from its minimum to 5.
struct RulerBand {
    QList<quint32> fills;
    QList<quint32> ticks;
    bool operator==(const RulerBand&) const = default;
    std::size_t hash() const { return combinedHash(orderedListHash(fills), orderedListHash(ticks)); }
};

// What a band depends on besides its own step; it is rebuilt only when this
// changes.
struct RulerBandKey {
    quint32 seed = 0;
    TarloColorStyle style = TarloColorStyle::neutral;
    bool dark = false;
    bool oled = false;
    int first = 0;
    int second = 0;
    TarloControlColor controls = TarloControlColor::accent;
    bool operator==(const RulerBandKey&) const = default;
};

// The "Fine-Tune Colors" panel: the rows it shows, the summary and the
// footer. A row change previews; the end of a drag or a step commits. While
// a preview is pending the outside tuning is not followed, so a change from
// elsewhere cannot pull a row from under the user's drag.
class ColorTuningPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY changed)
    Q_PROPERTY(bool looksHintVisible READ looksHintVisible NOTIFY changed)
    Q_PROPERTY(bool darkMode READ darkMode WRITE setDarkMode NOTIFY changed)
    Q_PROPERTY(int intensity READ intensity NOTIFY changed)
    Q_PROPERTY(int brightness READ brightness NOTIFY changed)
    Q_PROPERTY(int tint READ tint NOTIFY changed)
    Q_PROPERTY(bool whiteControls READ whiteControls NOTIFY changed)
    Q_PROPERTY(QString modeNote READ modeNote NOTIFY changed)
    Q_PROPERTY(QString tintNote READ tintNote NOTIFY changed)
    Q_PROPERTY(QList<QColor> colorBandFills READ colorBandFills NOTIFY changed)
    Q_PROPERTY(QList<QColor> colorBandTicks READ colorBandTicks NOTIFY changed)
    Q_PROPERTY(QList<QColor> brightnessBandFills READ brightnessBandFills NOTIFY changed)
    Q_PROPERTY(QList<QColor> brightnessBandTicks READ brightnessBandTicks NOTIFY changed)
    Q_PROPERTY(QList<QColor> tintBandFills READ tintBandFills NOTIFY changed)
    Q_PROPERTY(QList<QColor> tintBandTicks READ tintBandTicks NOTIFY changed)
    Q_PROPERTY(QColor colorSwatch READ colorSwatch NOTIFY changed)
    Q_PROPERTY(QString intensityHint READ intensityHint NOTIFY changed)
    // The step buttons beside the rulers; held, they repeat.
    Q_PROPERTY(tarlo::RulerStepButton* colorMinus READ colorMinus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* colorPlus READ colorPlus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* brightnessMinus READ brightnessMinus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* brightnessPlus READ brightnessPlus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* tintMinus READ tintMinus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* tintPlus READ tintPlus CONSTANT)

public:
    // The panel's rulers; QML names one as ColorTuningPanelModel.TuningRow.<member>
    // (color is the Intensity row).
    enum class TuningRow { color, brightness, tint };
    Q_ENUM(TuningRow)

    struct Callbacks {
        std::function<void(const ColorTuning&)> commit;
        std::function<void(const ColorTuning&)> preview;
        // Called once when the panel goes with a preview not committed.
        std::function<void()> onPreviewEnd;
    };

    ColorTuningPanelModel(ColorTuning tuning, ColorTuningBasis basis, Callbacks callbacks, bool looksHint,
                          QObject* parent = nullptr);
    ~ColorTuningPanelModel() override;

    // The outside values changed (the stored tuning, the basis).
    void tuningChanged(const ColorTuning& tuning);
    void basisChanged(const ColorTuningBasis& basis);
    // Without them the rulers have no bands and Intensity no hint.
    void setPreviewTools(ColorPreviewTools tools);
    const ColorTuningBasis& basis() const { return basis_; }

    const ColorTuning& shown() const { return shown_; }
    QString subtitle() const;
    bool resetEnabled() const { return !(outside_ == ColorTuning()); }
    bool looksHintVisible() const { return looksHint_ && resetEnabled(); }
    bool darkMode() const { return darkMode_; }
    void setDarkMode(bool dark);
    int intensity() const { return shown_.vividness(); }
    // The negated depth of the pair the Backgrounds rows edit.
    int brightness() const { return -(darkMode_ ? shown_.darkDepth() : shown_.lightDepth()); }
    int tint() const { return darkMode_ ? shown_.darkTint() : shown_.lightTint(); }
    bool whiteControls() const { return shown_.controls() == TarloControlColor::white; }
    QString modeNote() const;
    QString tintNote() const;
    bool previewPending() const { return previewPending_; }

    // The three bands, each from its cache.
    const RulerBand& colorBand() const;
    const RulerBand& brightnessBand() const;
    const RulerBand& tintBand() const;
    QList<QColor> colorBandFills() const { return colorsOf(colorBand().fills); }
    QList<QColor> colorBandTicks() const { return colorsOf(colorBand().ticks); }
    QList<QColor> brightnessBandFills() const { return colorsOf(brightnessBand().fills); }
    QList<QColor> brightnessBandTicks() const { return colorsOf(brightnessBand().ticks); }
    QList<QColor> tintBandFills() const { return colorsOf(tintBand().fills); }
    QList<QColor> tintBandTicks() const { return colorsOf(tintBand().ticks); }
    // The colour band's fill at the shown intensity; invalid without a band.
    QColor colorSwatch() const;
    QString intensityHint() const;

    RulerStepButton* colorMinus() const { return steppers_[0].get(); }
    RulerStepButton* colorPlus() const { return steppers_[1].get(); }
    RulerStepButton* brightnessMinus() const { return steppers_[2].get(); }
    RulerStepButton* brightnessPlus() const { return steppers_[3].get(); }
    RulerStepButton* tintMinus() const { return steppers_[4].get(); }
    RulerStepButton* tintPlus() const { return steppers_[5].get(); }

    // A drag moves, then ends.
    Q_INVOKABLE void move(tarlo::ColorTuningPanelModel::TuningRow row, int value);
    Q_INVOKABLE void endChange();
    // One step, committed at once (the accessibility actions; the buttons
    // go through their steppers).
    Q_INVOKABLE void step(tarlo::ColorTuningPanelModel::TuningRow row, int delta);
    Q_INVOKABLE void setWhiteControls(bool white);
    Q_INVOKABLE void reset();
    // The panel closed: the model goes, ending an uncommitted preview.
    Q_INVOKABLE void close() { deleteLater(); }
    // Row text: "Default" (or "None" for Tint) at 0, else signedStep (Tint
    // as a plain number).
    Q_INVOKABLE static QString rowValueText(tarlo::ColorTuningPanelModel::TuningRow row, int value);
    // The ruler's tick labels: rowValueText of each whole step from the
    // minimum to the maximum of 5.
    Q_INVOKABLE static QStringList rowStepLabels(tarlo::ColorTuningPanelModel::TuningRow row, int minimum);
    // A step button: value + delta lies within the row's range.
    Q_INVOKABLE bool canStep(tarlo::ColorTuningPanelModel::TuningRow row, int delta) const;

signals:
    void changed();

private:
    struct BandCache {
        std::optional<RulerBandKey> key;
        RulerBand band;
    };
    static QList<QColor> colorsOf(const QList<quint32>& colours);
    int rowValue(TuningRow row) const;
    ColorTuning with(TuningRow row, int value) const;
    bool change(ColorTuning next);
    // One step without committing; false when it would leave the range.
    bool stepOnly(TuningRow row, int delta);
    void updateSteppers();
    // Builds `cache` for `key` unless it already holds it.
    void fill(BandCache& cache, const RulerBandKey& key, int minimum, const std::function<ColorTuning(int)>& tuningAt,
              const std::function<std::pair<quint32, quint32>(const PreviewColors&)>& pick) const;

    ColorTuning outside_;
    ColorTuning shown_;
    ColorTuningBasis basis_;
    Callbacks callbacks_;
    bool looksHint_ = false;
    bool darkMode_ = false;
    bool previewPending_ = false;
    ColorPreviewTools tools_;
    mutable BandCache colorBand_;
    mutable BandCache brightnessBand_;
    mutable BandCache tintBand_;
    // Minus and plus of "color", "brightness" and "tint", in that order.
    std::array<std::unique_ptr<RulerStepButton>, 6> steppers_;
};

} // namespace tarlo
