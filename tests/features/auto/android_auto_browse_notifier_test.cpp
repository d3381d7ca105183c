/*
 * Checks that the notifier keeps a stream for each node id, that a new listener gets the latest
 * value at once, and that closeAll silences them. One notifier goes through the whole sequence, so
 * the counts in seen build up and every step depends on the ones before it.
 */
#include "features/auto/data/android_auto_browse_notifier.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(AndroidAutoBrowseNotifierTest, ThreeReplayingStreamsThatGoQuietOnceClosed)
{
    AndroidAutoBrowseNotifier notifier;
    // An unknown id gives null, so callers have to check the pointer before they listen.
    EXPECT_EQ(notifier.stream(QStringLiteral("elsewhere")), nullptr);
    QHash<QString, int> seen;
    for (const auto& id : AndroidAutoBrowseNotifier::nodeIds()) {
        ASSERT_NE(notifier.stream(id), nullptr) << id.toStdString();
        notifier.stream(id)->listen([&seen, id](const QVariantMap& m) {
            EXPECT_TRUE(m.isEmpty());
            ++seen[id];
        });
    }
    // Each listener got the seed at once.
    EXPECT_EQ(seen.value(QStringLiteral("root")), 1);
    notifier.notifyAll();
    for (const auto& id : AndroidAutoBrowseNotifier::nodeIds()) {
        EXPECT_EQ(seen.value(id), 2) << id.toStdString();
    }

    // A late listener is handed the latest value at once.
    int late = 0;
    const int handle = notifier.stream(QStringLiteral("recent"))->listen([&late](const QVariantMap&) { ++late; });
    EXPECT_EQ(late, 1);
    notifier.stream(QStringLiteral("recent"))->cancel(handle);
    notifier.notifyAll();
    EXPECT_EQ(late, 1);

    test::runTask(notifier.closeAll());
    notifier.notifyAll();
    for (const auto& id : AndroidAutoBrowseNotifier::nodeIds()) {
        EXPECT_TRUE(notifier.stream(id)->isClosed());
        // Three is the seed plus the two notifyAll calls before closeAll; the call after it adds
        // nothing.
        EXPECT_EQ(seen.value(id), 3) << id.toStdString();
    }
    int afterClose = 0;
    // The closed stream can still be reached, but it no longer replays its value.
    notifier.stream(QStringLiteral("root"))->listen([&afterClose](const QVariantMap&) { ++afterClose; });
    EXPECT_EQ(afterClose, 0);
}

} // namespace
} // namespace tarlo
