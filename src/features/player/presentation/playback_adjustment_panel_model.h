#pragma once

#include "common/required_hook.h"
#include "features/player/presentation/adjustment_range.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/player/presentation/ruler_step_button.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

namespace playback_adjustment_enums {
Q_NAMESPACE
// The two sections of the panel; QML names them "speed" and "pitch".
enum class AdjustmentKind { speed, pitch };
Q_ENUM_NS(AdjustmentKind)
} // namespace playback_adjustment_enums
using playback_adjustment_enums::AdjustmentKind;

// The message the panel shows for a failure.
QString playbackAdjustmentFailureMessage(PlaybackAdjustmentFailure failure);

// What one section (speed or pitch) of the panel shows.
struct AdjustmentSectionView {
    AdjustmentKind kind = AdjustmentKind::speed;
    double value = 0;
    QString valueText;
    AdjustmentRange range;
    bool enabled = true;
    bool linked = false;
    double resetValue = 0;
    bool resetOffered = false;
    // The chip values the range holds (speed only).
    QList<double> chips;
    bool canStepDown = false;
    bool canStepUp = false;
    QString stepText;
    // Empty unless enabled and at a bound.
    QString limitTitle;
    QString limitRange;
};

// One preset chip of a section.
struct AdjustmentChip {
    Q_GADGET
    // The chip's object name.
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(double value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)

public:
    QString key;
    QString label;
    double value = 0;
    bool selected = false;
    bool operator==(const AdjustmentChip&) const = default;
};

// One section of the panel as QML reads it.
struct AdjustmentSection {
    Q_GADGET
    Q_PROPERTY(tarlo::playback_adjustment_enums::AdjustmentKind kind MEMBER kind CONSTANT FINAL)
    // The section's part of its controls' object names.
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(double value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString valueText MEMBER valueText CONSTANT FINAL)
    // The bounds, each read only where its has-flag says the range is closed.
    Q_PROPERTY(bool hasMinimum MEMBER hasMinimum CONSTANT FINAL)
    Q_PROPERTY(double minimum MEMBER minimum CONSTANT FINAL)
    Q_PROPERTY(bool hasMaximum MEMBER hasMaximum CONSTANT FINAL)
    Q_PROPERTY(double maximum MEMBER maximum CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(bool linked MEMBER linked CONSTANT FINAL)
    Q_PROPERTY(double neutralValue MEMBER neutralValue CONSTANT FINAL)
    Q_PROPERTY(bool resetOffered MEMBER resetOffered CONSTANT FINAL)
    // The chip row's model.
    Q_PROPERTY(QList<tarlo::AdjustmentChip> chips MEMBER chips CONSTANT FINAL)
    Q_PROPERTY(QString limitTitle MEMBER limitTitle CONSTANT FINAL)
    Q_PROPERTY(QString limitRange MEMBER limitRange CONSTANT FINAL)
    Q_PROPERTY(QString minusTooltip MEMBER minusTooltip CONSTANT FINAL)
    Q_PROPERTY(QString plusTooltip MEMBER plusTooltip CONSTANT FINAL)

public:
    AdjustmentKind kind = AdjustmentKind::speed;
    // The section's part of its controls' object names.
    QString name;
    QString label;
    double value = 0;
    QString valueText;
    // The bounds, each read only where its has-flag says the range is closed.
    bool hasMinimum = false;
    double minimum = 0;
    bool hasMaximum = false;
    double maximum = 0;
    bool enabled = false;
    bool linked = false;
    double neutralValue = 0;
    bool resetOffered = false;
    // The chip row's model.
    QList<AdjustmentChip> chips;
    QString limitTitle;
    QString limitRange;
    QString minusTooltip;
    QString plusTooltip;

    bool operator==(const AdjustmentSection&) const = default;
};

AdjustmentSectionView speedSectionView(const PlaybackAdjustmentCapabilities& capabilities,
                                       const PlaybackAdjustments& values);
AdjustmentSectionView pitchSectionView(const PlaybackAdjustmentCapabilities& capabilities,
                                       const PlaybackAdjustments& values);

// The checks of the exact-value dialog in order; empty when the text may be applied.
QString exactAdjustmentError(bool pitch, const QString& text, const PlaybackAdjustments& values,
                             const PlaybackAdjustmentCapabilities& capabilities);

class PlaybackAdjustmentPanelModel;

// The exact-value dialog's submit step, in the shape the shared text-entry
// dialog reads: a refused text shows its message, an accepted one is applied.
class AdjustmentExactEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool submitting READ submitting CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    AdjustmentExactEntry(PlaybackAdjustmentPanelModel& panel, AdjustmentKind kind, QObject* parent = nullptr);
    bool submitting() const { return false; }
    QString errorText() const { return errorText_; }
    Q_INVOKABLE void submit(const QString& text);
    // The dialog opens again without the last refusal's message.
    Q_INVOKABLE void reset();
signals:
    void changed();
    void accepted(const QString& text);

private:
    QPointer<PlaybackAdjustmentPanelModel> panel_;
    AdjustmentKind kind_;
    QString errorText_;
};

// The playback adjustment panel's state: texts, limits and enabled states
// of the preset picker, the speed and pitch sections and the failure line,
// all read from the controller at the moment they are asked for.
class PlaybackAdjustmentPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(bool supportsPitch READ supportsPitch NOTIFY changed)
    Q_PROPERTY(bool pitchLock READ pitchLock NOTIFY changed)
    Q_PROPERTY(int sweepGeneration READ sweepGeneration NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
    Q_PROPERTY(tarlo::AdjustmentSection speed READ speed NOTIFY changed)
    Q_PROPERTY(tarlo::AdjustmentSection pitch READ pitch NOTIFY changed)
    Q_PROPERTY(tarlo::RulerStepButton* speedMinus READ speedMinus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* speedPlus READ speedPlus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* pitchMinus READ pitchMinus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* pitchPlus READ pitchPlus CONSTANT)

public:
    struct Inputs {
        // The selection click of the step buttons (haptics).
        RequiredHook<void()> stepperClick;
    };

    PlaybackAdjustmentPanelModel(PlaybackAdjustmentController& controller, Inputs inputs, QObject* parent = nullptr);
    // Closing the panel writes what was changed.
    ~PlaybackAdjustmentPanelModel() override;

    bool loading() const;
    bool loadFailed() const;
    bool supportsPitch() const;
    bool pitchLock() const;
    int sweepGeneration() const { return sweepGeneration_; }
    QString failureMessage() const;
    bool showRetry() const;
    AdjustmentSection speed() const;
    AdjustmentSection pitch() const;
    // The preset picker's data: "Normal", then the saved presets; a preset
    // the back end cannot play is listed with its reason.
    struct PresetEntry {
        QString id;
        QString name;
        bool available = true;
        QString reason;
    };
    QList<PresetEntry> presetEntries() const;
    // None for custom values.
    std::optional<QString> selectedPresetId() const;
    // The saved preset the custom values came from, when it still exists.
    std::optional<QString> originId() const;
    // What rename and delete act on: the selected saved preset, else the origin.
    std::optional<QString> actionTargetId() const;
    bool presetActionsEnabled() const;
    RulerStepButton* speedMinus() const { return steppers_[0].get(); }
    RulerStepButton* speedPlus() const { return steppers_[1].get(); }
    RulerStepButton* pitchMinus() const { return steppers_[2].get(); }
    RulerStepButton* pitchPlus() const { return steppers_[3].get(); }

    Q_INVOKABLE void changeSpeed(double value);
    Q_INVOKABLE void changePitch(double value);
    Q_INVOKABLE void flush();
    Q_INVOKABLE void chooseChip(double value);
    Q_INVOKABLE void resetPitch();
    Q_INVOKABLE void setPitchLock(bool locked);
    Q_INVOKABLE QString exactValueText(tarlo::playback_adjustment_enums::AdjustmentKind kind) const;
    // The dialog's state for a section, owned by the caller.
    Q_INVOKABLE tarlo::AdjustmentExactEntry* exactEntry(tarlo::playback_adjustment_enums::AdjustmentKind kind,
                                                        QObject* owner);
    QString exactValueError(AdjustmentKind kind, const QString& text) const;
    void applyExact(AdjustmentKind kind, const QString& text);
    // Choosing a preset, or going back to the one the values came from.
    Q_INVOKABLE void choosePreset(const QString& id);
    // A refused name answers with the text the name dialog shows.
    QCoro::Task<std::optional<QString>> saveAsNew(QString name);
    QCoro::Task<std::optional<QString>> renamePreset(QString id, QString name);
    // Overwrites the preset with the current values; a failure shows in the panel.
    void updatePreset(const QString& id);
    // A failure is the notice signal's.
    QCoro::Task<void> deletePreset(QString id);
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE void retryLoad();

signals:
    void changed();
    // An error notice to show (a failed delete).
    void notice(const QString& message);

private:
    const PlaybackAdjustmentState* state() const;
    void raiseSweep();
    bool stepSection(bool pitch, int hundredths);
    void updateSteppers();
    AdjustmentSection section(const AdjustmentSectionView& view, const QString& label) const;
    std::optional<QString> nameProblem(bool saved) const;

    QPointer<PlaybackAdjustmentController> controller_;
    Inputs inputs_;
    int sweepGeneration_ = 0;
    std::unique_ptr<RulerStepButton> steppers_[4];
};

} // namespace tarlo
