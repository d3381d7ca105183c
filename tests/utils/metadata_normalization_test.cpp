/*
 * Pins down how song titles and artist names are reduced to keys for matching, from the plain
 * match key through title and name keys to a library index built on them. Most tests are tables of
 * UTF-8 text and expected keys, some of them parameterised so that each row is reported as its own
 * test. The later tests build on the same functions: the index is filled with normalizeMetadata
 * and articleFreeKey, several threads compute keys at once, and the last group puts lone
 * surrogates into the text.
 */
#include <gtest/gtest.h>

#include "utils/metadata_normalization.h"

#include <thread>
#include <vector>

namespace tarlo {
namespace {

struct KeyCase {
    const char* input;
    const char* expected;
};

// GoogleTest finds this overload through the argument's type and shows the input text; without it,
// a failure would print the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.input; }

class NormalizeMetadataTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NormalizeMetadataTest, GivesTheMatchKey)
{
    EXPECT_EQ(normalizeMetadata(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// Round brackets go with their content, while square ones lose just the brackets, so "[Remix]"
// leaves "remix". A square bracket that opens with a credit goes entirely, as in "[ft. Other]",
// but "[Live feat. Other]" keeps its words. A title that is nothing but a credit gives an empty
// key, which callers must expect. Some literals are split, as before the "e" of "Strasse", because
// a hex escape would swallow a following hex digit.
INSTANTIATE_TEST_SUITE_P(Examples, NormalizeMetadataTest, ::testing::Values(
    KeyCase{"Song Title (Remastered 2011)", "song title"},
    KeyCase{"Song Title [Remix]", "song title remix"},
    KeyCase{"Song feat. Other Singer", "song"},
    KeyCase{"Song (feat. Other) - Live", "song live"},
    KeyCase{"Song ft Other", "song"},
    KeyCase{"Song [ft. Other]", "song"},
    KeyCase{"feat. Someone", ""},
    KeyCase{"ft Someone", ""},
    KeyCase{"Left Behind", "left behind"},
    KeyCase{"Featuring Day", "featuring day"},
    KeyCase{"Song [Live feat. Other]", "song live feat other"},
    KeyCase{"\xEF\xBC\xB3\xEF\xBD\x8F\xEF\xBD\x8E\xEF\xBD\x87\xE3\x80\x80\xEF\xBC\xB4\xEF\xBD\x89\xEF\xBD\x94\xEF\xBD\x8C\xEF\xBD\x85",
            "song title"},
    KeyCase{"Rock\xE2\x80\x83&\xC2\xA0Roll", "rock roll"},
    KeyCase{"", ""},
    // Accents, ligatures and decomposed marks go through the search fold.
    KeyCase{"Caf\xC3\xA9 Cr\xC3\xA8me (Live)", "cafe creme"},
    KeyCase{"\xC5\x92uvre", "oeuvre"},
    KeyCase{"Stra\xC3\x9F" "e", "strasse"},
    KeyCase{"Beyonce\xCC\x81", "beyonce"},
    KeyCase{"\xEF\xBD\xB7\xEF\xBE\x9E\xEF\xBE\x80\xEF\xBD\xB0", "\xE3\x82\xAE\xE3\x82\xBF\xE3\x83\xBC"}));

// One title with its two keys. The edition key drops notes about a release, such as a remaster or
// deluxe edition; the other key also drops performance and tempo variants, such as live or sped
// up.
struct TitleKeyCase {
    const char* input;
    const char* edition;
    const char* sameVibes;
};

void PrintTo(const TitleKeyCase& c, std::ostream* os) { *os << c.input; }

class TitleKeyTest : public ::testing::TestWithParam<TitleKeyCase> {};

TEST_P(TitleKeyTest, DropsOnlyTheQualifiersItsPredicateAccepts)
{
    const QString title = QString::fromUtf8(GetParam().input);
    EXPECT_EQ(editionTitleKey(title), QString::fromUtf8(GetParam().edition));
    EXPECT_EQ(sameVibesTitleKey(title), QString::fromUtf8(GetParam().sameVibes));
}

// "Piano Version" survives in both keys, although "Acoustic Version" goes from the second. A bare
// year counts as an edition note, in brackets or after a dash: "Intro - Part - 1999" loses its
// last part and keeps "Part", which is no qualifier.
INSTANTIATE_TEST_SUITE_P(Examples, TitleKeyTest, ::testing::Values(
    TitleKeyCase{"Song Title - 2009 Remaster", "song title", "song title"},
    TitleKeyCase{"Song Title (Deluxe Edition)", "song title", "song title"},
    TitleKeyCase{"Song Title (Live at the Hall)", "song title live at the hall", "song title"},
    TitleKeyCase{"Song Title (Collector's Edition)", "song title", "song title"},
    TitleKeyCase{"Song Title \xE3\x80\x90Sped Up\xE3\x80\x91", "song title sped up", "song title"},
    TitleKeyCase{"Song Title - Acoustic Version", "song title acoustic version", "song title"},
    TitleKeyCase{"Song Title (Piano Version)", "song title piano version", "song title piano version"},
    TitleKeyCase{"Song Title (Slowed + Reverb)", "song title slowed reverb", "song title"},
    TitleKeyCase{"Song Title (feat. Other) [2011]", "song title", "song title"},
    TitleKeyCase{"Intro - Part - 1999", "intro part", "intro part"},
    TitleKeyCase{"Song Title - Radio Edit", "song title radio edit", "song title"}));

TEST(QualifierPredicates, JudgeTheLowerCasedWordsOfAQualifier)
{
    // Callers fold (and so lower-case) a qualifier before they test it.
    struct Case {
        const char* qualifier;
        bool nonEdition;
        bool variant;
        bool junk;
    };
    // In these rows whatever isNonEdition or isJunkQualifier accepts is a variant too, while
    // "remix" and "live" are variants alone. isNonEdition is true for edition notes. The word
    // "instrumental" at the start is not enough, as "instrumental live at home" is refused by all
    // three. The capital in "Remastered" shows that the predicates do not fold case themselves.
    const Case cases[] = {
        {"sped up", false, true, true},
        {"slowed + reverb", false, true, true},
        {"nightcore version", false, true, true},
        {"8d audio", false, true, true},
        {"instrumental", false, true, true},
        {"piano version", false, false, false},
        {"official audio", false, false, false},
        {"remix", false, true, false},
        {"instrumental live at home", false, false, false},
        {"collector's edition", true, true, false},
        {"25th anniversary edition", true, true, false},
        {"digitally remastered 2009", true, true, false},
        {"live", false, true, false},
        {"extended mix", false, true, false},
        {"Remastered", false, false, false},
    };
    for (const Case& c : cases) {
        const QString q = QString::fromUtf8(c.qualifier);
        EXPECT_EQ(isNonEdition(q), c.nonEdition) << c.qualifier;
        EXPECT_EQ(isVariant(q), c.variant) << c.qualifier;
        EXPECT_EQ(isJunkQualifier(q), c.junk) << c.qualifier;
    }
    // The wide brackets become plain square ones, while letter case and the qualifiers themselves
    // stay.
    EXPECT_EQ(sameVibesBaseKey(QString::fromUtf8("A \xE3\x80\x90" "B\xE3\x80\x91 (C)")), QStringLiteral("A [B] (C)"));
}

// An absent article is a null optional and not an empty string, so the comparison with
// NameMatchKey tells "no article" from an article with no text.
struct NameKeyCase {
    const char* name;
    bool allowSpacing;
    std::optional<const char*> article;
    const char* key;
};

void PrintTo(const NameKeyCase& c, std::ostream* os) { *os << c.name; }

class NameMatchKeyTest : public ::testing::TestWithParam<NameKeyCase> {};

TEST_P(NameMatchKeyTest, SplitsOffTheLeadingArticle)
{
    const NameKeyCase& c = GetParam();
    const NameMatchKey key = nameMatchKey(QString::fromUtf8(c.name), c.allowSpacing);
    const std::optional<QString> article =
        c.article ? std::optional<QString>(QString::fromUtf8(*c.article)) : std::nullopt;
    EXPECT_EQ(key, (NameMatchKey{article, QString::fromUtf8(c.key)}));
}

// With allowSpacing the key loses its spaces, so "Blue Sky Road" and "BlueSky Road" both give
// "blueskyroad"; without it "tres caminos" keeps them. "The" alone and "The The" have no article
// split off, which leaves neither with an empty key or a bare article as its key. Both the plain
// and the full-width ampersand are read as "and".
INSTANTIATE_TEST_SUITE_P(Examples, NameMatchKeyTest, ::testing::Values(
    NameKeyCase{"The Lanterns", true, "the", "lanterns"},
    NameKeyCase{"The The", true, std::nullopt, "thethe"},
    NameKeyCase{"Salt & Pepper", true, std::nullopt, "saltandpepper"},
    NameKeyCase{"Salt \xEF\xBC\x86 Pepper", true, std::nullopt, "saltandpepper"},
    NameKeyCase{"Los Tres Caminos", false, "los", "tres caminos"},
    NameKeyCase{"Los Tres Caminos", true, "los", "trescaminos"},
    NameKeyCase{"Blue Sky Road", true, std::nullopt, "blueskyroad"},
    NameKeyCase{"BlueSky Road", true, std::nullopt, "blueskyroad"},
    NameKeyCase{"The", true, std::nullopt, "the"},
    NameKeyCase{"The Band (feat. Guest)", true, "the", "band"},
    NameKeyCase{"A Tribe of Words", false, "a", "tribe of words"}));

// An article counts against a match when both names have one and they differ: "Le Chat" and "La
// Chat" fail, yet "The Lanterns" matches "Lanterns" in either order. Two empty names do not match,
// so blank tags are not taken for the same artist.
TEST(NamesMatch, ComparesKeysAndArticles)
{
    struct Case {
        const char* first;
        const char* second;
        bool allowSpacing;
        bool match;
    };
    const Case cases[] = {
        {"The Lanterns", "Lanterns", true, true},
        {"Lanterns", "The Lanterns", true, true},
        {"Le Chat", "La Chat", true, false},
        {"Le Chat", "le chat", true, true},
        {"", "", true, false},
        {"Blue Sky Road", "BlueSky Road", true, true},
        {"Blue Sky Road", "BlueSky Road", false, false},
        {"Salt & Pepper", "Salt and Pepper", false, true},
        {"Beyonc\xC3\xA9", "BEYONCE", true, true},
        {"Die \xC3\x84rzte", "Arzte", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesMatch(QString::fromUtf8(c.first), QString::fromUtf8(c.second), c.allowSpacing), c.match)
            << c.first << " / " << c.second;
    }
    EXPECT_EQ(articleFreeKey(QStringLiteral("The Lanterns")), QStringLiteral("lanterns"));
}

// The result is still readable text with its capitals, unlike the match keys. Text after a dropped
// bracket goes as well, so "(Remastered) - Live at Home" leaves nothing behind. "(Intro)" stays
// whole because cutting it would leave an empty title, and the "ft" inside "Aftermath" is no
// credit.
TEST(CleanLookupTitle, DropsEditionNotesAndCreditsButKeepsCase)
{
    const KeyCase cases[] = {
        {"Song Title (Remastered) - Live at Home", "Song Title"},
        {"Song Title - Other Mix feat. Someone", "Song Title - Other Mix"},
        {"(Intro)", "(Intro)"},
        {"Song Title - 2011 Remaster", "Song Title"},
        {"Song Title - Radio Edit", "Song Title"},
        {"Song Title - Ft. Someone", "Song Title"},
        {"Song Title [Bonus]  FEAT Someone", "Song Title"},
        {"Aftermath", "Aftermath"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(cleanLookupTitle(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

TEST(MatchKeySets, CollectsNonEmptyKeysAndArtistWordsOfTwoOrMoreCodePoints)
{
    // Each pair is an artist and a title. The second pair adds nothing, since both of its texts
    // normalise to empty keys. The bold letter in the third takes two UTF-16 units, so a word
    // length taken from QString::size() would wrongly let it into artistWords.
    const MatchKeySets sets = matchKeySets({
        {QStringLiteral("The Lanterns & A"), QStringLiteral("Song Title (Remastered)")},
        {QStringLiteral("(Only Parentheses)"), QStringLiteral("feat. Nobody")},
        {QString::fromUtf8("\xF0\x9D\x90\x80 X"), QStringLiteral("Other")},
    });
    EXPECT_EQ(sets.titleKeys, (QSet<QString>{QStringLiteral("song title"), QStringLiteral("other")}));
    EXPECT_EQ(sets.artistKeys,
              (QSet<QString>{QStringLiteral("the lanterns a"), QString::fromUtf8("\xF0\x9D\x90\x80 x")}));
    // "a", "x" and the single supplementary letter are one code point each.
    EXPECT_EQ(sets.artistWords, (QSet<QString>{QStringLiteral("the"), QStringLiteral("lanterns")}));
}

// The tail keeps its leading space and its brackets, so main and tail joined give the title back
// unchanged. A credit word must end where the word ends: "From the Film" and "With Friends" are
// credits, "Fromage" and "Without You" are not.
TEST(VersionTail, SplitsTheFinalBracketOrDashPartAndRecognisesCredits)
{
    struct Case {
        const char* title;
        const char* main;
        const char* tail;
        bool credit;
    };
    const Case cases[] = {
        {"Song (Live)", "Song", " (Live)", false},
        {"Song [feat. Other]", "Song", " [feat. Other]", true},
        {"Song \xEF\xBC\x88" "Remix\xEF\xBC\x89", "Song", " \xEF\xBC\x88" "Remix\xEF\xBC\x89", false},
        {"Song \xE3\x80\x90" "Prod. X\xE3\x80\x91", "Song", " \xE3\x80\x90" "Prod. X\xE3\x80\x91", true},
        {"Song - From the Film", "Song", " - From the Film", true},
        {"Song - Fromage", "Song", " - Fromage", false},
        {"Song - Ft. Other", "Song", " - Ft. Other", true},
        {"Song (With Friends)", "Song", " (With Friends)", true},
        {"Song (Without You)", "Song", " (Without You)", false},
        {"Plain Song", "Plain Song", "", false},
    };
    for (const Case& c : cases) {
        const VersionTail split = splitVersionTail(QString::fromUtf8(c.title));
        EXPECT_EQ(split, (VersionTail{QString::fromUtf8(c.main), QString::fromUtf8(c.tail)})) << c.title;
        EXPECT_EQ(isCreditTail(split.tail), c.credit) << c.title;
    }
}

// The defaulted comparison includes the id, so the tests can tell which of two rows with the same
// key was returned.
struct ArtistRow {
    int id = 0;
    QString name;
    bool operator==(const ArtistRow&) const = default;
};

// Fills the index by hand from rows in the given order, with the same key functions that the other
// tests check.
LibraryArtistNameIndex<ArtistRow> indexOf(const QList<ArtistRow>& rows)
{
    LibraryArtistNameIndex<ArtistRow> index;
    // The index is a template over the row type and reads a row's name through this function.
    index.nameOf = [](const ArtistRow& row) { return row.name; };
    for (const ArtistRow& row : rows) {
        const QString key = normalizeMetadata(row.name);
        // The first row of a key stays the preferred one, so the order of the rows decides which
        // of "Lanterns" and "LANTERNS" is returned.
        if (!index.preferredByKey.contains(key)) {
            index.preferredByKey.insert(key, row);
        }
        index.rowsByKey[key].append(row);
        // "The Lanterns" and "Lanterns" have different match keys but land in the same list here,
        // which is how a name without its article can find a row.
        index.rowsByArticleFreeKey[articleFreeKey(row.name)].append(row);
    }
    return index;
}

TEST(LibraryArtistNameIndex, ResolvesOnlyAnUnambiguousName)
{
    const ArtistRow theLanterns{1, QStringLiteral("The Lanterns")};
    const ArtistRow lanterns{2, QStringLiteral("Lanterns")};
    const ArtistRow lanternsAgain{3, QStringLiteral("LANTERNS")};

    // No row has the exact key "lanterns", so the match comes through the article-free list, which
    // holds this one row.
    EXPECT_EQ(indexOf({theLanterns}).resolveName(QStringLiteral("Lanterns")), theLanterns);
    // Now two rows share the article-free key, and the exact spelling of the second is not enough
    // to settle it.
    EXPECT_EQ(indexOf({theLanterns, lanterns}).resolveName(QStringLiteral("Lanterns")), std::nullopt);
    EXPECT_EQ(indexOf({theLanterns}).resolveName(QStringLiteral("Unknown")), std::nullopt);
    // Both rows have the same match key, so they pass as one name and the preferred row, id 2, is
    // returned. With true as the second argument the same pair counts as ambiguous, while a single
    // row still resolves.
    EXPECT_EQ(indexOf({lanterns, lanternsAgain}).resolveName(QStringLiteral("lanterns")), lanterns);
    EXPECT_EQ(indexOf({lanterns, lanternsAgain}).resolveName(QStringLiteral("lanterns"), true), std::nullopt);
    EXPECT_EQ(indexOf({lanterns}).resolveName(QStringLiteral("lanterns"), true), lanterns);
    // "Le Chat" and "La Chat" share an article-free key but not their articles.
    EXPECT_EQ(indexOf({{4, QStringLiteral("Le Chat")}}).resolveName(QStringLiteral("La Chat")), std::nullopt);
}

TEST(MatchKeys, SharedPatternsGiveTheSameKeysOnSeveralThreads)
{
    // The database workers compute match keys concurrently.
    QStringList titles;
    for (int i = 0; i < 400; ++i) {
        // Each title has a credit, a dash part, a square bracket and a wide bracket, so one string
        // exercises several patterns in all three functions.
        titles << QStringLiteral("Song %1 (feat. X) - Live [Remix %2] \u3010Sped Up\u3011").arg(i).arg(i % 7);
    }
    QStringList expected;
    for (const QString& title : std::as_const(titles)) {
        // The bar keeps the three keys apart, so text moving from one key to the next cannot go
        // unnoticed. These values come from the same functions on one thread, so the test proves
        // agreement between threads and not that the keys are right.
        expected << normalizeMetadata(title) + u'|' + sameVibesTitleKey(title) + u'|' + cleanLookupTitle(title);
    }
    // Sized before the threads start, because each thread holds a reference to its element and a
    // growing vector would move the elements. Each thread appends to its own list, so no lock is
    // needed.
    std::vector<QStringList> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&titles, &result] {
            for (const QString& title : titles) {
                result << normalizeMetadata(title) + u'|' + sameVibesTitleKey(title) + u'|' + cleanLookupTitle(title);
            }
        });
    }
    // Joining makes the results visible to this thread, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}

// "#" stands for a lone surrogate: high (U+D800) or low (U+DC00). Text
// from a damaged tag or a cut string can hold one; the patterns must still
// apply to the rest of the text.
QString withLone(const char* text, char16_t surrogate)
{
    // The marker is replaced after decoding, as UTF-8 has no form for half a surrogate pair.
    QString out = QString::fromUtf8(text);
    out.replace(u'#', QChar(surrogate));
    return out;
}

TEST(MatchKeysWithLoneSurrogates, PatternsStillApplyAroundThem)
{
    using Fn = QString (*)(const QString&);
    // A plain function pointer lets one table cover functions that take and return a QString; the
    // name is there for the failure message.
    struct Case {
        const char* function;
        Fn fn;
        const char* input;
        const char* expected;
    };
    // A "#" in the expected text means that the surrogate must survive at that place.
    // stripFeaturing and cleanLookupTitle return pieces of the input and keep it, while the key
    // functions drop it. In "song (feat. other) #" nothing is cut, since the credit is not at the
    // end of the text.
    const Case cases[] = {
        // The surrogate is no letter or number: the match key drops it.
        {"normalizeMetadata", normalizeMetadata, "Song# Title (Remastered 2011)", "song title"},
        {"normalizeMetadata", normalizeMetadata, "Song#Title feat. Other", "song title"},
        {"normalizeMetadata", normalizeMetadata, "# Song [Remix]", "song remix"},
        {"collapseWords", collapseWords, "a#b!!  c", "a b c"},
        {"collapseWords", collapseWords, "#", ""},
        // Cutting keeps the text before the credit as it was.
        {"stripFeaturing", stripFeaturing, "song# feat. other", "song# "},
        {"stripFeaturing", stripFeaturing, "song (feat. other) #", "song (feat. other) #"},
        {"editionTitleKey", editionTitleKey, "Song# Title - 2009 Remaster", "song title"},
        {"sameVibesTitleKey", sameVibesTitleKey, "Song (Live at the Hall#)", "song"},
        {"cleanLookupTitle", cleanLookupTitle, "Song# (Live) feat. Other", "Song#"},
        {"articleFreeKey", articleFreeKey, "The# Lanterns", "lanterns"},
    };
    // High and low halves are both tried, because a decoder meets them differently: a high one
    // waits for a partner, a low one is wrong at once.
    for (const char16_t surrogate : {u'\xD800', u'\xDC00'}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.function) + " of " + c.input + (surrogate == 0xD800 ? " (high)" : " (low)"));
            EXPECT_EQ(c.fn(withLone(c.input, surrogate)), withLone(c.expected, surrogate));
        }
    }
}

TEST(MatchKeysWithLoneSurrogates, KeysDoNotDependOnLetterCaseAroundThem)
{
    for (const char16_t surrogate : {u'\xD800', u'\xDC00'}) {
        SCOPED_TRACE(surrogate == 0xD800 ? "high" : "low");
        // Unlike normalizeMetadata, this fold does not drop the surrogate but puts U+FFFD in its
        // place. All three spellings, the full-width one included, must reach this one string.
        const QString expected = withLone("song#", 0xFFFD);
        EXPECT_EQ(foldForMatching(withLone("Song#", surrogate)), expected);
        EXPECT_EQ(foldForMatching(withLone("song#", surrogate)), expected);
        EXPECT_EQ(foldForMatching(withLone("ＳＯＮＧ#", surrogate)), expected);
    }
}

// The split returns the surrogate unchanged in the main part, and a surrogate inside the brackets
// does not stop a tail from being recognised as a credit.
TEST(MatchKeysWithLoneSurrogates, VersionTailAndCredits)
{
    const QString title = withLone("Song# (feat. Other)", 0xD800);
    const VersionTail tail = splitVersionTail(title);
    EXPECT_EQ(tail.main, withLone("Song#", 0xD800));
    EXPECT_EQ(tail.tail, QStringLiteral(" (feat. Other)"));
    EXPECT_TRUE(isCreditTail(withLone(" (feat. Other#)", 0xDC00)));
}

} // namespace
} // namespace tarlo
