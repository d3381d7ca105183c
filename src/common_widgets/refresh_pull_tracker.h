#pragma once

#include "features/server/domain/reachability_timer_source.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

// Haptic ticks while the user pulls a list down to refresh it: one at each
// quarter of the way, a firm one on reaching the threshold and a light one
// on falling back below it. Fed from the list's own scroll events.
class RefreshPullTracker {
public:
    // A scroll began: a user drag with nothing of the list above the viewport
    // starts tracking, unless a refresh runs or just ended.
    void scrollStarted(bool userDrag, double offsetFromTop, bool refreshing);
    void scrollEnded() { tracking_ = false; }
    // A drag moved the list by delta (negative when pulled down) or
    // overscrolled it by overscroll (negative past the top).
    void dragged(double delta, double viewportHeight);
    void overscrolled(double overscroll, double viewportHeight) { dragged(overscroll, viewportHeight); }

    bool tracking() const { return tracking_; }
    int ticks() const { return ticks_; }
    bool triggered() const { return triggered_; }

private:
    void evaluate(double viewportHeight);

    bool tracking_ = false;
    double pull_ = 0;
    int ticks_ = 0;
    bool triggered_ = false;
    bool rearmed_ = true;
};

// The refresh action's wrapper: confirms a success and keeps the refreshing
// state 300 ms past the end, so the list settling back gives no ticks.
class RefreshRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    static constexpr std::chrono::milliseconds kSettle{300};

    explicit RefreshRunner(std::shared_ptr<ReachabilityTimerSource> timers = systemReachabilityTimerSource(),
                           QObject* parent = nullptr);

    bool refreshing() const { return refreshing_; }
    // A failure of the action reaches the caller unchanged.
    QCoro::Task<void> refresh(std::function<QCoro::Task<void>()> action);

signals:
    void refreshingChanged();

private:
    void setRefreshing(bool refreshing);

    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::unique_ptr<ScheduledTimer> settle_;
    bool refreshing_ = false;
};

} // namespace tarlo
