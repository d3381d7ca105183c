/*
 * Keeps one optional settings row in memory and answers the store interface from it. Updates run
 * through apply, which checks for the armed failure, records the columns, changes the row and
 * wakes the watchers; the saveAll that finds no row does the same steps itself, since apply never
 * creates one. Each watcher has its own queue of row snapshots, which notify fills. A transaction
 * holds notifications back until its body ends, then sends one if the row differs, or puts row and
 * write log back on failure. Nothing locks, so use it from one thread with a running event loop.
 */
#pragma once

#include "features/settings/data/app_settings_store.h"

#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarlo::test {

// The settings row in memory behind the store interface, for repository
// tests. Records every write; a write can be armed to fail.
class InMemoryAppSettingsStore : public AppSettingsStore {
public:
    struct Write {
        QStringList columns;
        bool stamped = false;

        bool operator==(const Write&) const = default;
    };

    std::optional<SettingsRow> row;
    std::vector<Write> writes;
    // A write that names this column fails before it changes anything.
    QString failOnColumn;

    QCoro::Task<std::optional<SettingsRow>> getSettings() override
    {
        ++reads;
        // An explicit copy: g++ 12 moves from a member named in co_return.
        std::optional<SettingsRow> copy = row;
        co_return copy;
    }

    QCoro::AsyncGenerator<std::optional<SettingsRow>> watchSettings() override
    {
        // This coroutine holds the only lasting owner; watches_ keeps a weak pointer, so
        // destroying the generator ends the subscription.
        auto watch = std::make_shared<Watch>();
        watches_.push_back(watch);
        // The current row is queued up front, even when it is empty, so a watcher gets a first
        // value without a write.
        watch->pending.push_back(row);
        while (true) {
            while (watch->pending.empty()) {
                co_await WaitForChange{watch.get()};
            }
            auto next = watch->pending.front();
            watch->pending.pop_front();
            co_yield next;
        }
    }

    QCoro::Task<int> updateSettingsRow(SettingsColumnValues values) override
    {
        co_return apply(values, true);
    }

    QCoro::Task<int> updateSettingsColumns(SettingsColumnValues values) override
    {
        co_return apply(values, false);
    }

    QCoro::Task<void> saveAll(SettingsColumnValues insertValues, QStringList updateColumns) override
    {
        if (!row) {
            check(insertValues);
            row = SettingsRow{};
            for (const auto& [column, value] : insertValues) {
                row = row->with(column, value);
            }
            // Set after the given values, so the row has id 1 whatever they say.
            row = row->with(QStringLiteral("id"), qint64(1));
            saveAllInserted = true;
            record(insertValues, true);
            if (!inTransaction_) {
                notify();
            }
            co_return;
        }
        // With a row present, only columns listed in updateColumns change: values for a and b with
        // updateColumns {b} write b alone.
        SettingsColumnValues changes;
        for (const auto& pair : insertValues) {
            if (updateColumns.contains(pair.first)) {
                changes.append(pair);
            }
        }
        apply(changes, true);
    }

    QCoro::Task<int> updateHapticsMask(int categoryBit, bool enabled) override
    {
        if (!row) {
            co_return 0;
        }
        // A set bit means disabled. With mask 6, enabling bit 2 gives 4, and disabling bit 1 gives
        // 7.
        const qint64 mask = row->value(QStringLiteral("haptics_disabled")).toLongLong();
        co_return apply({{QStringLiteral("haptics_disabled"),
                          QVariant::fromValue<qint64>(enabled ? (mask & ~qint64(categoryBit)) : (mask | categoryBit))}},
                        true);
    }

    QCoro::Task<void> transaction(std::function<QCoro::Task<void>(AppSettingsStore& tx)> body) override
    {
        const auto before = row;
        const auto writesBefore = writes.size();
        ++transactions;
        inTransaction_ = true;
        std::exception_ptr failure;
        try {
            co_await body(*this);
        } catch (...) {
            failure = std::current_exception();
        }
        inTransaction_ = false;
        if (failure) {
            // Undone writes leave no record, but stamp, reads and transactions are not wound back.
            row = before;
            writes.resize(writesBefore);
            std::rethrow_exception(failure);
        }
        if (row != before) {
            notify();
        }
    }

    int reads = 0;
    int transactions = 0;
    bool saveAllInserted = false;
    qint64 stamp = 1000;

private:
    struct Watch {
        std::deque<std::optional<SettingsRow>> pending;
        std::coroutine_handle<> waiter;
    };

    struct WaitForChange {
        Watch* watch;
        bool await_ready() const noexcept { return !watch->pending.empty(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { watch->waiter = handle; }
        void await_resume() const noexcept {}
    };

    void check(const SettingsColumnValues& values) const
    {
        for (const auto& pair : values) {
            if (!failOnColumn.isEmpty() && pair.first == failOnColumn) {
                throw std::runtime_error("write refused");
            }
        }
    }

    void record(const SettingsColumnValues& values, bool stamped)
    {
        Write write{{}, stamped};
        for (const auto& pair : values) {
            write.columns.append(pair.first);
        }
        writes.push_back(write);
    }

    // Returns the number of rows changed, as an SQL update would: 0 without a row, though the
    // attempt is still recorded.
    int apply(const SettingsColumnValues& values, bool stamped)
    {
        check(values);
        record(values, stamped);
        if (!row) {
            return 0;
        }
        for (const auto& [column, value] : values) {
            row = row->with(column, value);
        }
        if (stamped) {
            // Counts up before use, so the first stamp is 1001 and no two stamped updates share
            // one.
            row = row->with(QStringLiteral("updated_at"), ++stamp);
        }
        if (!inTransaction_) {
            notify();
        }
        return 1;
    }

    // Watchers resume from the event loop, never inside the write itself.
    void notify()
    {
        std::erase_if(watches_, [](const std::weak_ptr<Watch>& weak) { return weak.expired(); });
        for (const auto& weak : watches_) {
            auto watch = weak.lock();
            watch->pending.push_back(row);
            // Taking the waiter out means that a second write before the timer fires adds to the
            // queue but does not schedule a second resume of the same handle.
            if (auto handle = std::exchange(watch->waiter, {})) {
                QTimer::singleShot(0, [weak, handle] {
                    // An expired watch means the coroutine frame is gone and the handle dangles.
                    if (!weak.expired()) {
                        handle.resume();
                    }
                });
            }
        }
    }

    std::vector<std::weak_ptr<Watch>> watches_;
    bool inTransaction_ = false;
};

} // namespace tarlo::test
