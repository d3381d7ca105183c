/*
 * Keeps one playback volume between 0 and 1 and saves it together with the last audible level.
 * setVolume and toggleMute update both fields and emit changed() before they await the handler,
 * then save at once or through a restartable timer. Saves form a chain: persistVolume gives write
 * the completer of the save before it, so each waits its turn. hydrate only fills the fields and
 * does not call the handler.
 */
#include "providers/playback_volume.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/settings/domain/app_settings.h"
#include "features/server/domain/reachability_timer_source.h"

#include <cmath>

namespace tarlo {

namespace {

constexpr double kSilent = 0.001;

} // namespace

double clampVolume(double volume)
{
    // std::clamp would let NaN through, so this test comes first. 1.4 becomes 1.0 and -0.2 becomes
    // 0.0.
    if (!std::isfinite(volume)) {
        return 1.0;
    }
    return std::clamp(volume, 0.0, 1.0);
}

double clampAudibleVolume(double volume)
{
    const double clamped = clampVolume(volume);
    // 0.0005 gives 1.0, while 0.3 stays 0.3.
    return clamped <= kSilent ? 1.0 : clamped;
}

PlaybackVolumeController::PlaybackVolumeController(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("playbackVolumeProvider"), parent)
    , inputs_(std::move(inputs))
{
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    onDispose([this] { persistTimer_.reset(); });
}

PlaybackVolumeController::~PlaybackVolumeController()
{
    // Runs the dispose hook while persistTimer_ still exists; members are gone by the time the
    // base destructor runs.
    dispose();
}

double PlaybackVolumeController::hydrate(double lastAudibleVolume, double volume)
{
    if (hydrated_ || !inputs_.persistenceEnabled) {
        return volume_;
    }
    hydrated_ = true;
    volume_ = clampVolume(volume);
    lastAudible_ = clampAudibleVolume(lastAudibleVolume);
    emit changed();
    return volume_;
}

double PlaybackVolumeController::hydrateFrom(const AppSettingsModel& settings)
{
    return hydrate(settings.desktopLastAudibleVolume(), settings.desktopPlaybackVolume());
}

QCoro::Task<void> PlaybackVolumeController::applyToHandler()
{
    const std::shared_ptr<TarloPlaybackHandler> handler = inputs_.handler();
    if (handler) {
        co_await handler->setVolume(volume_);
    }
}

QCoro::Task<double> PlaybackVolumeController::setVolume(double volume, bool persistImmediately)
{
    volume_ = clampVolume(volume);
    // A silent volume leaves lastAudible_ alone: 0.6 and then 0 keeps 0.6 for the next unmute.
    if (volume_ > kSilent) {
        lastAudible_ = volume_;
    }
    emit changed();
    co_await applyToHandler();
    if (persistImmediately) {
        co_await persistVolume();
    } else {
        schedulePersist();
    }
    co_return volume_;
}

void PlaybackVolumeController::schedulePersist()
{
    if (!inputs_.persistenceEnabled || isDisposed()) {
        return;
    }
    persistTimer_.reset();
    persistTimer_ = inputs_.timers->start(kPersistDelay, false, [this] {
        launchDetached(persistVolume(), QStringLiteral("Volume write"));
    });
}

QCoro::Task<double> PlaybackVolumeController::toggleMute()
{
    if (volume_ > kSilent) {
        lastAudible_ = volume_;
        volume_ = 0.0;
    } else {
        // From 0.6 the first toggle gives 0 and the second 0.6 again.
        volume_ = clampAudibleVolume(lastAudible_);
    }
    emit changed();
    co_await applyToHandler();
    co_await persistVolume();
    co_return volume_;
}

QCoro::Task<void> PlaybackVolumeController::persistVolume()
{
    // This save carries the current values, so a delayed one still waiting is dropped.
    persistTimer_.reset();
    if (!inputs_.persistenceEnabled) {
        co_return;
    }
    // Taken before pendingWrite_ is replaced, so the new save waits for the old one. The volumes
    // are passed by value and stay as they are now, however long that wait lasts.
    const std::optional<Completer<Unit>> previous = pendingWrite_;
    Completer<Unit> done;
    pendingWrite_ = done;
    co_await write(previous, volume_, lastAudible_, done);
}

QCoro::Task<void> PlaybackVolumeController::write(std::optional<Completer<Unit>> previous, double volume,
                                                  double lastAudible, Completer<Unit> done)
{
    const std::weak_ptr<void> live = liveToken();
    if (previous) {
        // Its failure was logged by its own write.
        co_await previous->wait();
    }
    const auto writer = inputs_.write;
    std::exception_ptr failure;
    try {
        co_await writer(clampVolume(volume), clampAudibleVolume(lastAudible));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(QStringLiteral("Desktop playback volume persistence failed: ") + errorTextWithStackTrace(failure));
    }
    // Only the newest save clears the field; an older one would otherwise remove its successor
    // from the chain. The token is tested first because the controller may be gone after the
    // awaits.
    if (!live.expired() && pendingWrite_ && *pendingWrite_ == done) {
        pendingWrite_.reset();
    }
    // Completed after a failure too, or later saves and flush would wait forever.
    done.complete();
}

QCoro::Task<void> PlaybackVolumeController::flush()
{
    if (persistTimer_) {
        co_await persistVolume();
    }
    if (const std::optional<Completer<Unit>> pending = pendingWrite_) {
        co_await pending->wait();
    }
}

} // namespace tarlo
