#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "common/state_cell.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsModel;
class ReachabilityTimerSource;
class ScheduledTimer;
class TarloPlaybackHandler;

// An infinite or undefined volume is full volume; otherwise 0..1.
double clampVolume(double volume);
// As clampVolume, and a silent result (0.001 or less) is full volume too.
double clampAudibleVolume(double volume);

// The playback volume with the desktop's stored volume. Writes while a
// slider is dragged are debounced; writes never overlap, and a later write
// always carries the later values.
class PlaybackVolumeController : public StateCell {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPersistDelay{250};

    struct Inputs {
        // Writes the two stored volumes (playback, last audible).
        RequiredHook<QCoro::Task<void>(double volume, double lastAudible)> write;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> handler;
        std::shared_ptr<ReachabilityTimerSource> timers;
        bool persistenceEnabled = true;
    };

    explicit PlaybackVolumeController(Inputs inputs, QObject* parent = nullptr);
    ~PlaybackVolumeController() override;

    double volume() const { return volume_; }
    double lastAudibleVolume() const { return lastAudible_; }
    bool isHydrated() const { return hydrated_; }

    // Once: the stored volumes; later calls change nothing.
    double hydrate(double lastAudibleVolume, double volume);
    // The same from a settings snapshot (desktopLastAudibleVolume, desktopPlaybackVolume).
    double hydrateFrom(const AppSettingsModel& settings);
    QCoro::Task<double> setVolume(double volume, bool persistImmediately = false);
    QCoro::Task<double> toggleMute();
    // A save 250 ms from now, replacing the one pending: a run of live
    // changes is saved once, after the last.
    void schedulePersist();
    bool persistPending() const { return persistTimer_ != nullptr; }
    QCoro::Task<void> persistVolume();
    // Exit: a pending debounced write is written, and every write ends.
    QCoro::Task<void> flush();

private:
    QCoro::Task<void> applyToHandler();
    QCoro::Task<void> write(std::optional<Completer<Unit>> previous, double volume, double lastAudible,
                            Completer<Unit> done);

    Inputs inputs_;
    double volume_ = 1.0;
    double lastAudible_ = 1.0;
    bool hydrated_ = false;
    std::unique_ptr<ScheduledTimer> persistTimer_;
    std::optional<Completer<Unit>> pendingWrite_;
};

} // namespace tarlo
