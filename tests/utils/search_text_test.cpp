/*
 * Pins the search text helpers, from folding letters and normalising words to the song texts,
 * initials keys and match scores used for searching. Folding leaves case alone; normalising
 * lower-cases as well and turns each run of other characters into one space. The matching tests
 * therefore pass needles that are already in normalised form. Unusual inputs are spelled as UTF-16
 * escapes, so that combining marks and surrogates reach the helpers exactly as written.
 */
#include <gtest/gtest.h>

#include "utils/search_text.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tarlo {
namespace {

// Holds UTF-16 literals because some rows carry a lone surrogate, which has no valid UTF-8 form.
struct TextCase {
    const char16_t* input;
    const char16_t* expected;
};

// The length comes from the terminating zero, so the text must have one and cannot contain U+0000
// itself.
QString q(const char16_t* text)
{
    return QString::fromUtf16(text);
}

TEST(FoldSearchText, FoldsAccentsKanaAndArabicVariants)
{
    // A kana voicing mark joins the letter before it: U+FF77 U+FF9E becomes the single letter
    // U+30AE. A mark with no letter before it, or after one that cannot take it, is dropped, as in
    // U+FF71 U+FF9E, which gives U+30A2. The literals around \xD800 are split because a hex escape
    // has no fixed length and would take the following b as one more digit.
    const TextCase cases[] = {
        {u"", u""},
        {u"plain ascii 123 !?", u"plain ascii 123 !?"},
        // Case is left alone: callers lower-case first.
        {u"Caf\u00E9", u"Cafe"},
        {u"\u00C9", u"\u00C9"},
        {u"e\u0301", u"e"},
        {u"\u00E9", u"e"},
        {u"stra\u00DFe", u"strasse"},
        {u"\u00E6\u0153\u00FE\u0133", u"aeoethij"},
        {u"\u0142\u00F0\u0131\u0219\u021B", u"ldist"},
        // Precomposed letters outside the table stay; decomposed ones lose marks.
        {u"\u1EBF", u"\u1EBF"},
        {u"e\u0302\u0301", u"e"},
        // Half-width katakana, voiced and semi-voiced marks.
        {u"\uFF77\uFF9E\uFF80\uFF70", u"\u30AE\u30BF\u30FC"},
        {u"\uFF8A\uFF9F", u"\u30D1"},
        {u"\uFF71\uFF9E", u"\u30A2"},
        {u"\u304B\u3099", u"\u304C"},
        {u"\u30A6\u3099", u"\u30F4"},
        {u"\u309D\u3099", u"\u309E"},
        {u"\u30DB\u309A", u"\u30DD"},
        {u"\u3099\u304B", u"\u304B"},
        {u"\u304C\u3099", u"\u304C"},
        {u"\uFF76\u3099", u"\u30AC"},
        {u"\uFF61\uFF62\uFF63\uFF64\uFF65", u"\u3002\u300C\u300D\u3001\u30FB"},
        {u"\u30AB\uFF9E", u"\u30AC"},
        // Arabic variants, vowel signs and the tatweel.
        {u"\u0623\u063A\u0646\u064A\u0629", u"\u0627\u063A\u0646\u064A\u0647"},
        {u"\u0645\u0640\u0648\u0633\u0640\u064A\u0640\u0642\u0640\u0649", u"\u0645\u0648\u0633\u064A\u0642\u064A"},
        {u"\u0643\u064E\u062A\u064E\u0628\u064E", u"\u0643\u062A\u0628"},
        {u"\u0625\u0622\u0671\u0624\u0626", u"\u0627\u0627\u0627\u0648\u064A"},
        // Full-width Latin is not narrowed.
        {u"\uFF41\uFF42\uFF43", u"\uFF41\uFF42\uFF43"},
        // A surrogate pair is one code point; a lone surrogate passes through.
        {u"\U0001F3B8 \U0001D400", u"\U0001F3B8 \U0001D400"},
        {u"a\xD800" u"b", u"a\xD800" u"b"},
        // An enclosing mark and a spacing mark are marks too.
        {u"a\u20DDb\u0903", u"ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldSearchText(q(c.input)), q(c.expected)) << q(c.input).toStdString();
    }
}

TEST(NormalizeSearchText, LowerCasesFoldsAndSeparatesWords)
{
    // Lower-casing has to come before folding, which does not handle capitals such as U+00C9:
    // U+0152 first becomes U+0153 and only then oe. U+0130 lower-cases to i plus a combining dot,
    // and folding drops the dot. Number characters such as U+00B2 and U+2174 belong to words,
    // while separators at either end leave no space behind.
    const TextCase cases[] = {
        {u"", u""},
        {u"Caf\u00E9 Cr\u00E8me", u"cafe creme"},
        {u"Rock/Pop", u"rock pop"},
        {u"Rock N' Roll", u"rock n roll"},
        {u"Stra\u00DFe", u"strasse"},
        {u"\u0152uvre", u"oeuvre"},
        {u"\u00DEorn", u"thorn"},
        {u"  --Hello,,   World!!  ", u"hello world"},
        {u"AC/DC \u2013 Back In Black (Live)", u"ac dc back in black live"},
        {u"\uFF21\uFF22\uFF23", u"\uFF41\uFF42\uFF43"},
        {u"\uFF77\uFF9E\uFF80\uFF70 \u30D2\u30FC\u30ED\u30FC", u"\u30AE\u30BF\u30FC \u30D2\u30FC\u30ED\u30FC"},
        // Lower-casing reaches letters outside the BMP.
        {u"\U00010400\U00010401", u"\U00010428\U00010429"},
        // Lower-casing does not follow a Turkish locale.
        {u"I\u0130", u"ii"},
        {u"\u0391\u0392\u0393", u"\u03B1\u03B2\u03B3"},
        // Emoji and lone surrogates are not letters: they separate words.
        {u"love\U0001F496song", u"love song"},
        {u"a\xDC00" u"b", u"a b"},
        {u"\u00B2\u2164 x", u"\u00B2\u2174 x"},
        {u"!!!", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeSearchText(q(c.input)), q(c.expected)) << q(c.input).toStdString();
    }
}

TEST(SearchText, SqlFoldLowerCasesButKeepsSeparators)
{
    // The slash and the spaces around it stay, where normalizeSearchText would give "cafe creme
    // live".
    EXPECT_EQ(tarloFoldSql(QStringLiteral("Caf\u00E9 Cr\u00E8me / Live")), QStringLiteral("cafe creme / live"));
    // QString treats null and empty as equal, so either result passes.
    EXPECT_EQ(tarloFoldSql(QString()), QString());
}

TEST(SongSearchTexts, JoinNormalisedPartsAndMarkTheirSource)
{
    // An absent part still leaves its separator, so each part keeps its place in the text. The dot
    // in "No. 5" and the space after it collapse into one space.
    EXPECT_EQ(songSearchText(QStringLiteral("Caf\u00E9 No. 5"), QStringLiteral("AC/DC"), std::nullopt),
              QStringLiteral("cafe no 5|ac dc|"));
    EXPECT_EQ(songSearchText(QString(), std::nullopt, std::nullopt), QStringLiteral("||"));
    // A title that holds the separator cannot shift the parts.
    EXPECT_EQ(songSearchText(QStringLiteral("a|b"), QStringLiteral("c"), QStringLiteral("d")), QStringLiteral("a b|c|d"));

    EXPECT_EQ(songSearchSourceMarker(QStringLiteral("T"), QStringLiteral("Ar"), std::nullopt),
              QStringLiteral("T\u001FAr\u001F\u001F4"));
    // The marker keeps the texts as they are, so a change of case shows.
    EXPECT_NE(songSearchSourceMarker(QStringLiteral("t"), std::nullopt, std::nullopt),
              songSearchSourceMarker(QStringLiteral("T"), std::nullopt, std::nullopt));
}

TEST(AnyFieldContains, MatchesTheNormalisedFormOfAnyPresentField)
{
    using Fields = std::vector<std::optional<QString>>;
    // With no field present there is nothing to search, so neither a list of absent fields nor an
    // empty list matches.
    EXPECT_FALSE(anyFieldContains(QStringLiteral("a"), Fields{std::nullopt, std::nullopt}));
    EXPECT_FALSE(anyFieldContains(QStringLiteral("a"), Fields{}));
    // The fields are raw and are normalised before the substring test: the two spaces collapse
    // into one, so "cafe cr" is found across the word boundary.
    EXPECT_TRUE(anyFieldContains(QStringLiteral("cafe cr"), Fields{std::nullopt, QStringLiteral("Caf\u00E9  Cr\u00E8me")}));
    EXPECT_TRUE(anyFieldContains(QStringLiteral("rock pop"), Fields{QStringLiteral("x"), QStringLiteral("ROCK/POP")}));
    // The slash becomes a space and does not vanish, so the field reads "rock pop" and the joined
    // word is not in it.
    EXPECT_FALSE(anyFieldContains(QStringLiteral("rockpop"), Fields{QStringLiteral("Rock/Pop")}));
}

// QSet has no fixed iteration order. Sorting into a vector gives a stable comparison and a
// readable failure message, as std::string prints directly.
std::vector<std::string> sorted(const QSet<QString>& keys)
{
    std::vector<std::string> out;
    for (const QString& key : keys) {
        out.push_back(key.toStdString());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(InitialsKeys, GivesTheInitialsUnderWhichAnArtistIsFound)
{
    using Keys = QSet<QString>;
    // A leading "The" is skipped and at least two words must remain, so "The Lanterns" gives no
    // key but "The Silver Moon" gives sm. One word in another script voids the whole name. "and"
    // and "&" may be counted or left out, which doubles the keys: three of them give 2 * 2 * 2 =
    // 8. In the last row the fourth "and" adds its letter to all eight keys, so the number stops
    // growing there.
    const struct {
        const char16_t* name;
        Keys expected;
    } cases[] = {
        {u"Silver Moon Dance Club", Keys{"smdc"}},
        {u"Salt, Pepper & Smoke", Keys{"sps", "spas"}},
        {u"The Lanterns", Keys{}},
        {u"The Silver Moon", Keys{"sm"}},
        {u"The", Keys{}},
        {u"", Keys{}},
        {u"\u97F3\u697D", Keys{}},
        {u"Silver \u97F3\u697D Club", Keys{}},
        {u"\u00C9cole Normale", Keys{"en"}},
        {u"Guns N' Roses", Keys{"gnr"}},
        {u"Don\u2019t Stop Now", Keys{"dsn"}},
        {u"Rock and Roll", Keys{"rr", "rar"}},
        {u"Earth, Wind and Fire", Keys{"ewf", "ewaf"}},
        {u"3 Doors Down", Keys{"3dd"}},
        // Three optional "and"s give eight keys; from then on "and" counts.
        {u"Bo and Cy and Di and Ed", Keys{"bacadae", "bacade", "bacdae", "bacde", "bcadae", "bcade", "bcdae", "bcde"}},
        {u"Bo and Cy and Di and Ed and Fu", Keys{"bacadaeaf", "bacadeaf", "bacdaeaf", "bacdeaf", "bcadaeaf", "bcadeaf", "bcdaeaf", "bcdeaf"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(initialsKeys(q(c.name))), sorted(c.expected)) << q(c.name).toStdString();
    }
}

TEST(InitialsQuery, AcceptsThreeToTenLettersOrDigitsThatAreNoStopWord)
{
    // The length is tested on both sides of its bounds: two letters and eleven are refused, three
    // and ten accepted. Outer spaces are trimmed, but an inner space or dot refuses the query.
    // Letters are lower-cased and folded first, so the accepted text has the same form as the keys
    // from initialsKeys.
    const struct {
        const char16_t* query;
        std::optional<QString> expected;
    } cases[] = {
        {u"SMDC", QStringLiteral("smdc")},
        {u"  smdc ", QStringLiteral("smdc")},
        {u"abc", QStringLiteral("abc")},
        {u"abcdefghij", QStringLiteral("abcdefghij")},
        {u"abcdefghijk", std::nullopt},
        {u"the", std::nullopt},
        {u"THE", std::nullopt},
        {u"day", std::nullopt},
        {u"ab", std::nullopt},
        {u"s.m.d.c", std::nullopt},
        {u"sm dc", std::nullopt},
        {u"\u00E9cl", QStringLiteral("ecl")},
        {u"\u97F3\u697D\u97F3", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialsQuery(q(c.query)), c.expected) << q(c.query).toStdString();
    }
}

TEST(SearchFieldScore, ScoresEachKindOfMatch)
{
    // An expected nullopt means no match, which has to stay distinct from 0, the score of an exact
    // match.
    struct Case {
        const char16_t* field;
        const char16_t* query;
        std::optional<int> expected;
    };
    // The looser the kind of match, the higher the score. A find inside the field scores 20 plus
    // its position, so "intro" at index 4 gives 24, and the sum is capped at 40: index 34 would
    // otherwise give 54. In the last row def starts at 6 and skips 2, which costs 8, while ghi
    // starts at 0 and skips 2, which costs 2, so the score is 120.
    const Case cases[] = {
        {u"", u"abc", std::nullopt},
        {u"intro", u"intro", 0},
        {u"introduction", u"intro", 10},
        {u"the intro", u"intro", 24},
        {u"a very very very long prefix then intro", u"intro", 40},
        // Both words, apart and out of order: 45 + first word's position.
        {u"mar azul del", u"del mar", 45 + 9},
        // The query as a subsequence: first find at 0, then 1 + 1 skipped.
        {u"axbxc", u"abc", 80 + 2},
        // Too costly a subsequence, or a needle under 3 units.
        {u"a.........b.........c", u"abc", std::nullopt},
        {u"axb", u"ab", std::nullopt},
        // Every word as a subsequence: 110 + the sum of their costs.
        {u"gxhxi dxexf", u"def ghi", 110 + 8 + 2},
    };
    for (const Case& c : cases) {
        const QString query = q(c.query);
        // The words must come from the same query that is passed whole. Empty parts are skipped
        // because an empty word would be found in every field.
        EXPECT_EQ(searchFieldScore(q(c.field), query, query.split(QLatin1Char(' '), Qt::SkipEmptyParts)), c.expected)
            << q(c.field).toStdString() << " / " << query.toStdString();
    }
}

} // namespace
} // namespace tarlo
