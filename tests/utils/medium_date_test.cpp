/*
 * Formats one fixed date in several locales and compares the text with the expected medium form.
 * Each locale is one parameterised case, and a failure also prints the long pattern and the medium
 * pattern derived from it.
 */
#include "utils/medium_date.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

struct MediumDateCase {
    const char* locale;
    const char* expected;
};

class MediumDateTest : public ::testing::TestWithParam<MediumDateCase> {};

// The weekday goes from the long form, wherever it stands, and the month is
// abbreviated; nothing else of the locale's order and words changes.
TEST_P(MediumDateTest, IsTheLongDateWithoutItsWeekdayAndWithAShortMonth)
{
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    // With 21 as the day, a swap of day and month cannot go unnoticed.
    const QString text = mediumDateText(QDate(2026, 12, 21), locale);
    EXPECT_EQ(text, QString::fromUtf8(GetParam().expected))
        << "long pattern: " << locale.dateFormat(QLocale::LongFormat).toStdString()
        << ", medium: " << mediumDatePattern(locale).toStdString();
}

// The last argument names each case after its locale. GoogleTest accepts letters, digits and
// underscores there, so "en_US" works where "en-US" would not.
INSTANTIATE_TEST_SUITE_P(Locales, MediumDateTest,
                         ::testing::Values(MediumDateCase{"en_US", "Dec 21, 2026"}, MediumDateCase{"C", "Dec 21, 2026"},
                                           MediumDateCase{"en_GB", "21 Dec 2026"},
                                           MediumDateCase{"de_DE", "21. Dez. 2026"},
                                           MediumDateCase{"fr_FR", "21 déc. 2026"},
                                           MediumDateCase{"ja_JP", "2026年12月21日"},
                                           MediumDateCase{"es_ES", "21 de dic de 2026"}),
                         [](const auto& info) { return std::string(info.param.locale); });

} // namespace
} // namespace tarlo::test
