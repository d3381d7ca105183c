#include <gtest/gtest.h>

#include "utils/value_hash.h"

#include <QList>

namespace tarlo {
namespace {

TEST(ValueHash, CombinationIsOrderedAndZeroSignless)
{
    EXPECT_EQ(combinedHash(1, QStringLiteral("a"), 2.5), combinedHash(1, QStringLiteral("a"), 2.5));
    EXPECT_NE(combinedHash(1, 2), combinedHash(2, 1));
    EXPECT_EQ(combinedHash(0.0), combinedHash(-0.0));
    EXPECT_NE(orderedListHash(QList<int>{1, 2}), orderedListHash(QList<int>{2, 1}));
}

} // namespace
} // namespace tarlo
