#pragma once

#include "features/library/domain/library_sync_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ReachabilityTimerSource;
class ScheduledTimer;

namespace detail_load_enums {
Q_NAMESPACE
enum class DetailHydrationPhase { running, settled, failed };
Q_ENUM_NS(DetailHydrationPhase)
// How a detail page's notice is shown.
enum class DetailNoticeLevel { info, success, error };
Q_ENUM_NS(DetailNoticeLevel)
} // namespace detail_load_enums
using detail_load_enums::DetailHydrationPhase;
using detail_load_enums::DetailNoticeLevel;

// "DetailHydrationPhase.running" and so on.
QString debugText(DetailHydrationPhase phase);

// A hydration answer counts as failed when its sync ended failed, cancelled
// or deferred; no answer at all does not.
bool hydrationCountsAsFailed(const std::optional<LibrarySyncState>& state);
// A refresh's sync as a hydration request.
QCoro::Task<std::optional<LibrarySyncState>> asHydrationRequest(QCoro::Task<LibrarySyncState> sync);

// The numbered hydration runs of one detail page: only the newest run may
// change the page, and its watchdog turns a run that is still going after
// 20 s into `failed`. A run that answers after its watchdog still settles.
class DetailHydration {
public:
    static constexpr std::chrono::seconds kWatchdog{20};

    // `onWatchdog` runs when the newest run's watchdog fires while the phase
    // is still running (the phase is already failed then).
    DetailHydration(std::shared_ptr<ReachabilityTimerSource> timers, std::function<void()> onWatchdog);
    ~DetailHydration();

    DetailHydrationPhase phase() const { return phase_; }
    int generation() const { return generation_; }
    bool isCurrent(int generation) const { return generation == generation_; }

    // A new run: its generation, with the watchdog armed anew.
    int begin();
    // A refresh puts the page back to running before its run starts.
    void setRunning() { phase_ = DetailHydrationPhase::running; }
    // The run's outcome; false (and nothing changes) for a run overtaken
    // by a newer one.
    bool settle(int generation, DetailHydrationPhase outcome);
    void cancelWatchdog();

    // Reads what the mirror holds after the answer and gives the run's
    // outcome; called only while the page is there.
    using OutcomeReader = std::function<QCoro::Task<DetailHydrationPhase>(std::optional<LibrarySyncState> answer)>;
    // One tracked run of `request` for `page`, which owns this object: a
    // new generation with its watchdog, the answer, the page's reading of
    // the outcome, and the phase settled when the run is still the newest
    // (then `onSettled` runs). A request that throws ends failed. True
    // when the run counts as failed; nothing touches a page that has gone.
    QCoro::Task<bool> track(QPointer<QObject> page, QCoro::Task<std::optional<LibrarySyncState>> request,
                            OutcomeReader readOutcome, std::function<void(int generation)> onSettled);

private:
    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::function<void()> onWatchdog_;
    std::unique_ptr<ScheduledTimer> watchdog_;
    DetailHydrationPhase phase_ = DetailHydrationPhase::running;
    int generation_ = 0;
};

} // namespace tarlo
