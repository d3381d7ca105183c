/*
 * Checks the index type on its own, without files or network: reading it from JSON, writing it
 * back, building it from two Markdown lists and searching it. Small helpers assemble JSON text
 * with one thing wrong at a time, and a FormatException's message tells whether the index as a
 * whole or one of its entries was at fault. The Markdown tests pass an index list and a README
 * list, where the second only marks entries of the first as recommended. Search results are
 * compared in order, since they keep the order of the index.
 */
#include "features/equalizer/domain/autoeq_index.h"
#include "features/equalizer/domain/eq_configuration.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Contains letters, so that toUpper() really yields a different, refused revision.
const QString kRevision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Goes through the entry's own writer, so a backslash in a path arrives properly escaped and is
// refused for what it is, not as broken JSON.
QString entryJson(const QString& name, const QString& path, const QString& source = QStringLiteral("oratory1990"))
{
    AutoEqEntry entry{name, path, source, false};
    return dumpOrderedJson(entry.toJson());
}

// The version goes in without quotes, so a caller can pass "1" with its own quotes to make it
// text. All three values are filled by one arg call: with chained calls, a sequence such as %2E
// inside an entry's path could be taken for a marker.
QString indexJson(const QStringList& entries, const QString& revision = kRevision, const QString& version = "1")
{
    return QStringLiteral(R"({"version":%1,"revision":"%2","entries":[%3]})")
        .arg(version, revision, entries.join(QLatin1Char(',')));
}

// An empty string means the text was accepted. Only FormatException is caught, so another
// exception type escapes and fails the test.
QString readError(const QString& text)
{
    try {
        AutoEqIndex::fromJsonText(text);
    } catch (const FormatException& error) {
        return error.message();
    }
    return QString();
}

TEST(AutoEqIndexTest, TheReaderRefusesBadIndexesAndEntriesWhole)
{
    const QString good = entryJson(QStringLiteral("Model"), QStringLiteral("a/b"));
    QStringList many;
    // One more than the limit: mid(1) below drops the first and leaves exactly 30,000. All are the
    // same entry, so the accepted case also shows that duplicates are not refused.
    for (int i = 0; i < 30'001; ++i) {
        many << good;
    }
    struct Case {
        const char* what;
        QString text;
        QString error;
    };
    const QString index = QString::fromUtf8(kAutoEqIndexInvalid);
    const QString entry = QString::fromUtf8(kAutoEqEntryInvalid);
    // Faults in the version, revision, entry count or outer shape give the index error, faults in
    // a single entry the entry error. In the a/../b case a good entry comes first, and the index
    // is still refused whole. The oversized text is valid JSON followed by spaces, so only its
    // length counts against it. Lengths are in UTF-16 units, as QString counts them.
    const QList<Case> cases = {
        {"valid", indexJson({good}), QString()},
        {"30,000 entries", indexJson(many.mid(1)), QString()},
        {"upper-case revision", indexJson({good}, kRevision.toUpper()), index},
        {"39 digits", indexJson({good}, kRevision.left(39)), index},
        {"41 digits", indexJson({good}, kRevision + QLatin1Char('0')), index},
        {"version 2", indexJson({good}, kRevision, QStringLiteral("2")), index},
        {"version as text", indexJson({good}, kRevision, QStringLiteral("\"1\"")), index},
        {"no entries", indexJson({}), index},
        {"30,001 entries", indexJson(many), index},
        {"not JSON", QStringLiteral("{"), index},
        {"an array", QStringLiteral("[]"), index},
        {"path a/../b", indexJson({good, entryJson(QStringLiteral("M"), QStringLiteral("a/../b"))}), entry},
        {"path a/%2E%2E/b", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a/%2E%2E/b"))}), entry},
        {"path /a", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("/a"))}), entry},
        {"path a?b", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a?b"))}), entry},
        {"path a#b", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a#b"))}), entry},
        {"backslash", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a\\b"))}), entry},
        {"bad escape", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a/%zz"))}), entry},
        {"cut escape", indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a/%2"))}), entry},
        {"empty path", indexJson({entryJson(QStringLiteral("M"), QString())}), entry},
        {"2001-unit path", indexJson({entryJson(QStringLiteral("M"), QString(2001, QLatin1Char('p')))}), entry},
        {"500-unit name", indexJson({entryJson(QString(500, QLatin1Char('n')), QStringLiteral("a"))}), QString()},
        {"501-unit name", indexJson({entryJson(QString(501, QLatin1Char('n')), QStringLiteral("a"))}), entry},
        {"empty name", indexJson({entryJson(QString(), QStringLiteral("a"))}), entry},
        {"recommended as text",
         indexJson({QStringLiteral(R"({"name":"M","path":"a","source":"","recommended":"yes"})")}), entry},
        {"no source", indexJson({QStringLiteral(R"({"name":"M","path":"a","recommended":true})")}), entry},
        {"too large", indexJson({good}) + QString(kAutoEqIndexByteLimit, QLatin1Char(' ')),
         QString::fromUtf8(kAutoEqIndexTooLarge)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readError(c.text), c.error) << c.what;
    }

    // A valid escape is checked but not decoded: the path is kept as it will be sent in a request.
    const AutoEqIndex kept = AutoEqIndex::fromJsonText(indexJson({entryJson(QStringLiteral("M"), QStringLiteral("a/b%20c"))}));
    EXPECT_EQ(kept.entries.value(0)->path, QStringLiteral("a/b%20c"));
}

TEST(AutoEqIndexTest, WrittenTextReadsBackTheSame)
{
    // Compared character by character, so key order, the lack of spaces and the unescaped Ü are
    // all part of the format. arg fills %1 alone and leaves the higher-numbered %20 and %9 in the
    // path untouched.
    const QString text = QStringLiteral(
        R"({"version":1,"revision":"%1","entries":[{"name":"Model Ü","path":"x/over-ear/Model%20%C3%9C","source":"crinacle","recommended":true}]})")
                             .arg(kRevision);
    EXPECT_EQ(AutoEqIndex::fromJsonText(text).toJsonText(), text);
}

TEST(AutoEqIndexTest, MarkdownListsBecomeEntries)
{
    // Covers a line ending in \r\n, whose \r must not end up in the source, a line without " by ",
    // whose source is empty, and brackets inside both name and target. Headings, plain text and
    // "*" bullets are skipped without an error. The leading "./" is dropped from each path.
    const QString index = QStringLiteral("# Index\n"
                                         "Some text\n"
                                         "- [Model One](./oratory1990/over-ear/Model%20One) by oratory1990\r\n"
                                         "- [Model Two](./crinacle/in-ear/Model%20Two)\n"
                                         "- [A](./x/y) by S (2)\n"
                                         "- [B (2020)](./x/B%20(2020)) by Rtings\n"
                                         "* [Not a dash](./x/z) by S\n");
    const QString readme = QStringLiteral("## Recommended\n- [Model Two](./crinacle/in-ear/Model%20Two)\n");
    const AutoEqIndex built = AutoEqIndex::fromMarkdown(index, readme, kRevision);
    EXPECT_EQ(built.revision, kRevision);
    struct Expected {
        QString name, path, source;
        bool recommended;
    };
    const QList<Expected> expected = {
        {QStringLiteral("Model One"), QStringLiteral("oratory1990/over-ear/Model%20One"), QStringLiteral("oratory1990"), false},
        {QStringLiteral("Model Two"), QStringLiteral("crinacle/in-ear/Model%20Two"), QString(), true},
        // The target ends at the ")" before " by ": the source is kept whole.
        {QStringLiteral("A"), QStringLiteral("x/y"), QStringLiteral("S (2)"), false},
        {QStringLiteral("B (2020)"), QStringLiteral("x/B%20(2020)"), QStringLiteral("Rtings"), false},
    };
    // Must stop here on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(built.entries.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(built.entries[i]->name, expected[i].name) << i;
        EXPECT_EQ(built.entries[i]->path, expected[i].path) << i;
        EXPECT_EQ(built.entries[i]->source, expected[i].source) << i;
        EXPECT_EQ(built.entries[i]->recommended, expected[i].recommended) << i;
    }

    struct Bad {
        QString index;
        QString revision;
    };
    // One input each for no link lines, a bad revision with good lists, and a path that climbs out
    // with "..".
    for (const Bad& bad : QList<Bad>{{QStringLiteral("# Nothing here\n"), kRevision},
                                     {index, kRevision.toUpper()},
                                     {QStringLiteral("- [M](./a/../b)\n"), kRevision}}) {
        EXPECT_THROW(AutoEqIndex::fromMarkdown(bad.index, readme, bad.revision), FormatException);
    }
}

TEST(AutoEqIndexTest, SearchNeedsEveryTermAndStopsAtAHundred)
{
    QStringList lines;
    lines << QStringLiteral("- [Model One](./a/Model%20One) by oratory1990")
          << QStringLiteral("- [Model One Pro](./b/Model%20One%20Pro) by crinacle")
          << QStringLiteral("- [Other](./c/Other) by crinacle");
    // Brings the index to 153 entries, enough to pass the limit of 100 results.
    for (int i = 0; i < 150; ++i) {
        lines << QStringLiteral("- [Filler %1](./f/%1) by Rtings").arg(i);
    }
    const QString readme = QStringLiteral("- [Model One Pro](./b/Model%20One%20Pro)\n- [Filler 3](./f/3)\n");
    const AutoEqIndex index = AutoEqIndex::fromMarkdown(lines.join(QLatin1Char('\n')), readme, kRevision);
    // Keeps the order in which search returns entries, so the comparisons below check order as
    // well as content.
    const auto names = [&](const QString& query, bool recommendedOnly) {
        QStringList found;
        for (const AutoEqEntryRef& entry : index.search(query, recommendedOnly)) {
            found << entry->name;
        }
        return found;
    };
    const QStringList both = {QStringLiteral("Model One"), QStringLiteral("Model One Pro")};
    // Terms are split at whitespace, tabs included, and match in either order, regardless of case
    // and anywhere in a word: "odel" and "ne" both occur in Model One. They may also match in
    // different fields, as "model crinacle" finds one term in the name and the other in the
    // source.
    EXPECT_EQ(names(QStringLiteral("model one"), false), both);
    EXPECT_EQ(names(QStringLiteral("  ONE\t model "), false), both);
    EXPECT_EQ(names(QStringLiteral("odel ne"), false), both);
    EXPECT_EQ(names(QStringLiteral("crinacle"), false), (QStringList{QStringLiteral("Model One Pro"), QStringLiteral("Other")}));
    EXPECT_EQ(names(QStringLiteral("model crinacle"), false), QStringList{QStringLiteral("Model One Pro")});
    EXPECT_EQ(names(QStringLiteral("model one"), true), QStringList{QStringLiteral("Model One Pro")});
    EXPECT_EQ(names(QString(), true), (QStringList{QStringLiteral("Model One Pro"), QStringLiteral("Filler 3")}));
    // A query of only spaces has no terms and so matches everything. The first 100 of the 153
    // entries come back, ending with entries[99], which is Filler 96 after the three named models.
    const QList<AutoEqEntryRef> first = index.search(QStringLiteral("   "), false);
    ASSERT_EQ(first.size(), 100);
    EXPECT_EQ(first.front(), index.entries.front());
    EXPECT_EQ(first.back(), index.entries[99]);
}

} // namespace
} // namespace tarlo
