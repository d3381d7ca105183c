#include "features/server/domain/reachability_timer_source.h"

#include <QPointer>
#include <QTimer>

namespace tarlo {

namespace {

class QtScheduledTimer : public ScheduledTimer {
public:
    QtScheduledTimer(std::chrono::milliseconds interval, bool periodic, std::function<void()> onFire)
        : timer_(new QTimer)
    {
        timer_->setSingleShot(!periodic);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [onFire = std::move(onFire)] {
            // A copy: the callback may destroy this timer, and with it the slot.
            const auto fire = onFire;
            fire();
        });
        timer_->start(interval);
    }

    ~QtScheduledTimer() override
    {
        // Later: the callback that cancels may be running inside the timer's own signal.
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
    }

private:
    QPointer<QTimer> timer_;
};

class SystemTimerSource : public ReachabilityTimerSource {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<ScheduledTimer> start(std::chrono::milliseconds interval, bool periodic,
                                          std::function<void()> onFire) override
    {
        return std::make_unique<QtScheduledTimer>(interval, periodic, std::move(onFire));
    }
};

} // namespace

std::shared_ptr<ReachabilityTimerSource> systemReachabilityTimerSource()
{
    return std::make_shared<SystemTimerSource>();
}

} // namespace tarlo
