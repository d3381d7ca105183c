#include "features/library/presentation/detail_load_states.h"

#include "features/server/domain/reachability_timer_source.h"

#include <QMetaEnum>

namespace tarlo {

QString debugText(DetailHydrationPhase phase)
{
    return QStringLiteral("DetailHydrationPhase.")
        + QLatin1String(QMetaEnum::fromType<DetailHydrationPhase>().valueToKey(int(phase)));
}

DetailHydration::DetailHydration(std::shared_ptr<ReachabilityTimerSource> timers, std::function<void()> onWatchdog)
    : timers_(timers ? std::move(timers) : systemReachabilityTimerSource())
    , onWatchdog_(std::move(onWatchdog))
{
}

DetailHydration::~DetailHydration() = default;

int DetailHydration::begin()
{
    const int generation = ++generation_;
    watchdog_ = timers_->start(kWatchdog, false, [this, generation] {
        // The callback may destroy the timer: keep it until the end.
        std::unique_ptr<ScheduledTimer> fired = std::move(watchdog_);
        if (generation != generation_ || phase_ != DetailHydrationPhase::running) {
            return;
        }
        phase_ = DetailHydrationPhase::failed;
        if (onWatchdog_) {
            onWatchdog_();
        }
    });
    return generation;
}

bool DetailHydration::settle(int generation, DetailHydrationPhase outcome)
{
    if (generation != generation_) {
        return false;
    }
    watchdog_.reset();
    phase_ = outcome;
    return true;
}

void DetailHydration::cancelWatchdog()
{
    watchdog_.reset();
}

} // namespace tarlo
