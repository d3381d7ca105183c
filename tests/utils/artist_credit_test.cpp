/*
 * Feeds credit lines to the splitter and compares the ordered list of artist names it returns.
 */
#include "utils/artist_names.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Word separators match in any letter case. Empty parts are dropped, so "Left Feat." gives one
// name, and a credit of nothing but separators gives an empty list.
TEST(SplitArtistCreditTest, SplitsOnSeparatorsAndWholeWordsOnly)
{
    const struct {
        const char* credit;
        QStringList names;
    } cases[] = {
        {"X feat. Y & Z", {"X", "Y", "Z"}},
        {"X Feat Y", {"X", "Y"}},
        {"X ft. Y", {"X", "Y"}},
        {"X FT Y", {"X", "Y"}},
        {"X with Y", {"X", "Y"}},
        {"A, B", {"A", "B"}},
        {"A,B&C", {"A", "B", "C"}},
        // The words inside names are not separators.
        {"Daft Punk", {"Daft Punk"}},
        {"Within Temptation", {"Within Temptation"}},
        {"Featurette", {"Featurette"}},
        {"Swift Withers", {"Swift Withers"}},
        {"Left Feat.", {"Left"}},
        {" , & ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitArtistCredit(QString::fromUtf8(c.credit)), c.names) << c.credit;
    }
}

} // namespace
} // namespace tarlo
