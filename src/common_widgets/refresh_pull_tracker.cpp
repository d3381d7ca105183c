/*
 * Decides from a list's drags whether a pull starts a refresh, and runs it. Drags pass through
 * RefreshIndicatorState into the tracker, which measures the pull against a quarter of the
 * viewport height and plays the haptics. On release, a triggered pull launches run() as a detached
 * task, which hands the action to the runner. The runner's refreshing state feeds back into
 * scrollStarted(), where it blocks tracking. The coroutines check a QPointer after waiting, since
 * their object may be gone by then.
 */
#include "common_widgets/refresh_pull_tracker.h"

#include "common_widgets/tarlo_haptics.h"
#include "common/detached_task.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace tarlo {

namespace {

constexpr std::array<double, 3> kMarks = {0.25, 0.5, 0.75};
// Below a mark by this much counts as back under it.
constexpr double kFallBack = 0.06;
// Progress must drop below this before the threshold can fire again, so a pull hovering around 1
// does not keep buzzing.
constexpr double kRearm = 0.94;

} // namespace

void RefreshPullTracker::scrollStarted(bool userDrag, double offsetFromTop, bool refreshing)
{
    // A negative offset, the list being overscrolled past its top, counts as being at the top.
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
    // pull_ itself is not held at 0: after pushing the list up by 30, the first 30 of a new pull
    // only make up for that.
    pull_ -= delta;
    evaluate(viewportHeight);
}

void RefreshPullTracker::evaluate(double viewportHeight)
{
    // A viewport 800 high gives a span of 200, so a pull of 100 is a progress of 0.5. A height of
    // 0 gives no progress instead of a division by zero.
    const double span = 0.25 * viewportHeight;
    const double progress = span > 0 ? std::max(pull_, 0.0) / span : 0.0;
    if (triggered_) {
        if (progress >= 1) {
            return;
        }
        triggered_ = false;
        // Falling to 0.97 ends the trigger but leaves it disarmed, so going back to 1 does nothing
        // until the pull has been under 0.94.
        rearmed_ = progress < kRearm;
        TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::thresholdOff);
        return;
    }
    if (progress < kRearm) {
        rearmed_ = true;
    }
    if (rearmed_ && progress >= 1) {
        triggered_ = true;
        // A fast drag can skip marks; counting all three as passed keeps them from ticking
        // afterwards.
        ticks_ = 3;
        TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::thresholdOn);
        return;
    }
    int reached = int(std::count_if(kMarks.begin(), kMarks.end(), [&](double m) { return m <= progress; }));
    // With two ticks, 0.46 changes nothing although it is under the 0.5 mark. At 0.43 the pull is
    // below 0.44, and the recount with the same margin leaves one tick.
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
    QPointer<RefreshRunner> self(this);
    // An earlier run's settle timer, left pending, could clear refreshing_ in the middle of this
    // run.
    settle_.reset();
    setRefreshing(true);
    // Kept until after the settle timer starts, so a failed refresh leaves the refreshing state
    // the same way as a successful one.
    std::exception_ptr failure;
    try {
        co_await action();
        TarloHaptics::confirm(HapticCategory::listsAndMenus);
    } catch (...) {
        failure = std::current_exception();
    }
    // The list may have gone while its refresh ran.
    if (self) {
        settle_ = timers_->start(kSettle, false, [this] { setRefreshing(false); });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

RefreshIndicatorState::RefreshIndicatorState(QObject* parent)
    : RefreshIndicatorState({}, systemReachabilityTimerSource(), parent)
{
}

RefreshIndicatorState::RefreshIndicatorState(Action action, std::shared_ptr<ReachabilityTimerSource> timers,
                                             QObject* parent)
    : QObject(parent)
    , action_(std::move(action))
    , runner_(std::move(timers))
{
    // The settle timer clears the refreshing state after the run has ended, when nothing else here
    // would emit changed.
    connect(&runner_, &RefreshRunner::refreshingChanged, this, &RefreshIndicatorState::changed);
}

void RefreshIndicatorState::setStatus(const QString& status)
{
    if (status_ != status) {
        status_ = status;
        emit statusChanged(status);
    }
}

void RefreshIndicatorState::scrollStarted(bool userDrag, double offsetFromTop)
{
    tracker_.scrollStarted(userDrag, offsetFromTop, runner_.refreshing());
    emit changed();
}

void RefreshIndicatorState::dragged(double delta, double viewportHeight)
{
    if (!tracker_.tracking()) {
        return;
    }
    tracker_.dragged(delta, viewportHeight);
    if (tracker_.pull() > 0) {
        setStatus(tracker_.triggered() ? QStringLiteral("armed") : QStringLiteral("drag"));
    }
    emit changed();
}

bool RefreshIndicatorState::released()
{
    // Read before scrollEnded() clears it. The tracker's triggered state survives until the next
    // scrollStarted().
    const bool wasTracking = tracker_.tracking();
    const bool start = wasTracking && tracker_.triggered() && !running_;
    tracker_.scrollEnded();
    emit changed();
    if (!wasTracking) {
        return false;
    }
    if (!start) {
        setStatus(QStringLiteral("canceled"));
        return false;
    }
    setStatus(QStringLiteral("refresh"));
    running_ = true;
    emit changed();
    launchDetached(run(), QStringLiteral("Pull to refresh"));
    return true;
}

QCoro::Task<void> RefreshIndicatorState::run()
{
    QPointer<RefreshIndicatorState> self(this);
    const Action action = action_;
    // Used for both outcomes, so running_ is cleared and the status becomes done after a failure
    // too.
    const auto finish = [self] {
        if (self) {
            self->running_ = false;
            self->setStatus(QStringLiteral("done"));
            emit self->changed();
        }
    };
    try {
        // Named first: g++ 12 destroys a capturing lambda written inside
        // co_await twice.
        std::function<QCoro::Task<void>()> work = action;
        // Calling an empty std::function throws, so a state without an action runs work that ends
        // at once and still goes through the whole cycle.
        if (!work) {
            work = []() -> QCoro::Task<void> { co_return; };
        }
        co_await runner_.refresh(std::move(work));
    } catch (...) {
        finish();
        throw; // logged by the launcher, as the list's own refresh would
    }
    finish();
}

} // namespace tarlo
