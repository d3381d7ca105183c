#pragma once

#include "features/server/domain/reachability_timer_source.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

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
    double pull() const { return pull_; }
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

// The pull-to-refresh of one list as its QML view drives it: the tracker
// fed from the list's drags, and the runner around the host's action.
class RefreshIndicatorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool tracking READ tracking NOTIFY changed)
    Q_PROPERTY(bool triggered READ triggered NOTIFY changed)
    Q_PROPERTY(double pull READ pull NOTIFY changed)

public:
    using Action = std::function<QCoro::Task<void>()>;

    explicit RefreshIndicatorState(QObject* parent = nullptr);
    RefreshIndicatorState(Action action, std::shared_ptr<ReachabilityTimerSource> timers, QObject* parent = nullptr);

    void setAction(Action action) { action_ = std::move(action); }

    // A state whose action is `refresh` of `owner`, for as long as the owner
    // lives.
    template <class Owner>
    static RefreshIndicatorState* refreshOf(Owner* owner, QCoro::Task<void> (Owner::*refresh)(), QObject* parent)
    {
        QPointer<Owner> guard(owner);
        return new RefreshIndicatorState(
            [guard, refresh]() -> QCoro::Task<void> {
                if (guard) {
                    QCoro::Task<void> run = (guard.data()->*refresh)();
                    co_await std::move(run);
                }
            },
            systemReachabilityTimerSource(), parent);
    }

    bool refreshing() const { return runner_.refreshing(); }
    // The host's action runs now (the spinner shows).
    bool running() const { return running_; }
    bool tracking() const { return tracker_.tracking(); }
    bool triggered() const { return tracker_.triggered(); }
    double pull() const { return tracker_.pull(); }

    Q_INVOKABLE void scrollStarted(bool userDrag, double offsetFromTop);
    Q_INVOKABLE void dragged(double delta, double viewportHeight);
    // The drag let go: past the threshold the refresh starts (true).
    Q_INVOKABLE bool released();

signals:
    void changed();
    // drag, armed, refresh, done or canceled, for lists that draw their own progress.
    void statusChanged(const QString& status);

private:
    QCoro::Task<void> run();
    void setStatus(const QString& status);

    Action action_;
    RefreshPullTracker tracker_;
    RefreshRunner runner_;
    bool running_ = false;
    QString status_;
};

} // namespace tarlo
