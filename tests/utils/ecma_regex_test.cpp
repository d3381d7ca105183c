#include <gtest/gtest.h>

#include "utils/ecma_regex.h"

namespace tarlo {
namespace {

// Where PCRE2 and ECMAScript read the same pattern differently.
TEST(EcmaRegex, MatchesAsECMAScriptWould)
{
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {R"(^a$)", "a\n", false},                  // PCRE2's $ would match before the final \n
        {R"(^a.b$)", "a\nb", false},
        {R"(^a.b$)", "a\xE2\x80\xA8" "b", false},  // U+2028 is a line terminator
        {R"(^a.b$)", "a\xC2\x85" "b", true},       // U+0085 is not
        {R"(^a\sb$)", "a\xC2\xA0" "b", true},      // \s covers Unicode spaces without Unicode mode
        {R"(^a\sb$)", "a\xE3\x80\x80" "b", true},
        {R"(^a\sb$)", "a\xEF\xBB\xBF" "b", true},  // and U+FEFF
        {R"(^a[^\s]b$)", "a\xE2\x80\x83" "b", false},
        {R"(^a[x\s]b$)", "a\xE2\x80\x83" "b", true},
        {R"(\bft\b)", "left", false},
        {R"(\bcaf\b)", "caf\xC3\xA9", true},       // \b is ASCII-only: é is no word character
        {R"(^\d$)", "\xD9\xA3", false},            // \d is ASCII-only
        {R"(^[\u2010-\u2015]$)", "\xE2\x80\x93", true},
        {R"(^[$.]+$)", "$.", true},                // inside a class both are literal
        {R"(^\$\.$)", "$.", true},
        {R"(^\$\.$)", "$x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ecmaRegex(QString::fromUtf8(c.pattern)).match(QString::fromUtf8(c.text)).hasMatch(), c.matches)
            << c.pattern << " on " << c.text;
    }
}

TEST(EcmaRegex, ReplaceEachKeepsTheTextBetweenMatches)
{
    const QRegularExpression digits = ecmaRegex(QStringLiteral(R"(\d+)"));
    const auto twice = [](const QRegularExpressionMatch& m) { return m.captured(0) + m.captured(0); };
    EXPECT_EQ(replaceEach(QStringLiteral("a1b22c"), digits, twice), QStringLiteral("a11b2222c"));
    EXPECT_EQ(replaceEach(QStringLiteral("7"), digits, twice), QStringLiteral("77"));
    EXPECT_EQ(replaceEach(QStringLiteral("none"), digits, twice), QStringLiteral("none"));
    EXPECT_EQ(replaceEach(QStringLiteral("ab"), ecmaRegex(QStringLiteral("x*")),
                          [](const QRegularExpressionMatch&) { return QStringLiteral("-"); }),
              QStringLiteral("-a-b-"));
}

TEST(EcmaRegex, ReplaceEachStillMatchesAroundLoneSurrogates)
{
    // PCRE2 matches nothing in invalid UTF-16; the text around a lone
    // surrogate must still be replaced, and the surrogate itself kept.
    QString text = QStringLiteral("a1 x b22");
    text[3] = QChar(0xD800);
    QString expected = QStringLiteral("a# x b#");
    expected[3] = QChar(0xD800);
    const QRegularExpression digits = ecmaRegex(QStringLiteral(R"(\d+)"));
    EXPECT_EQ(replaceEach(text, digits, [](const QRegularExpressionMatch&) { return QStringLiteral("#"); }), expected);
}

TEST(EcmaRegex, MatchSplitAndReplaceAroundLoneSurrogates)
{
    const QString text = QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("; y ;z");
    const QRegularExpression separator = ecmaRegex(QStringLiteral(R"(\s*;\s*)"));
    EXPECT_EQ(splitAt(text, separator),
              QStringList({QStringLiteral("x") + QChar(0xDC00), QStringLiteral("y"), QStringLiteral("z")}));
    EXPECT_EQ(splitAt(QStringLiteral(";a;;"), separator, Qt::SkipEmptyParts), QStringList{QStringLiteral("a")});
    EXPECT_EQ(splitAt(QStringLiteral(";a;;"), separator), QStringLiteral(";a;;").split(separator));
    EXPECT_EQ(replaceAllIn(text, separator, QStringLiteral("|")), QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("|y|z"));

    const QRegularExpression group = ecmaRegex(QStringLiteral(R"(\(([^)]*)\))"));
    const QString inBrackets = QStringLiteral("a (b") + QChar(0xD800) + QStringLiteral(")");
    const QRegularExpressionMatch m = matchIn(group, inBrackets);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.capturedStart(), 2);
    // The group as the original holds it, not the matchable copy's U+FFFD.
    EXPECT_EQ(capturedIn(inBrackets, m, 1), QStringLiteral("b") + QChar(0xD800));
    EXPECT_TRUE(capturedIn(inBrackets, matchIn(ecmaRegex(QStringLiteral("(x)?a")), inBrackets), 1).isNull());
}

} // namespace
} // namespace tarlo
