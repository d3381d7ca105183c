#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/domain/playback_preset.h"
#include "common/state_cell.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ReachabilityTimerSource;
class ScheduledTimer;
class TarloPlaybackHandler;

enum class PlaybackAdjustmentFailure { unsupported, lockUnsupported, application, persistence, name, presetMissing };

// The id of the built-in neutral preset ("Normal").
inline const QString kNeutralPlaybackPresetId = QStringLiteral("none");

struct PlaybackAdjustmentState {
    PlaybackAdjustments values;
    QList<PlaybackPreset> presets;
    // "none" for the neutral preset, a preset's id, or none for custom values.
    std::optional<QString> selectedPresetId;
    // The preset custom values came from; never "none".
    std::optional<QString> originPresetId;
    bool pending = false;
    std::optional<PlaybackAdjustmentFailure> failure;
    bool operator==(const PlaybackAdjustmentState&) const = default;

    const PlaybackPreset* preset(const std::optional<QString>& id) const;
};

// playbackAdjustmentsProvider: speed, pitch and the saved presets. Restores
// them from the settings, pushes every change into the engine, follows the
// engine's own changes, and writes back to the settings 250 ms after the
// last change (or at once on flush).
class PlaybackAdjustmentController : public StateCell {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPersistDelay{250};

    struct Inputs {
        // What the settings hold, when they have been read.
        RequiredHook<std::optional<SavedPlaybackAdjustments>()> currentSettings;
        RequiredHook<QCoro::Task<SavedPlaybackAdjustments>()> loadSettings;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> handler;
        // What the back end can do while no engine exists.
        PlaybackAdjustmentCapabilities backendCapabilities = PlaybackAdjustmentCapabilities::forBackend(true);
        // The values, the presets when they changed, the selected id.
        RequiredHook<QCoro::Task<void>(PlaybackAdjustments, std::optional<QList<PlaybackPreset>>,
                                       std::optional<QString>)>
            write;
        std::shared_ptr<ReachabilityTimerSource> timers;
    };

    explicit PlaybackAdjustmentController(Inputs inputs, QObject* parent = nullptr);
    ~PlaybackAdjustmentController() override;

    // None while loading and after a failed build.
    const std::optional<PlaybackAdjustmentState>& state() const { return state_; }
    bool isLoading() const { return !state_ && !buildError_; }
    std::exception_ptr buildError() const { return buildError_; }
    // playbackAdjustmentCapabilitiesProvider: the engine's when one exists.
    PlaybackAdjustmentCapabilities capabilities() const;
    // Builds again (the retry after a failed load).
    void invalidate();
    // True once the first state exists, false when the build failed.
    QCoro::Task<bool> waitForState();

    QCoro::Task<bool> applyAdjustments(PlaybackAdjustments adjustments, std::optional<QString> presetId = std::nullopt);
    // Waits for the applications, then writes the pending snapshot now.
    QCoro::Task<void> flush();
    // Exit: a write that is only scheduled is written, and every write ends.
    QCoro::Task<void> flushScheduled();
    bool hasScheduledWrite() const { return persistTimer_ != nullptr; }
    QCoro::Task<bool> applyPreset(QString id);
    QCoro::Task<bool> setPitchLockedToSpeed(bool locked);
    QCoro::Task<bool> savePreset(QString name, std::optional<QString> updateId = std::nullopt);
    QCoro::Task<bool> renamePreset(QString id, QString name);
    QCoro::Task<bool> deletePreset(QString id);
    // Runs the deletion after the queued writes and empties the presets; its
    // failure is the caller's and leaves the presets as they were.
    QCoro::Task<void> removeAllPresets(std::function<QCoro::Task<void>()> deletion);

    // The graph's listeners: a new engine object, new settings.
    void engineChanged();
    void settingsChanged(const SavedPlaybackAdjustments& saved);

signals:
    // The capabilities are to be read again (an application failed).
    void capabilitiesChanged();

private:
    QCoro::Task<void> build(int epoch);
    QCoro::Task<bool> applicationStep(int token, int epoch, PlaybackAdjustments adjustments,
                                      std::optional<QString> presetId, std::optional<QString> origin);
    void adoptEngineAdjustments(const PlaybackAdjustments& adjustments);
    void attachEngine(const std::shared_ptr<TarloPlaybackHandler>& engine);
    void detachEngine();
    QCoro::Task<void> reattachEngine();
    void schedulePersist();
    QCoro::Task<bool> persistPending();
    QCoro::Task<bool> writeStep(int epoch);
    QCoro::Task<void> waitForApplications();
    void setFailure(PlaybackAdjustmentFailure failure);
    // A change to be written: it becomes the pending snapshot and is shown.
    void commitChange(PlaybackAdjustmentState next);
    void publish(PlaybackAdjustmentState state);
    bool alive(int epoch) const { return !isDisposed() && epoch == epoch_; }
    QCoro::Task<bool> beginPresetOperation(int epoch);

    Inputs inputs_;
    std::optional<PlaybackAdjustmentState> state_;
    std::exception_ptr buildError_;
    std::optional<Completer<bool>> built_;
    int epoch_ = 0;
    std::unique_ptr<ScheduledTimer> persistTimer_;
    SerialLane applyChain_;
    SerialLane persistChain_;
    int applyGeneration_ = 0;
    int persistRevision_ = 0;
    bool presetsChanged_ = false;
    std::optional<PlaybackAdjustmentState> pendingSnapshot_;
    QMetaObject::Connection subscription_;
    int subscriptionGeneration_ = 0;
    std::optional<PlaybackAdjustments> lastEngineValue_;
    std::weak_ptr<TarloPlaybackHandler> engine_;
};

} // namespace tarlo
