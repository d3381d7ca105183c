#pragma once

#include "database/tarlo_database.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace tarlo::test {

// The ids of rows, in order.
template <typename Row>
QStringList idsOf(const QList<Row>& rows)
{
    QStringList ids;
    for (const auto& row : rows) {
        ids.append(row.id);
    }
    return ids;
}

// A watch with a count of its delivered runs. Not movable: the counter is
// connected to this object.
template <typename T>
class CountedWatch {
public:
    explicit CountedWatch(std::unique_ptr<Watch<T>> watch)
        : watch_(std::move(watch))
    {
        QObject::connect(watch_.get(), &WatchQuery::updated, watch_.get(), [this] { ++runs_; });
        QObject::connect(watch_.get(), &WatchQuery::failed, watch_.get(), [this] { ++failures_; });
    }
    CountedWatch(const CountedWatch&) = delete;
    CountedWatch& operator=(const CountedWatch&) = delete;

    int runs() const { return runs_; }
    const std::optional<T>& value() const { return watch_->value(); }
    int failures() const { return failures_; }

    // The value once at least n runs were delivered.
    const T& after(int n)
    {
        EXPECT_TRUE(waitUntil([&] { return runs_ >= n; })) << "expected run " << n << ", saw " << runs_;
        static const T none{};
        return watch_->value() ? *watch_->value() : none;
    }
    const T& first() { return after(1); }
    // Waits until the delivered value equals expected.
    bool becomes(const T& expected)
    {
        return waitUntil([&] { return watch_->value() && *watch_->value() == expected; });
    }

private:
    std::unique_ptr<Watch<T>> watch_;
    int runs_ = 0;
    int failures_ = 0;
};

} // namespace tarlo::test
