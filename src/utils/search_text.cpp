/*
 * Folds text for searching and scores how well a field matches a query. Text is lower-cased first,
 * then foldSearchText strips accents and unifies kana, and normalizeSearchText goes on to reduce
 * it to words parted by single spaces. The initials functions and the joined song text build on
 * that normal form. The scoring functions compare their arguments unit by unit and normalize
 * nothing, so field, query and tokens must have been folded alike beforehand. The lookup tables
 * are shared and constant after their first use.
 */
#include "utils/search_text.h"

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarlo {

namespace {

// Both ends are included; the range also sizes the halfWidth table, so an entry is found by its
// offset from the first.
constexpr char32_t kHalfWidthFirst = 0xFF61;
constexpr char32_t kHalfWidthLast = 0xFF9F;
constexpr char32_t kVoicedMark = 0x3099;
constexpr char32_t kSemiVoicedMark = 0x309A;
// Covers the hiragana and katakana blocks, and is both the index range of the two composition
// tables and the test for a base that may compose.
constexpr char32_t kKanaFirst = 0x3040;
constexpr char32_t kKanaLast = 0x30FF;
// The Arabic stretching character. Unicode classes it as a modifier letter, so isMark does not
// catch it and it is dropped by name.
constexpr char32_t kTatweel = 0x0640;
// Below this nothing folds and nothing is a mark: plain ASCII and Latin-1
// punctuation pass straight through.
constexpr char32_t kFirstFoldedOrMark = 0x00DF;

// What one character folds to, at most two units. Length 0 means the character has no folding and
// is kept.
struct Replacement {
    char16_t chars[2] = {0, 0};
    std::uint8_t length = 0;
};

// The constant tables, built once per process on first use.
struct FoldTables {
    std::array<char16_t, kHalfWidthLast - kHalfWidthFirst + 1> halfWidth{};
    // Indexed by kana minus kKanaFirst; 0 means that the kana does not combine with the mark.
    std::array<char16_t, kKanaLast - kKanaFirst + 1> voiced{};
    std::array<char16_t, kKanaLast - kKanaFirst + 1> semiVoiced{};
    // Indexed directly by code point. The size reaches just past U+0671, the highest character
    // folded below; a higher one needs a larger array.
    std::array<Replacement, 0x0672> folded{};
    QSet<QString> initialsStopWords;

    FoldTables()
    {
        // The narrow decompositions of U+FF61..U+FF9F, in order.
        static constexpr char16_t kHalfWidth[] = {
            0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
            0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
            0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
            0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
            0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x3099, 0x309A,
        };
        static_assert(std::size(kHalfWidth) == 63);
        for (std::size_t i = 0; i < std::size(kHalfWidth); ++i) {
            halfWidth[i] = kHalfWidth[i];
        }

        // Canonical compositions of a kana with the voiced or semi-voiced mark.
        struct Composition {
            char16_t kana;
            char16_t mark;
            char16_t composed;
        };
        static constexpr Composition kVoicedKana[] = {
            {0x3046, 0x3099, 0x3094}, {0x304B, 0x3099, 0x304C}, {0x304D, 0x3099, 0x304E}, {0x304F, 0x3099, 0x3050},
            {0x3051, 0x3099, 0x3052}, {0x3053, 0x3099, 0x3054}, {0x3055, 0x3099, 0x3056}, {0x3057, 0x3099, 0x3058},
            {0x3059, 0x3099, 0x305A}, {0x305B, 0x3099, 0x305C}, {0x305D, 0x3099, 0x305E}, {0x305F, 0x3099, 0x3060},
            {0x3061, 0x3099, 0x3062}, {0x3064, 0x3099, 0x3065}, {0x3066, 0x3099, 0x3067}, {0x3068, 0x3099, 0x3069},
            {0x306F, 0x3099, 0x3070}, {0x3072, 0x3099, 0x3073}, {0x3075, 0x3099, 0x3076}, {0x3078, 0x3099, 0x3079},
            {0x307B, 0x3099, 0x307C}, {0x309D, 0x3099, 0x309E}, {0x30A6, 0x3099, 0x30F4}, {0x30AB, 0x3099, 0x30AC},
            {0x30AD, 0x3099, 0x30AE}, {0x30AF, 0x3099, 0x30B0}, {0x30B1, 0x3099, 0x30B2}, {0x30B3, 0x3099, 0x30B4},
            {0x30B5, 0x3099, 0x30B6}, {0x30B7, 0x3099, 0x30B8}, {0x30B9, 0x3099, 0x30BA}, {0x30BB, 0x3099, 0x30BC},
            {0x30BD, 0x3099, 0x30BE}, {0x30BF, 0x3099, 0x30C0}, {0x30C1, 0x3099, 0x30C2}, {0x30C4, 0x3099, 0x30C5},
            {0x30C6, 0x3099, 0x30C7}, {0x30C8, 0x3099, 0x30C9}, {0x30CF, 0x3099, 0x30D0}, {0x30D2, 0x3099, 0x30D3},
            {0x30D5, 0x3099, 0x30D6}, {0x30D8, 0x3099, 0x30D9}, {0x30DB, 0x3099, 0x30DC}, {0x30EF, 0x3099, 0x30F7},
            {0x30F0, 0x3099, 0x30F8}, {0x30F1, 0x3099, 0x30F9}, {0x30F2, 0x3099, 0x30FA}, {0x30FD, 0x3099, 0x30FE},
            {0x306F, 0x309A, 0x3071}, {0x3072, 0x309A, 0x3074}, {0x3075, 0x309A, 0x3077}, {0x3078, 0x309A, 0x307A},
            {0x307B, 0x309A, 0x307D}, {0x30CF, 0x309A, 0x30D1}, {0x30D2, 0x309A, 0x30D4}, {0x30D5, 0x309A, 0x30D7},
            {0x30D8, 0x309A, 0x30DA}, {0x30DB, 0x309A, 0x30DD},
        };
        static_assert(std::size(kVoicedKana) == 58);
        for (const auto& entry : kVoicedKana) {
            // One list feeds both tables, and the mark in each entry picks which. The ha row has
            // entries in both, as it takes either mark.
            auto& table = entry.mark == kVoicedMark ? voiced : semiVoiced;
            table[entry.kana - kKanaFirst] = entry.composed;
        }

        // Lower-case letters with diacritics, ligatures and Arabic variants.
        struct Group {
            const char16_t* characters;
            const char16_t* replacement;
        };
        static constexpr Group kFoldedRunes[] = {
            {u"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u0101\u0103\u0105\u01CE", u"a"},
            {u"\u00E6", u"ae"},
            {u"\u00E7\u0107\u0109\u010B\u010D", u"c"},
            {u"\u010F\u0111\u00F0", u"d"},
            {u"\u00E8\u00E9\u00EA\u00EB\u0113\u0115\u0117\u0119\u011B", u"e"},
            {u"\u011D\u011F\u0121\u0123", u"g"},
            {u"\u0125\u0127", u"h"},
            {u"\u00EC\u00ED\u00EE\u00EF\u0129\u012B\u012D\u012F\u0131\u01D0", u"i"},
            {u"\u0133", u"ij"},
            {u"\u0135", u"j"},
            {u"\u0137", u"k"},
            {u"\u013A\u013C\u013E\u0140\u0142", u"l"},
            {u"\u00F1\u0144\u0146\u0148\u0149", u"n"},
            {u"\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u014D\u014F\u0151\u01D2", u"o"},
            {u"\u0153", u"oe"},
            {u"\u0155\u0157\u0159", u"r"},
            {u"\u015B\u015D\u015F\u0161\u0219", u"s"},
            {u"\u00DF", u"ss"},
            {u"\u0163\u0165\u0167\u021B", u"t"},
            {u"\u00F9\u00FA\u00FB\u00FC\u0169\u016B\u016D\u016F\u0171\u0173\u01D4", u"u"},
            {u"\u0175", u"w"},
            {u"\u00FD\u00FF\u0177", u"y"},
            {u"\u017A\u017C\u017E", u"z"},
            {u"\u00FE", u"th"},
            {u"\u0623\u0625\u0622\u0671", u"\u0627"},
            {u"\u0649", u"\u064A"},
            {u"\u0629", u"\u0647"},
            {u"\u0624", u"\u0648"},
            {u"\u0626", u"\u064A"},
        };
        static_assert(std::size(kFoldedRunes) == 29);
        for (const auto& group : kFoldedRunes) {
            Replacement replacement;
            // Replacements must stay within two units: a longer one would overrun chars and also
            // break the output size that foldSearchText reserves.
            for (const char16_t* r = group.replacement; *r; ++r) {
                replacement.chars[replacement.length++] = *r;
            }
            for (const char16_t* c = group.characters; *c; ++c) {
                folded[*c] = replacement;
            }
        }

        // Everyday three-letter words that initialsQuery refuses, so that typing "the" is not
        // taken for a set of initials.
        for (const char* word : {"the", "and", "all", "new", "you", "for", "are", "but", "not", "one",
                                 "who", "her", "his", "she", "him", "was", "can", "out", "day"}) {
            initialsStopWords.insert(QString::fromLatin1(word));
        }
    }
};

// A function-local static: the first call builds the tables, and the language makes that
// initialization safe when threads race for it.
const FoldTables& tables()
{
    static const FoldTables instance;
    return instance;
}

bool isMark(char32_t cp)
{
    switch (QChar::category(cp)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Decides what counts as part of a word. ASCII is answered by range checks without a category
// lookup. Marks are not included, so a mark left in the text would split a word.
bool isLetterOrNumber(char32_t cp)
{
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    }
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Reads the code point at `i` and advances past it; a lone surrogate is
// one code point of its own.
char32_t nextCodePoint(QStringView text, qsizetype& i)
{
    const char16_t unit = text[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i].unicode())) {
        return QChar::surrogateToUcs4(unit, text[i++].unicode());
    }
    return unit;
}

// Writes one or two units and moves the caller's pointer along. There is no bounds check, so the
// buffer must have the room.
void writeCodePoint(char16_t*& out, char32_t cp)
{
    if (cp > 0xFFFF) {
        *out++ = QChar::highSurrogate(cp);
        *out++ = QChar::lowSurrogate(cp);
    } else {
        *out++ = static_cast<char16_t>(cp);
    }
}

} // namespace

// Expects lower-case input, since the fold table lists lower-case letters only; both callers here
// lower-case first. Punctuation and spaces are kept.
QString foldSearchText(const QString& text)
{
    // The kana, fold and mark passes run together in one walk: nothing the
    // fold writes is a kana or a mark, and a kana that may still compose is
    // always the last unit written.
    const FoldTables& t = tables();
    const QStringView input(text);
    QString result;
    // One unit becomes at most two (a two-letter replacement).
    result.resize(input.size() * 2);
    char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;
    bool haveLast = false;
    char32_t last = 0;

    for (qsizetype i = 0; i < input.size();) {
        char32_t cp = nextCodePoint(input, i);
        if (cp < kFirstFoldedOrMark) {
            *out++ = static_cast<char16_t>(cp);
            haveLast = true;
            last = cp;
            continue;
        }
        // Widening comes before the mark test because the half-width voicing marks turn into the
        // combining ones here. U+FF76 U+FF9E becomes U+30AB, then U+3099, which composes to
        // U+30AC.
        if (cp >= kHalfWidthFirst && cp <= kHalfWidthLast) {
            cp = t.halfWidth[cp - kHalfWidthFirst];
        }
        if ((cp == kVoicedMark || cp == kSemiVoicedMark) && haveLast && last >= kKanaFirst && last <= kKanaLast) {
            const auto& table = cp == kVoicedMark ? t.voiced : t.semiVoiced;
            if (const char16_t composed = table[last - kKanaFirst]) {
                // Overwrites the kana just written, which is a single unit. A dropped voicing mark
                // can also be `last`, but its table entry is 0, so this line is not reached for
                // it.
                out[-1] = composed;
                last = composed;
                continue;
            }
        }
        // Recorded even for characters that are dropped below, so a voicing mark does not reach
        // back over another mark to an earlier kana.
        haveLast = true;
        last = cp;
        if (cp < t.folded.size() && t.folded[cp].length > 0) {
            const Replacement& replacement = t.folded[cp];
            for (std::uint8_t k = 0; k < replacement.length; ++k) {
                *out++ = replacement.chars[k];
            }
            continue;
        }
        // A voicing mark that found no kana to join ends here too and is dropped.
        if (cp == kTatweel || isMark(cp)) {
            continue;
        }
        writeCodePoint(out, cp);
    }
    // The buffer was sized for the worst case; cut it to what was written.
    result.truncate(out - begin);
    return result;
}

// Gives the form that searches compare: " AC/DC! " becomes "ac dc" and "Beyoncé" becomes
// "beyonce". Folding comes before the split into words, because a combining accent would otherwise
// count as a separator. Text without letters or digits gives an empty result.
QString normalizeSearchText(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    const QString folded = foldSearchText(text.toLower());
    const QStringView input(folded);
    QString result;
    // The folded length is enough: a space is written only where at least one separator unit was
    // skipped.
    result.resize(input.size());
    char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;
    bool pendingSpace = false;
    for (qsizetype i = 0; i < input.size();) {
        const char32_t cp = nextCodePoint(input, i);
        if (!isLetterOrNumber(cp)) {
            pendingSpace = true;
            continue;
        }
        // Runs of separators become one space; none at either end.
        if (pendingSpace && out != begin) {
            *out++ = u' ';
        }
        pendingSpace = false;
        writeCodePoint(out, cp);
    }
    result.truncate(out - begin);
    return result;
}

// The query must already be normalized, as only the fields are normalized here. Absent fields are
// skipped; an empty query matches the first field that is present.
bool anyFieldContains(const QString& normalizedQuery, const std::vector<std::optional<QString>>& fields)
{
    for (const auto& field : fields) {
        if (field && normalizeSearchText(*field).contains(normalizedQuery)) {
            return true;
        }
    }
    return false;
}

// Builds the initials a name may be searched by: "Guns N' Roses" gives "gnr", and "Earth, Wind &
// Fire" gives "ewf" and "ewaf". The name is spelled out, normalized and split, then each word
// extends the keys gathered so far by its first character.
QSet<QString> initialsKeys(const QString& name)
{
    // Done before normalizing, which would turn the ampersand into a mere separator and lose the
    // word.
    const QString lowered = name.toLower().replace(QLatin1Char('&'), QStringLiteral(" and "));

    // Drop an apostrophe (ASCII or U+2019) between two letters or digits, so
    // "Guns N' Roses" keeps its "n" while "Don't" stays one word.
    std::vector<char32_t> codePoints;
    codePoints.reserve(static_cast<std::size_t>(lowered.size()));
    for (qsizetype i = 0; i < lowered.size();) {
        codePoints.push_back(nextCodePoint(lowered, i));
    }
    QString joined;
    joined.reserve(lowered.size());
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        const char32_t cp = codePoints[i];
        const bool apostrophe = cp == U'\'' || cp == U'\u2019';
        // Looks at the original neighbours, not at the joined text. In "n' roses" a space follows,
        // so the apostrophe stays and later becomes a separator.
        if (apostrophe && i > 0 && i + 1 < codePoints.size() && isLetterOrNumber(codePoints[i - 1])
            && isLetterOrNumber(codePoints[i + 1])) {
            continue;
        }
        joined += QChar::fromUcs4(cp);
    }

    QStringList words = normalizeSearchText(joined).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A leading article is dropped only when another word follows, so a name that is just "The"
    // keeps its word.
    if (words.size() >= 2 && words.first() == QLatin1String("the")) {
        words.removeFirst();
    }

    // Starts with one empty key, not an empty set; with no key to extend, the loop would produce
    // nothing.
    QSet<QString> keys{QString()};
    for (const QString& word : words) {
        const QChar first = word.front();
        const char16_t c = first.unicode();
        // One word that starts outside a-z and 0-9 after folding, such as a kana word, leaves the
        // whole name without initials.
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) {
            return {};
        }
        QSet<QString> extended;
        for (const QString& key : keys) {
            extended.insert(key + first);
        }
        // The initial of "and" is optional while the set is small.
        if (word == QLatin1String("and") && keys.size() < 8) {
            // Keeps the keys without the "a" beside those with it. This can double the set with
            // every "and", so from eight keys on the initial is required and the set stops
            // growing.
            keys.unite(extended);
        } else {
            keys = std::move(extended);
        }
    }

    QSet<QString> result;
    for (const QString& key : keys) {
        // A single initial is too vague to be a key, so one-word names end up with an empty set.
        if (key.size() >= 2) {
            result.insert(key);
        }
    }
    return result;
}

// Returns the normalized query when it could be initials, else nullopt. It must be 3 to 10
// characters of a-z and 0-9 and not a stop word. A query of several words fails on the space
// between them, so "g n r" is refused while "GNR" gives "gnr".
std::optional<QString> initialsQuery(const QString& query)
{
    const QString normalized = normalizeSearchText(query);
    if (tables().initialsStopWords.contains(normalized)) {
        return std::nullopt;
    }
    if (normalized.size() < 3 || normalized.size() > 10) {
        return std::nullopt;
    }
    for (const QChar ch : normalized) {
        const char16_t c = ch.unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) {
            return std::nullopt;
        }
    }
    return normalized;
}

// Joins the normalized fields with a bar. Normalizing removes bars from the fields, so the bar
// marks field borders only, and a normalized query cannot match across two fields. Absent fields
// leave an empty part: a title alone ends in "||".
QString songSearchText(const QString& title, const std::optional<QString>& artist,
                       const std::optional<QString>& album)
{
    return normalizeSearchText(title) + QLatin1Char('|') + normalizeSearchText(artist.value_or(QString()))
        + QLatin1Char('|') + normalizeSearchText(album.value_or(QString()));
}

// Joins the raw fields and the rules version, so the marker differs when the version or a field's
// text does, even where the normalized text would be the same. An absent artist or album gives the
// same marker as an empty one.
QString songSearchSourceMarker(const QString& title, const std::optional<QString>& artist,
                               const std::optional<QString>& album)
{
    constexpr QChar kUnitSeparator(0x001F);
    return title + kUnitSeparator + artist.value_or(QString()) + kUnitSeparator + album.value_or(QString())
        + kUnitSeparator + QLatin1String(kSongSearchRulesVersion);
}

// Lower-cases and folds but keeps punctuation and spacing, unlike normalizeSearchText.
QString tarloFoldSql(const QString& text)
{
    return foldSearchText(text.toLower());
}

// Finds the needle's units in the field in order, gaps allowed; lower scores are better. "hlo" in
// "hello" costs 0 for the start plus one skipped unit before "l" and one before "o", so 2. Needles
// under three units are refused, as they would match nearly anything.
std::optional<int> subsequenceScore(QStringView field, QStringView needle)
{
    if (needle.size() < 3 || needle.size() > field.size()) {
        return std::nullopt;
    }
    qsizetype from = 0;
    qsizetype previous = -1;
    int score = 0;
    for (const QChar unit : needle) {
        // Takes the earliest place for each unit and does not go back, so the score belongs to
        // this leftmost match, not necessarily to the tightest one.
        const qsizetype found = field.indexOf(unit, from);
        if (found < 0) {
            return std::nullopt;
        }
        // The first unit costs its position, capped at 20, so a late start weighs less than wide
        // gaps; later units cost the units skipped since the previous one.
        score += previous < 0 ? int(std::min<qsizetype>(found, 20)) : int(found - previous - 1);
        previous = found;
        from = found + 1;
    }
    // Rejects scattered matches: on average at most three penalty points per needle unit are
    // allowed.
    if (score > 3 * needle.size()) {
        return std::nullopt;
    }
    return score;
}

// Scores one field, lower being better, by trying ever looser matches: equal, prefix, substring,
// all tokens present, subsequence, and last a subsequence per token. For "love me do", the query
// "me do" starts at 5 and scores 25, while "do me" matches by tokens and scores 45 + 8 = 53. The
// order of the tests matters, since the first that fits decides.
std::optional<int> searchFieldScore(QStringView field, QStringView query, const QStringList& tokens)
{
    if (field.isEmpty()) {
        return std::nullopt;
    }
    if (field == query) {
        return 0;
    }
    if (field.startsWith(query)) {
        return 10;
    }
    if (const qsizetype at = field.indexOf(query); at >= 0) {
        // The position is capped so that substring matches stay within 20 to 40, ahead of the
        // token matches, which start at 45.
        return 20 + int(std::min<qsizetype>(at, 20));
    }
    if (tokens.size() >= 2) {
        bool all = true;
        for (const QString& token : tokens) {
            all = all && field.contains(token);
        }
        if (all) {
            // Only the first token's position counts; the tokens may stand in any order and inside
            // longer words.
            return 45 + int(std::min<qsizetype>(field.indexOf(tokens.front()), 30));
        }
    }
    if (const auto whole = subsequenceScore(field, query)) {
        return 80 + *whole;
    }
    // Every token must match by itself, so one token under three units rules this step out. The
    // gaps are summed over the tokens, whose order in the field is free.
    if (tokens.size() >= 2) {
        int sum = 0;
        for (const QString& token : tokens) {
            const auto part = subsequenceScore(field, token);
            if (!part) {
                return std::nullopt;
            }
            sum += *part;
        }
        return 110 + sum;
    }
    return std::nullopt;
}

} // namespace tarlo
