/*
 * Holds StringListConverter to the JSON writer: toSql() must give the same text as dumping an
 * array of the same strings, and fromSql() must read it back. A second table of hand-written texts
 * fixes which spellings are accepted and which end in a RowReadException.
 */
#include "database/tables/string_list_converter.h"
#include "database/tables/table_types.h"

#include "common/ordered_json.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// The JSON writer's own text of a list, which the stored texts must match.
QString writerText(const QStringList& list)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& item : list) {
        array.push_back(jsonString(item));
    }
    return dumpOrderedJson(array);
}

TEST(StringListConverterTest, WritesWhatTheJsonWriterWritesAndReadsItBack)
{
    // An empty list and a list of one empty item are separate cases, and some items look like JSON
    // syntax themselves, such as a quoted comma in brackets.
    const QList<QStringList> cases{
        {},
        {QString()},
        {QStringLiteral("Rock"), QStringLiteral("Pop")},
        {QStringLiteral("Caf\u00E9"), QStringLiteral("\u30AE\u30BF\u30FC"), QStringLiteral("\U0001F600")},
        {QStringLiteral("say \"hi\"")},
        {QStringLiteral("back\\slash")},
        {QStringLiteral("tab\there"), QStringLiteral("line\nbreak"), QString(QChar(0x01))},
        {QStringLiteral("[\",\"]"), QStringLiteral(" , ")},
        {QString(QChar(0xD800)) + QStringLiteral("lone")},
    };
    for (const QStringList& list : cases) {
        SCOPED_TRACE(list.join(QLatin1Char('|')).toStdString());
        const QString text = StringListConverter::toSql(list);
        EXPECT_EQ(text, writerText(list));
        EXPECT_EQ(StringListConverter::fromSql(text), StringListConverter::fromSql(writerText(list)));
        // 0xD800 is half of a surrogate pair and has no UTF-8 form, so that list is not expected
        // back unchanged; for it only agreement with the writer counts.
        if (!list.join(QString()).contains(QChar(0xD800))) {
            EXPECT_EQ(StringListConverter::fromSql(text), list);
        }
    }
}

TEST(StringListConverterTest, ReadsEveryValidSpellingAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::optional<QStringList> list;
    };
    const Case cases[] = {
        {"[]", QStringList{}},
        {" [ ] ", QStringList{}},
        {"[\"a\",\"b\"]", QStringList{"a", "b"}},
        {"\n[ \"a\" ,\t\"b\" ]\r\n", QStringList{"a", "b"}},
        {"[\"a\\\"b\", \"\\u00e9\", \"\\n\"]", QStringList{"a\"b", "\u00E9", "\n"}},
        {"[\"\"]", QStringList{QString()}},
        {"", std::nullopt},
        {"[", std::nullopt},
        {"[\"a\"", std::nullopt},
        {"[\"a\",]", std::nullopt},
        {"[\"a\" \"b\"]", std::nullopt},
        {"[\"a\"] x", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\": 1}", std::nullopt},
        {"[\"a\tb\"]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.list) {
            EXPECT_EQ(StringListConverter::fromSql(QString::fromUtf8(c.text)), *c.list);
        } else {
            EXPECT_THROW(StringListConverter::fromSql(QString::fromUtf8(c.text)), RowReadException);
        }
    }
}

} // namespace
} // namespace tarlo::test
