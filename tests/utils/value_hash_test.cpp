/*
 * Checks that equal values hash alike, and that order and presence change the hash for the sample
 * values.
 */
#include <gtest/gtest.h>

#include "utils/value_hash.h"

#include <QList>

#include <optional>

namespace tarlo {
namespace {

TEST(ValueHash, CombinationIsOrderedAndZeroSignless)
{
    EXPECT_EQ(combinedHash(1, QStringLiteral("a"), 2.5), combinedHash(1, QStringLiteral("a"), 2.5));
    EXPECT_NE(combinedHash(1, 2), combinedHash(2, 1));
    // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would give
    // equal values different hashes.
    EXPECT_EQ(combinedHash(0.0), combinedHash(-0.0));
    EXPECT_NE(orderedListHash(QList<int>{1, 2}), orderedListHash(QList<int>{2, 1}));
}

TEST(ValueHash, AbsentAndPresentOptionalsHashApart)
{
    const std::optional<QString> absent;
    const std::optional<QString> empty = QString();
    EXPECT_EQ(combinedHash(absent), combinedHash(std::optional<QString>()));
    EXPECT_EQ(combinedHash(std::optional<int>(5)), combinedHash(std::optional<int>(5)));
    // An absent optional and one holding a null string are unequal, so presence has to enter the
    // hash.
    EXPECT_NE(combinedHash(absent), combinedHash(empty));
    EXPECT_NE(combinedHash(std::optional<int>(5)), combinedHash(std::optional<int>(6)));
}

TEST(ValueHash, BitSetHashIsTheHashOfThePackedFlags)
{
    // The first flag is bit 0, so the flags weigh 1, 2 and 4, and all three set give 7.
    EXPECT_EQ(bitSetHash(true, true, true), valueHash(7));
    EXPECT_EQ(bitSetHash(true, false, false), valueHash(1));
    EXPECT_EQ(bitSetHash(false, true, false), valueHash(2));
    EXPECT_EQ(bitSetHash(false, false, true), valueHash(4));
    EXPECT_EQ(bitSetHash(false, false, false), valueHash(0));
}

} // namespace
} // namespace tarlo
