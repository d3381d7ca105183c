/*
 * Numbers the hydration runs of a page so that a late answer from an overtaken run cannot change
 * the phase. begin raises the generation and arms a one-shot watchdog; track waits for the request
 * and for the page's reading of it, then settles under the number it was given. The watchdog and
 * settle both compare that number with the newest one.
 */
#include "features/library/presentation/detail_load_states.h"

#include "features/server/domain/reachability_timer_source.h"

#include <QMetaEnum>

namespace tarlo {

bool hydrationCountsAsFailed(const std::optional<LibrarySyncState>& state)
{
    if (!state) {
        return false;
    }
    return state->status == LibrarySyncStatus::failed || state->status == LibrarySyncStatus::cancelled
        || state->status == LibrarySyncStatus::deferred;
}

QCoro::Task<std::optional<LibrarySyncState>> asHydrationRequest(QCoro::Task<LibrarySyncState> sync)
{
    co_return co_await std::move(sync);
}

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
    // The phase is left alone here: unless setRunning is called first, a run begun after a settled
    // one has a watchdog that fires without effect.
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

QCoro::Task<bool> DetailHydration::track(QPointer<QObject> page, QCoro::Task<std::optional<LibrarySyncState>> request,
                                         OutcomeReader readOutcome, std::function<void(int generation)> onSettled)
{
    // This object lives in the page: after a wait it is touched only while
    // the page is there.
    const int generation = begin();
    DetailHydrationPhase outcome = DetailHydrationPhase::failed;
    bool failed = true;
    try {
        const std::optional<LibrarySyncState> answer = co_await std::move(request);
        // Worked out before the page test, so that a page that has gone still gives the right
        // return value.
        failed = hydrationCountsAsFailed(answer);
        if (!page) {
            co_return failed;
        }
        QCoro::Task<DetailHydrationPhase> reading = readOutcome(answer);
        outcome = co_await std::move(reading);
    } catch (...) {
        // A throw while reading the outcome lands here too, so the run counts as failed even if
        // the answer itself was good.
        failed = true;
        outcome = DetailHydrationPhase::failed;
    }
    // The order matters: this object goes with the page, so settle may be reached only after the
    // page test.
    if (page && settle(generation, outcome) && onSettled) {
        onSettled(generation);
    }
    // This tells of the answer or a throw, not of the outcome: a reader that returns failed
    // without throwing leaves it false after a good answer.
    co_return failed;
}

} // namespace tarlo
