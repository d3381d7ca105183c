#pragma once

#include "common/required_hook.h"
#include "features/player/presentation/ruler_step_button.h"
#include "features/settings/presentation/playback_working_copy.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "features/settings/presentation/volume_levelling.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsCell;
class EqController;
class PlaybackAdjustmentController;
class PlaybackEngineAssembly;
class ReachabilityTimerSource;
class SettingsRepository;
class SetupHighlightCells;
class TarloPlaybackHandler;
class TrackedTasks;
struct PlaybackSaveState;

struct PlaybackSettingsInputs {
    // The save timer; the system's when none.
    std::shared_ptr<ReachabilityTimerSource> timers;
    bool focusReplayGain = false;
};

// One row of the loudness choice.
struct PlaybackLoudnessRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(tarlo::replay_gain_enums::ReplayGainLoudness preset MEMBER preset CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)

public:
    QString key;
    ReplayGainLoudness preset = ReplayGainLoudness::normal;
    QString title;
    QString subtitle;
    bool selected = false;
    bool operator==(const PlaybackLoudnessRow&) const = default;
};

// The playback settings page: a working copy of the playback settings that
// every control edits, saved as a whole 420 ms after the last edit (at once
// when the page goes), and the reset to the defaults. The save state is
// shared with the saves themselves, which run in the tracked settings writes:
// a save that starts as the page goes outlives this object, and the exit
// awaits it.
class PlaybackSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
    Q_PROPERTY(bool resetting READ resetting NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(tarlo::PlaybackSettingsCopy copy READ copy NOTIFY copyChanged)
    Q_PROPERTY(bool focusReplayGain READ focusReplayGain CONSTANT)
    // Volume section.
    Q_PROPERTY(QString volumeDescription READ volumeDescription NOTIFY copyChanged)
    Q_PROPERTY(QString modeExplanation READ modeExplanation NOTIFY copyChanged)
    Q_PROPERTY(bool levellingBlocksVisible READ levellingBlocksVisible NOTIFY copyChanged)
    Q_PROPERTY(QList<tarlo::PlaybackLoudnessRow> loudnessRows READ loudnessRows NOTIFY copyChanged)
    Q_PROPERTY(bool customSliderVisible READ customSliderVisible NOTIFY copyChanged)
    Q_PROPERTY(QString customSliderText READ customSliderText NOTIFY copyChanged)
    Q_PROPERTY(QString loudnessNote READ loudnessNote NOTIFY copyChanged)
    Q_PROPERTY(bool loudnessNew READ loudnessNew NOTIFY copyChanged)
    Q_PROPERTY(QString automaticTitle READ automaticTitle NOTIFY copyChanged)
    Q_PROPERTY(bool automaticOn READ automaticOn NOTIFY copyChanged)
    Q_PROPERTY(bool automaticSwitchEnabled READ automaticSwitchEnabled NOTIFY copyChanged)
    Q_PROPERTY(QString untaggedShownText READ untaggedShownText NOTIFY copyChanged)
    Q_PROPERTY(double untaggedRulerValue READ untaggedRulerValue NOTIFY copyChanged)
    Q_PROPERTY(bool untaggedControlsEnabled READ untaggedControlsEnabled NOTIFY copyChanged)
    // The step buttons beside the untagged-level ruler: they repeat while
    // held, and the end of a press commits.
    Q_PROPERTY(tarlo::RulerStepButton* untaggedMinus READ untaggedMinus CONSTANT)
    Q_PROPERTY(tarlo::RulerStepButton* untaggedPlus READ untaggedPlus CONSTANT)
    Q_PROPERTY(QStringList coverageLines READ coverageLines NOTIFY copyChanged)

public:
    static constexpr std::chrono::milliseconds kSaveDelay{420};

    using Inputs = PlaybackSettingsInputs;

    struct Deps {
        AppSettingsCell& settings;
        SettingsRepository& settingsRepository;
        SetupHighlightCells& setupHighlights;
        PlaybackEngineAssembly& engineAssembly;
        // Saves and the reset; they may outlive the page and the exit awaits them.
        TrackedTasks& settingsWrites;
        // The playback handler; none before the engine started.
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
        // Made on first use, so only by a reset.
        RequiredHook<PlaybackAdjustmentController&()> playbackAdjustments;
        RequiredHook<EqController&()> equalizer;
    };

    PlaybackSettingsViewModel(Deps deps, Inputs inputs = {}, QObject* parent = nullptr);
    // Leaving the page: unsaved edits are saved at once, without a notice.
    ~PlaybackSettingsViewModel() override;

    bool loaded() const;
    bool loadFailed() const;
    bool resetting() const;
    bool saving() const;
    QString statusText() const;
    PlaybackSettingsCopy copy() const;
    bool focusReplayGain() const { return inputs_.focusReplayGain; }
    const PlaybackWorkingCopy& workingCopy() const;
    std::optional<double> pendingUntaggedDb() const { return pendingUntagged_; }
    bool savePending() const;

    VolumeCapabilities capabilities() const;
    QString volumeDescription() const;
    QString modeExplanation() const;
    bool levellingBlocksVisible() const;
    QList<PlaybackLoudnessRow> loudnessRows() const;
    bool customSliderVisible() const;
    QString customSliderText() const;
    // A level as the custom slider shows and speaks it ("+4.0 dB").
    Q_INVOKABLE static QString signedDbText(double db);
    QString loudnessNote() const;
    bool loudnessNew() const;
    std::optional<double> automaticUntaggedDb() const;
    QString automaticTitle() const;
    bool automaticOn() const;
    bool automaticSwitchEnabled() const;
    double shownUntaggedDb() const;
    QString untaggedShownText() const;
    double untaggedRulerValue() const;
    bool untaggedControlsEnabled() const;
    RulerStepButton* untaggedMinus() const { return untaggedMinus_.get(); }
    RulerStepButton* untaggedPlus() const { return untaggedPlus_.get(); }
    QStringList coverageLines() const;

    // Edits of the working copy; ignored during a reset or before the load.
    Q_INVOKABLE bool setValue(tarlo::playback_settings_field_enums::PlaybackSettingsField field, const QVariant& value);
    Q_INVOKABLE void chooseLoudness(tarlo::replay_gain_enums::ReplayGainLoudness preset);
    Q_INVOKABLE void setAutomaticUntagged(bool on);
    Q_INVOKABLE void moveUntaggedRuler(double rulerValue);
    // One press of a step button; false when the level could not move.
    Q_INVOKABLE bool stepUntagged(int direction);
    Q_INVOKABLE void commitUntagged();
    // Turning prefetch off asks first (prefetchOffConfirmationRequested).
    Q_INVOKABLE void requestPrefetch(bool on);
    Q_INVOKABLE void confirmPrefetchOff();
    Q_INVOKABLE void resetDefaults();
    // The loudness title's visible fraction.
    Q_INVOKABLE void reportLoudnessVisibility(double fraction);
    Q_INVOKABLE void retryLoad();

signals:
    void stateChanged();
    void copyChanged();
    void noticeRequested(const QString& message, const QString& level);
    void prefetchOffConfirmationRequested(const QString& title, const QString& message, const QString& confirm);

private:
    void followSettings();
    void onSettings();
    void edited();
    void scheduleSave();
    void launchSave(const QString& signature);
    void applySettings(const AppSettingsModel& settings);
    QSet<SetupHighlight> pendingHighlights() const;

    Deps deps_;
    Inputs inputs_;
    std::shared_ptr<PlaybackSaveState> state_;
    std::optional<double> pendingUntagged_;
    std::unique_ptr<RulerStepButton> untaggedMinus_;
    std::unique_ptr<RulerStepButton> untaggedPlus_;
    AppearanceVisitScope visit_;
    HighlightedAppearanceOption loudnessOption_{SetupHighlight::loudnessPresets};
};

} // namespace tarlo
