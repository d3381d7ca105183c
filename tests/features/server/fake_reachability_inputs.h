/*
 * Each started timer is an entry shared by the source's list and the handle given to the caller,
 * so either side can mark it cancelled. Advancing the clock picks due entries from that list, sets
 * the time to each one's due moment and calls it, with the event loop run in between. The network
 * reader is independent of this and signals whenever its list is set.
 */
#pragma once

// A clock and timers that move only when the test says so, and a network
// reader whose list the test sets.

#include "features/server/domain/network_connection_reader.h"
#include "features/server/domain/reachability_timer_source.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace tarlo::test {

class FakeTimerSource : public ReachabilityTimerSource {
public:
    struct Entry {
        qint64 dueMs;
        qint64 intervalMs;
        bool periodic;
        std::function<void()> onFire;
        bool cancelled = false;
    };

    explicit FakeTimerSource(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
        : start_(std::move(start))
    {
    }

    QDateTime now() const override { return start_.addMSecs(nowMs_); }

    std::unique_ptr<ScheduledTimer> start(std::chrono::milliseconds interval, bool periodic,
                                          std::function<void()> onFire) override
    {
        // Due times count from the fake clock, so a timer started inside a callback is placed
        // relative to the moment that callback fired.
        auto entry = std::make_shared<Entry>(Entry{nowMs_ + interval.count(), interval.count(), periodic, std::move(onFire)});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock, firing every due timer in time order and letting the
    // event loop run after each.
    void advance(std::chrono::milliseconds by)
    {
        const qint64 target = nowMs_ + by.count();
        for (;;) {
            // Queued work may start or cancel timers, so it runs before each search for the next
            // one.
            settle();
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_) {
                // The strict comparison lets timers due at the same moment fire in the order they
                // were started.
                if (!entry->cancelled && entry->dueMs <= target && (!next || entry->dueMs < next->dueMs)) {
                    next = entry;
                }
            }
            if (!next) {
                break;
            }
            nowMs_ = next->dueMs;
            if (next->periodic) {
                // Rescheduled before the call: a 5 s timer advanced by 12 s fires at 5 and 10 and
                // is next due at 15. The minimum of 1 ms keeps a zero interval from looping
                // forever at one time.
                next->dueMs += std::max<qint64>(next->intervalMs, 1);
            } else {
                next->cancelled = true;
            }
            const auto fire = next->onFire;
            fire();
        }
        nowMs_ = target;
        settle();
    }

    int pendingCount() const
    {
        // Entries stay in the list for good; fired one-shot timers and dropped handles are told
        // apart by the flag alone.
        return int(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->cancelled; }));
    }

    static void settle()
    {
        // The number of rounds is fixed because handling one event can post another.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, 0);
        }
    }

private:
    class Handle : public ScheduledTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry)
            : entry_(std::move(entry))
        {
        }
        // Destroying the handle cancels the timer, so the caller must keep it for as long as the
        // timer should run.
        ~Handle() override { entry_->cancelled = true; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    QDateTime start_;
    qint64 nowMs_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

class FakeNetworkReader : public NetworkConnectionReader {
public:
    explicit FakeNetworkReader(ConnectionList list = QList<ConnectionKind>{ConnectionKind::wifi})
        : list_(std::move(list))
    {
    }
    ConnectionList connections() const override { return list_; }
    void set(ConnectionList list)
    {
        // Stored before the signal, so a slot that reads connections() gets the new list. The
        // signal is sent even for an equal list.
        list_ = std::move(list);
        emit connectionsChanged();
    }

private:
    ConnectionList list_;
};

} // namespace tarlo::test
