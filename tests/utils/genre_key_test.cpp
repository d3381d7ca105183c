/*
 * Runs tables of literal inputs through the helpers for genre names, artist credits and HTML
 * references, and compares the results with expected strings. No state passes between the tests.
 * The genre tests hang together: genreKeyOf defines when two spellings are the same genre, and the
 * expected lists of dedupeGenresByKey and summarizeGenres group names in just that way. The last
 * test repeats some genre and artist cases with half a surrogate pair in the text.
 */
#include <gtest/gtest.h>

#include "utils/artist_names.h"
#include "utils/genre_key.h"
#include "utils/html_entities.h"

namespace tarlo {
namespace {

// Spaces and dashes vanish instead of becoming one common separator, so "HipHop" meets "Hip-Hop"
// at "hiphop". Accents and "&" stay, which keeps "música" apart from "musica". One or two dots
// give an empty key, even with spaces around them as in " . ", while three dots are a name of
// their own.
TEST(GenreKeyOf, FoldsSeparatorsAndCaseOnly)
{
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"Hip-Hop", "hiphop"},
        {"hip hop", "hiphop"},
        {"HIP_HOP", "hiphop"},
        {"Hip\xE2\x80\x93Hop", "hiphop"},         // en dash
        {"Hip\xE2\x88\x92Hop", "hiphop"},         // minus sign
        {"Hip\xE2\x80\x8BHop", "hiphop"},         // zero-width space
        {"Hip\xC2\xA0\xE3\x80\x80Hop", "hiphop"}, // no-break and ideographic space
        {"HipHop", "hiphop"},
        {".", ""},
        {"..", ""},
        {"...", "..."},
        {" . ", ""},
        {"   ", ""},
        {"R&B", "r&b"},
        {"Hip\tHop\n", "hiphop"},
        {"DRUM-n-BASS", "drumnbass"},
        {"M\xC3\xBAsica Popular", "m\xC3\xBAsicapopular"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(genreKeyOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.key)) << c.name;
    }
}

// The null entry, the blank one and " .. " have no key and drop out. " rock " folds to the key
// that "Rock" already took, so the earlier spelling stays, and " Jazz " comes back as "Jazz".
TEST(DedupeGenresByKey, KeepsTheFirstTrimmedFormPerKey)
{
    const QStringList names = dedupeGenresByKey({
        QStringLiteral("Rock"),
        QStringLiteral(" rock "),
        QStringLiteral("Hip Hop"),
        QStringLiteral("hip-hop"),
        std::nullopt,
        QStringLiteral("  "),
        QStringLiteral(" .. "),
        QStringLiteral(" Jazz "),
    });
    EXPECT_EQ(names, (QStringList{QStringLiteral("Rock"), QStringLiteral("Hip Hop"), QStringLiteral("Jazz")}));
}

TEST(SummarizeGenres, OrdersByTotalAndShowsTheMostFrequentForm)
{
    // Spellings add up per key: "Rock" twice and "rock" once make 3, which puts the genre ahead of
    // Pop with 2. The label is "Rock" because that spelling occurs more often.
    EXPECT_EQ(summarizeGenres({QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")},
                               QStringList{QStringLiteral("rock"), QStringLiteral("Pop")},
                               QStringList{QStringLiteral("Rock")}}),
              (QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")}));
    // Equal counts: the form that sorts first by code units wins ("Rock" < "rock"),
    // and equal totals sort by display name.
    EXPECT_EQ(summarizeGenres({QStringList{QStringLiteral("rock"), QStringLiteral("Jazz")},
                               std::nullopt,
                               QStringList{QStringLiteral("Rock"), QStringLiteral("."), QStringLiteral("jazz")}}),
              (QStringList{QStringLiteral("Jazz"), QStringLiteral("Rock")}));
    // Written forms are counted untrimmed.
    EXPECT_EQ(summarizeGenres({QStringList{QStringLiteral(" Pop"), QStringLiteral(" Pop"), QStringLiteral("Pop")}}),
              QStringList{QStringLiteral(" Pop")});
    // An empty list of rows is valid input and gives an empty summary.
    EXPECT_TRUE(summarizeGenres({}).isEmpty());
}

// Decoded text is not scanned again, so "&amp;lt;" ends as "&lt;" and not as "<". Whatever is not
// a complete, accepted reference stays as written: code 31 is refused while 32 becomes a space, a
// surrogate code or one above 0x10FFFF is kept, and a number too long for an integer must not wrap
// round to a valid character.
TEST(DecodeHtmlEntities, DecodesNamedAndPrintableNumericReferencesInOnePass)
{
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"Salt &amp; Pepper", "Salt & Pepper"},
        {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
        {"&#233;", "\xC3\xA9"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x41;&#X41;", "A&#X41;"},
        {"&nbsp;", "&nbsp;"},
        {"&AMP;", "&AMP;"},
        {"&#10;", "&#10;"},
        {"&#31;&#32;", "&#31; "},
        {"&#xD800;", "&#xD800;"},
        {"&#x10FFFF;&#x110000;", "\xF4\x8F\xBF\xBF&#x110000;"},
        {"&#99999999999999999999999;", "&#99999999999999999999999;"},
        {"&amp;lt;", "&lt;"},
        {"&amp", "&amp"},
        {"&#12a; &#x; &#; &&amp; &", "&#12a; &#x; &#; && &"},
        {"&#x4g;&#65;&#66", "&#x4g;A&#66"},
        {"&quot", "&quot"},
        {"end&", "end&"},
        {"no references", "no references"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeHtmlEntities(QString::fromUtf8(c.text)), QString::fromUtf8(c.decoded)) << c.text;
    }
}

// A slash separates artists when it has spaces around it, so "C / D" splits and "Rock/Pop" does
// not. "feat" works with or without its dot, but "ft" needs the dot. Blank pieces such as the one
// in "A;;B" are dropped, and empty text gives an empty list.
TEST(SplitArtistNames, SplitsAtTheSeparatorsInOrder)
{
    const struct {
        const char* text;
        QStringList names;
    } cases[] = {
        {"A feat. B; C / D", {"A", "B", "C", "D"}},
        {"Rock/Pop", {"Rock/Pop"}},
        {"A FEATURING B", {"A", "B"}},
        {"A Featuring. B", {"A", "B"}},
        {"A feat B", {"A", "B"}},
        {"A ft. B", {"A", "B"}},
        {"A ft B", {"A ft B"}},
        {"Left Field", {"Left Field"}},
        {" ; A;;B ; ", {"A", "B"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitArtistNames(QString::fromUtf8(c.text)), c.names) << c.text;
    }
}

TEST(GenreAndArtistTextWithLoneSurrogates, SeparatorsStillApply)
{
    // "#" stands for a lone surrogate. The key holds U+FFFD in its place
    // whatever the letter case around it; split names keep it as it was.
    const auto lone = [](const char* text, char16_t surrogate) {
        // The surrogate goes in after decoding, because UTF-8 cannot encode half a pair and
        // fromUtf8 would not produce one.
        QString out = QString::fromUtf8(text);
        out.replace(u'#', QChar(surrogate));
        return out;
    };
    for (const char16_t surrogate : {u'\xD800', u'\xDC00'}) {
        SCOPED_TRACE(surrogate == 0xD800 ? "high" : "low");
        EXPECT_EQ(genreKeyOf(lone("Hip-Hop#", surrogate)), lone("hiphop#", 0xFFFD));
        EXPECT_EQ(genreKeyOf(lone("hip-hop#", surrogate)), lone("hiphop#", 0xFFFD));
        EXPECT_EQ(genreKeyOf(lone("Hip # Hop", surrogate)), lone("hip#hop", 0xFFFD));
        // Names are compared by key but returned as written, so the surviving name still has its
        // surrogate and not the key's U+FFFD.
        EXPECT_EQ(dedupeGenresByKey({lone("Hip Hop#", surrogate), lone("hip-hop#", surrogate)}),
                  QStringList{lone("Hip Hop#", surrogate)});
        EXPECT_EQ(splitArtistNames(lone("A# feat. B; C / D#", surrogate)),
                  QStringList({lone("A#", surrogate), QStringLiteral("B"), QStringLiteral("C"), lone("D#", surrogate)}));
    }
}

} // namespace
} // namespace tarlo
