/*
 * Checks that a queue row is named by its song id plus how many times that id came before it, so a
 * song queued twice has two distinct keys, and that two queues compare equal as members whatever
 * their order.
 */
#include "features/player/domain/queue_row_key.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(QueueRowKeyTest, RowsOfOneSongAreToldApartByTheirOccurrence)
{
    const QStringList queue{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(queueRowKey(queue, 0), (QueueRowKey{QStringLiteral("a"), 0}));
    EXPECT_EQ(queueRowKey(queue, 1), (QueueRowKey{QStringLiteral("b"), 0}));
    EXPECT_EQ(queueRowKey(queue, 2), (QueueRowKey{QStringLiteral("a"), 1}));
    EXPECT_EQ(queueRowKey(queue, 3), QueueRowKey{}) << "outside the list";

    // Lists counted one after another, of one length, each with its own
    // occurrences: a remembered count never answers for another list.
    for (int round = 0; round < 6; ++round) {
        // The replaced place moves 0, 1, 2, 0, 1, 2 over the rounds, alternating with a
        // same-length list that also holds "w", so counts kept by length or by id alone would give
        // wrong numbers.
        QStringList other{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
        other[round % 3] = QStringLiteral("w");
        EXPECT_EQ(queueRowOccurrences(other), (QList<int>{0, 0, 0}));
        QStringList twice{QStringLiteral("w"), QStringLiteral("w"), QStringLiteral("w")};
        EXPECT_EQ(queueRowOccurrences(twice), (QList<int>{0, 1, 2}));
    }
}

TEST(QueueRowKeyTest, SameMembersCountsEachSongWithItsMultiplicity)
{
    struct Case {
        QStringList a;
        QStringList b;
        bool same;
    };
    const QString x = QStringLiteral("x");
    const QString y = QStringLiteral("y");
    // The second pair has equal length and equal distinct songs; just the counts differ, two x
    // against one.
    const Case cases[] = {
        {{x, y, x}, {x, x, y}, true},
        {{x, y, x}, {x, y, y}, false},
        {{x, y}, {x, y, x}, false},
        {{}, {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameQueueMembers(c.a, c.b), c.same) << c.a.join(',').toStdString() << " / "
                                                       << c.b.join(',').toStdString();
    }
}

} // namespace
} // namespace tarlo
