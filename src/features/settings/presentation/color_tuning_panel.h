#pragma once

#include "features/settings/domain/color_tuning.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tarlo {

// "0", else "−" (U+2212) or "+" and the absolute value.
QString signedStep(int n);
// The panel's one-line summary of a tuning, for the brightness shown now.
QString colorTuningSummary(const ColorTuning& tuning, bool dark);

// What the panel's previews are computed from.
struct ColorTuningBasis {
    bool dark = false;
    bool oled = false;
    bool operator==(const ColorTuningBasis&) const = default;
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

public:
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

    // row: "intensity", "brightness" or "tint". A drag moves, then ends.
    Q_INVOKABLE void move(const QString& row, int value);
    Q_INVOKABLE void endChange();
    // A minus or plus button: one step, committed at once.
    Q_INVOKABLE void step(const QString& row, int delta);
    Q_INVOKABLE void setWhiteControls(bool white);
    Q_INVOKABLE void reset();
    // The panel closed: the model goes, ending an uncommitted preview.
    Q_INVOKABLE void close() { deleteLater(); }
    // Row text: "Default" (or "None" for Tint) at 0, else signedStep (Tint
    // as a plain number).
    Q_INVOKABLE static QString rowValueText(const QString& row, int value);

signals:
    void changed();

private:
    ColorTuning with(const QString& row, int value) const;
    bool change(ColorTuning next);

    ColorTuning outside_;
    ColorTuning shown_;
    ColorTuningBasis basis_;
    Callbacks callbacks_;
    bool looksHint_ = false;
    bool darkMode_ = false;
    bool previewPending_ = false;
};

} // namespace tarlo
