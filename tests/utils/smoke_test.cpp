/*
 * Checks that runTask hands back the value a coroutine returns.
 */
#include <gtest/gtest.h>

#include "support/task_runner.h"

namespace {

QCoro::Task<int> answer()
{
    co_return 42;
}

TEST(TaskRunner, ReturnsTheValueOfACompletedTask)
{
    EXPECT_EQ(tarlo::test::runTask(answer()), 42);
}

} // namespace
