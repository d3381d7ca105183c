/*
 * Parses small ARB texts into message catalogs and checks what they render and what they refuse.
 * Each test goes through one helper, so a bad file fails while it is parsed, and a bad message key
 * or argument fails later, in format().
 */
#include <gtest/gtest.h>

#include "common/message_catalog.h"

namespace tarlo {
namespace {

MessageCatalog catalogOf(const char* json)
{
    return MessageCatalog::fromArb(QByteArray(json));
}

TEST(MessageCatalog, RendersNestedChoicesAndNumberForms)
{
    const MessageCatalog catalog = catalogOf(R"({
        "@@locale": "en",
        "pair": "{a, plural, =1{one a} other{{a} as}} and {b, plural, =0{no b} other{{b} bs}}{tail}",
        "@pair": {"placeholders": {"a": {"type": "int", "format": "decimalPattern"},
                                    "b": {"type": "int", "format": "compact"},
                                    "tail": {"type": "String"}}}
    })");
    EXPECT_EQ(catalog.localeName(), QStringLiteral("en"));
    EXPECT_EQ(catalog.format(QStringLiteral("pair"), {{u"a", qint64(1)}, {u"b", qint64(0)}, {u"tail", QStringLiteral("!")}}),
              QStringLiteral("one a and no b!"));
    // No =1 or =0 branch matches, so both plurals take other, where each count is printed in its
    // declared format: 2000 grouped as 2,000, 1500 compacted to 1.5K. The braces in the tail come
    // out as given, since argument text is not read as a pattern.
    EXPECT_EQ(catalog.format(QStringLiteral("pair"),
                             {{u"a", qint64(2000)}, {u"b", qint64(1500)}, {u"tail", QStringLiteral("{x}")}}),
              QStringLiteral("2,000 as and 1.5K bs{x}"));
    // Branches match the exact number: -1 is not =1, and b has no =1 branch, so 1 gives "1 bs".
    EXPECT_EQ(catalog.format(QStringLiteral("pair"), {{u"a", qint64(-1)}, {u"b", qint64(1)}, {u"tail", QString()}}),
              QStringLiteral("-1 as and 1 bs"));
}

TEST(MessageCatalog, RejectsMalformedFilesAndWrongArguments)
{
    // Each entry breaks one rule. The one with few also has an other branch, so it is the named
    // category that is refused.
    const char* malformed[] = {
        "[]",
        "{",
        R"({"m": 3})",
        R"({"m": "{count, plural, =1{one}}", "@m": {"placeholders": {"count": {"type": "int"}}}})",
        R"({"m": "{count, plural, few{x} other{y}}", "@m": {"placeholders": {"count": {"type": "int"}}}})",
        R"({"m": "{count, select, other{y}}", "@m": {"placeholders": {"count": {"type": "int"}}}})",
        R"({"m": "{count"})",
        R"({"m": "text }"})",
        R"({"m": "{undeclared}"})",
        R"({"m": "{n}", "@m": {"placeholders": {"n": {"type": "double"}}}})",
        R"({"m": "{n}", "@m": {"placeholders": {"n": {"type": "int", "format": "currency"}}}})",
    };
    for (const char* json : malformed) {
        EXPECT_THROW(catalogOf(json), MessageCatalogException) << json;
    }

    const MessageCatalog catalog =
        catalogOf(R"({"m": "{n} {s}", "@m": {"placeholders": {"n": {"type": "int"}, "s": {"type": "String"}}}})");
    EXPECT_THROW(catalog.format(QStringLiteral("missing")), MessageCatalogException);
    EXPECT_THROW(catalog.format(QStringLiteral("m"), {{u"n", qint64(1)}}), MessageCatalogException);
    // A string is not converted for an int placeholder, even when it holds a number.
    EXPECT_THROW(catalog.format(QStringLiteral("m"), {{u"n", QStringLiteral("1")}, {u"s", QStringLiteral("x")}}),
                 MessageCatalogException);
    EXPECT_EQ(catalog.format(QStringLiteral("m"), {{u"n", qint64(1)}, {u"s", QStringLiteral("x")}}), QStringLiteral("1 x"));
}

} // namespace
} // namespace tarlo
