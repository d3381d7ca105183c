#include "common_widgets/refresh_pull_tracker.h"

#include "common_widgets/tarlo_haptics.h"

#include <algorithm>
#include <array>

namespace tarlo {

namespace {

constexpr std::array<double, 3> kMarks = {0.25, 0.5, 0.75};
// Below a mark by this much counts as back under it.
constexpr double kFallBack = 0.06;
constexpr double kRearm = 0.94;

} // namespace

void RefreshPullTracker::scrollStarted(bool userDrag, double offsetFromTop, bool refreshing)
{
    tracking_ = !refreshing && userDrag && std::max(0.0, offsetFromTop) == 0;
    pull_ = 0;
    ticks_ = 0;
    triggered_ = false;
    rearmed_ = true;
}

void RefreshPullTracker::dragged(double delta, double viewportHeight)
{
    if (!tracking_) {
        return;
    }
    pull_ -= delta;
    evaluate(viewportHeight);
}

void RefreshPullTracker::evaluate(double viewportHeight)
{
    const double span = 0.25 * viewportHeight;
    const double progress = span > 0 ? std::max(pull_, 0.0) / span : 0.0;
    if (triggered_) {
        if (progress >= 1) {
            return;
        }
        triggered_ = false;
        rearmed_ = progress < kRearm;
        TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::thresholdOff);
        return;
    }
    if (progress < kRearm) {
        rearmed_ = true;
    }
    if (rearmed_ && progress >= 1) {
        triggered_ = true;
        ticks_ = 3;
        TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::thresholdOn);
        return;
    }
    int reached = int(std::count_if(kMarks.begin(), kMarks.end(), [&](double m) { return m <= progress; }));
    const bool back = ticks_ >= 1 && progress < kMarks[std::size_t(ticks_ - 1)] - kFallBack;
    if (ticks_ >= reached) {
        if (!back) {
            return;
        }
        reached = int(std::count_if(kMarks.begin(), kMarks.end(), [&](double m) { return progress >= m - kFallBack; }));
    }
    ticks_ = reached;
    TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::frequentTick);
}

RefreshRunner::RefreshRunner(std::shared_ptr<ReachabilityTimerSource> timers, QObject* parent)
    : QObject(parent)
    , timers_(std::move(timers))
{
}

void RefreshRunner::setRefreshing(bool refreshing)
{
    if (refreshing_ != refreshing) {
        refreshing_ = refreshing;
        emit refreshingChanged();
    }
}

QCoro::Task<void> RefreshRunner::refresh(std::function<QCoro::Task<void>()> action)
{
    settle_.reset();
    setRefreshing(true);
    std::exception_ptr failure;
    try {
        co_await action();
        TarloHaptics::confirm(HapticCategory::listsAndMenus);
    } catch (...) {
        failure = std::current_exception();
    }
    settle_ = timers_->start(kSettle, false, [this] { setRefreshing(false); });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarlo
