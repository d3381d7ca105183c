/*
 * Pins the exact text the JSON layer writes and which text it refuses to read. Output is compared
 * as whole strings, so a change in spacing, key order or number form fails a case. The tests move
 * from single numbers to whole documents, then to bad input, and end with values passed through
 * Qt's own JSON classes, which treat whole numbers differently. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "common/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tarlo {
namespace {

TEST(OrderedJson, NumbersUseTheShortestRoundTripFormKeepingDotZero)
{
    // The rows sit on both sides of each change of notation: 1e20 is still written out in digits
    // with ".0" while 1e21 takes an exponent, and 0.000001 stays decimal while 1e-7 does not. The
    // sum 0.1 + 0.2 needs all 17 digits, since "0.3" would read back as a different double.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1000.0, "1000.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-9.25, "-9.25"},
        {123456.789, "123456.789"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatJsonNumber(c.value), QLatin1String(c.text)) << c.text;
        // NaN and infinity have no JSON number form and print as null, so there is no number to
        // read back. The comparison below treats -0.0 and 0.0 as equal; the sign is held by the
        // text comparison above.
        if (std::isfinite(c.value)) {
            // The text reads back as the very same double.
            EXPECT_EQ(parseOrderedJson(QLatin1String(c.text)).get<double>(), c.value) << c.text;
        }
    }
}

TEST(OrderedJson, KeepsKeyOrderAndNumberKindsThroughAParseAndDump)
{
    // The keys are out of alphabetical order, so a sorting container would show up, and 1 beside
    // 1.0 shows whether integers and reals stay apart.
    const QString text = QStringLiteral(R"({"zeta":1,"alpha":1.0,"mid":[2,2.5,-0.0,"x"],"nested":{"b":true,"a":null}})");
    const OrderedJson value = parseOrderedJson(text);
    EXPECT_EQ(dumpOrderedJson(value), text);

    OrderedJson built = OrderedJson::object();
    built["speed"] = 1.0;
    built["count"] = 3;
    // The accented letter is written as it is, while the quote, the line break and the control
    // character must come out escaped.
    built["name"] = jsonString(QStringLiteral("Café \"quoted\"\n\u001f"));
    EXPECT_EQ(dumpOrderedJson(built), QStringLiteral("{\"speed\":1.0,\"count\":3,\"name\":\"Café \\\"quoted\\\"\\n\\u001f\"}"));
    EXPECT_EQ(qStringOf(built["name"]), QStringLiteral("Café \"quoted\"\n\u001f"));
    // A value that is not a string gives empty text instead of its digits.
    EXPECT_EQ(qStringOf(built["count"]), QString());
}

TEST(OrderedJson, IndentedOutputPutsOneMemberPerLine)
{
    // Empty containers are included because they stay closed on one line even in indented output.
    const OrderedJson value = parseOrderedJson(QStringLiteral(R"({"b":[1,{}],"a":[],"c":{"d":0.5}})"));
    EXPECT_EQ(dumpOrderedJson(value, 2), QStringLiteral("{\n"
                                                        "  \"b\": [\n"
                                                        "    1,\n"
                                                        "    {}\n"
                                                        "  ],\n"
                                                        "  \"a\": [],\n"
                                                        "  \"c\": {\n"
                                                        "    \"d\": 0.5\n"
                                                        "  }\n"
                                                        "}"));
}

TEST(OrderedJson, BadTextFailsClearly)
{
    // In order: no text, an unclosed object, a missing value, a trailing comma, a cut-off literal,
    // text after a complete value, and single quotes.
    const char* bad[] = {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "'a'"};
    for (const char* text : bad) {
        EXPECT_THROW(parseOrderedJson(QString::fromUtf8(text)), JsonFormatException) << text;
        EXPECT_FALSE(tryParseOrderedJson(QString::fromUtf8(text)).has_value()) << text;
    }
    // The brackets balance, so depth is the only reason to refuse this text. One level less,
    // below, must pass, which fixes the limit as inclusive.
    const QString deep = QString(kMaxOrderedJsonDepth + 1, QLatin1Char('[')) + QString(kMaxOrderedJsonDepth + 1, QLatin1Char(']'));
    EXPECT_THROW(parseOrderedJson(deep), JsonFormatException);
    const QString allowed = QString(kMaxOrderedJsonDepth, QLatin1Char('[')) + QString(kMaxOrderedJsonDepth, QLatin1Char(']'));
    EXPECT_EQ(dumpOrderedJson(parseOrderedJson(allowed)), allowed);
}

TEST(OrderedJson, ConvertsToAndFromQtJsonValues)
{
    const QJsonDocument document = QJsonDocument::fromJson(R"({"i":7,"r":7.5,"w":2.0,"s":"ß","l":[true,null],"big":9007199254740993})");
    const OrderedJson value = orderedJsonFromQJson(document.object());
    EXPECT_TRUE(value["i"].is_number_integer());
    EXPECT_TRUE(value["r"].is_number_float());
    // Qt keeps no difference between 2.0 and 2 (even QJsonValue(2.0) holds an
    // integer), so a whole real that went through Qt comes out as "2". Text
    // that must keep "2.0" is parsed and built with OrderedJson itself.
    EXPECT_TRUE(value["w"].is_number_integer());
    EXPECT_EQ(dumpOrderedJson(value["w"]), QStringLiteral("2"));
    EXPECT_EQ(dumpOrderedJson(parseOrderedJson(QStringLiteral("2.0"))), QStringLiteral("2.0"));
    // This is 2^53 + 1, which a double cannot hold: a detour through one would give
    // 9007199254740992.
    EXPECT_EQ(value["big"].get<std::int64_t>(), 9007199254740993LL);
    EXPECT_EQ(qStringOf(value["s"]), QStringLiteral("ß"));

    const QJsonValue back = qJsonFromOrderedJson(value);
    EXPECT_EQ(back.toObject(), document.object());

    // Too large for a signed 64-bit integer, so it is expected back as a double near 2^64, not
    // wrapped to -1.
    const OrderedJson huge = std::numeric_limits<std::uint64_t>::max();
    EXPECT_DOUBLE_EQ(qJsonFromOrderedJson(huge).toDouble(), 18446744073709551615.0);
}

} // namespace
} // namespace tarlo
