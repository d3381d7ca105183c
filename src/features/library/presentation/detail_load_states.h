#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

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

private:
    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::function<void()> onWatchdog_;
    std::unique_ptr<ScheduledTimer> watchdog_;
    DetailHydrationPhase phase_ = DetailHydrationPhase::running;
    int generation_ = 0;
};

} // namespace tarlo
