#pragma once

#include "common/required_hook.h"
#include "features/player/presentation/adjustment_range.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/player/presentation/ruler_step_button.h"
#include "features/settings/domain/settings_enums.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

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
    Q_PROPERTY(QVariantMap speed READ speed NOTIFY changed)
    Q_PROPERTY(QVariantMap pitch READ pitch NOTIFY changed)
    Q_PROPERTY(QVariantList presetEntries READ presetEntries NOTIFY changed)
    // Empty for custom values.
    Q_PROPERTY(QString selectedPresetId READ selectedPresetId NOTIFY changed)
    Q_PROPERTY(QString customLabel READ customLabel NOTIFY changed)
    Q_PROPERTY(QString originId READ originId NOTIFY changed)
    Q_PROPERTY(QString actionTargetId READ actionTargetId NOTIFY changed)
    Q_PROPERTY(QString actionTargetName READ actionTargetName NOTIFY changed)
    Q_PROPERTY(bool presetActionsEnabled READ presetActionsEnabled NOTIFY changed)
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
    QVariantMap speed() const;
    QVariantMap pitch() const;
    QVariantList presetEntries() const;
    QString selectedPresetId() const;
    QString customLabel() const;
    QString originId() const;
    QString actionTargetId() const;
    QString actionTargetName() const;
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
    Q_INVOKABLE void choosePreset(const QString& id);
    // These answer through presetNameResult (empty on success).
    Q_INVOKABLE void saveAsNew(const QString& name);
    Q_INVOKABLE void updatePreset(const QString& id);
    Q_INVOKABLE void renamePreset(const QString& id, const QString& name);
    Q_INVOKABLE void deletePreset(const QString& id);
    Q_INVOKABLE void discardChanges(const QString& id);
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE void retryLoad();

signals:
    void changed();
    void presetNameResult(const QString& error);
    // An error notice to show (a failed delete).
    void notice(const QString& message);

private:
    const PlaybackAdjustmentState* state() const;
    void raiseSweep();
    bool stepSection(bool pitch, int hundredths);
    void updateSteppers();
    QVariantMap sectionMap(const AdjustmentSectionView& view, const QString& label) const;
    void finishNameOperation(QCoro::Task<bool> operation);

    QPointer<PlaybackAdjustmentController> controller_;
    Inputs inputs_;
    int sweepGeneration_ = 0;
    std::unique_ptr<RulerStepButton> steppers_[4];
};

} // namespace tarlo
