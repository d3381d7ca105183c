/*
 * Pins down how tryParseJsonObject answers a yes-or-no question about a stored capabilities text.
 * Text that is absent, broken or not an object gives false, while an object is parsed into
 * ServerCapabilities and the callback's answer is passed on. An object whose members have the
 * wrong kind throws instead.
 */
#include <gtest/gtest.h>

#include "api/models/capabilities_json.h"
#include "api/subsonic_exception.h"

namespace tarlo {
namespace {

bool sonicSimilarity(const ServerCapabilities& capabilities)
{
    return capabilities.supportsSonicSimilarity();
}

TEST(TryParseJsonObject, AnswersOnlyForAStoredObject)
{
    struct Case {
        const char* what;
        std::optional<QString> text;
        bool expected;
    };
    // False here can also mean an object without the extension; the next test counts the calls to
    // tell the two apart. The truncated and trailing-text cases do name the extension, so a reader
    // that stopped early would answer true.
    const Case cases[] = {
        {"absent", std::nullopt, false},
        {"empty", QString(), false},
        {"white space", QStringLiteral("   \n\t"), false},
        {"a list", QStringLiteral("[]"), false},
        {"a number", QStringLiteral("42"), false},
        {"a text", QStringLiteral("\"sonicSimilarity\""), false},
        {"null", QStringLiteral("null"), false},
        {"not JSON", QStringLiteral("{extensions:"), false},
        {"truncated", QStringLiteral(R"({"extensions":[{"name":"sonicSimilarity"})"), false},
        {"object followed by more", QStringLiteral(R"({"extensions":[{"name":"sonicSimilarity"}]} x)"), false},
        {"an object with the extension", QStringLiteral(R"({"extensions":[{"name":"sonicSimilarity","versions":[]}]})"),
         true},
        {"surrounded by white space", QStringLiteral(" {\"extensions\":[{\"name\":\"sonicSimilarity\"}]}\n"), true},
        {"an object with another extension", QStringLiteral(R"({"extensions":[{"name":"transcodeOffset"}]})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tryParseJsonObject(c.text, sonicSimilarity), c.expected);
    }
}

TEST(TryParseJsonObject, AsksTheQuestionOfAnEmptyObject)
{
    int asked = 0;
    // Says yes to an empty extension list, so "[]" mistaken for an empty object would give true
    // and raise the count.
    const auto yes = [&](const ServerCapabilities& capabilities) {
        ++asked;
        return capabilities.extensions.isEmpty();
    };
    EXPECT_TRUE(tryParseJsonObject(QStringLiteral("{}"), yes));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(tryParseJsonObject(QStringLiteral("[]"), yes));
    EXPECT_EQ(asked, 1);
}

TEST(TryParseJsonObject, AMemberOfTheWrongKindReachesTheCaller)
{
    EXPECT_THROW(tryParseJsonObject(QStringLiteral(R"({"extensions":5})"), sonicSimilarity),
                 SubsonicResponseFormatException);
    EXPECT_THROW(tryParseJsonObject(QStringLiteral(R"({"extensions":[{"name":1}]})"), sonicSimilarity),
                 SubsonicResponseFormatException);
}

} // namespace
} // namespace tarlo
