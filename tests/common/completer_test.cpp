#include <gtest/gtest.h>

#include "common/completer.h"
#include "support/task_runner.h"

#include <QThread>

#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

TEST(CompleterTest, WaitersResumeFromTheEventLoopNotInsideTheCompletingCall)
{
    Completer<int> c;
    int seen = 0;
    auto waiter = [](Completer<int> in, int& out) -> QCoro::Task<void> { out = co_await in.wait(); }(c, seen);
    c.complete(7);
    EXPECT_EQ(seen, 0) << "resumed inside complete()";
    ASSERT_TRUE(test::waitUntil([&] { return seen == 7; }));
}

TEST(CompleterTest, EveryWaiterGetsTheFirstOutcome)
{
    struct Row {
        const char* name;
        bool fail;
    };
    for (const Row row : {Row{"value", false}, Row{"error", true}}) {
        Completer<QString> c;
        auto first = share(c.wait());
        auto second = share(c.wait());
        if (row.fail) {
            c.completeError(std::make_exception_ptr(std::runtime_error("broken")));
        } else {
            c.complete(QStringLiteral("one"));
        }
        // Completing again changes nothing.
        c.complete(QStringLiteral("two"));
        for (const auto& waiter : {first, second}) {
            if (row.fail) {
                EXPECT_THROW(test::runTask(waiter.wait()), std::runtime_error) << row.name;
            } else {
                EXPECT_EQ(test::runTask(waiter.wait()), QStringLiteral("one")) << row.name;
            }
        }
        // A wait that starts after completion returns at once.
        EXPECT_TRUE(c.isCompleted());
        if (!row.fail) {
            EXPECT_EQ(test::runTask(c.wait()), QStringLiteral("one"));
        }
    }
}

TEST(CompleterTest, ValueFromAnotherThreadResumesTheWaiterOnItsOwnThread)
{
    Completer<int> c;
    QThread* resumedOn = nullptr;
    auto waiter = [](Completer<int> in, QThread*& where) -> QCoro::Task<int> {
        const int v = co_await in.wait();
        where = QThread::currentThread();
        co_return v;
    }(c, resumedOn);
    std::thread producer([c] { c.complete(42); });
    producer.join();
    EXPECT_EQ(test::runTask(std::move(waiter)), 42);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

} // namespace
} // namespace tarlo
