/*
 * Turns titles and artist names into keys that compare equal across spellings, and cuts titles
 * down for lookups. A key is made by folding the text, then removing credits and qualifiers, and
 * last by collapseWords; that order matters, because collapseWords wipes out the brackets, dashes
 * and dots by which the earlier steps find their parts. The qualifier tests (isNonEdition,
 * isVariant, isJunkQualifier) decide which bracketed or dashed parts a title key loses. All steps
 * share one set of compiled patterns.
 */
#include "utils/metadata_normalization.h"

#include "utils/ecma_regex.h"
#include "utils/search_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarlo {

namespace {

// Patterns without IgnoreCase that spell out words hold small letters only, so their input must be
// lower-cased first. Those with IgnoreCase are run on text in its original case.
struct Patterns {
    QRegularExpression nonWord = ecmaRegex(QStringLiteral(R"([^\p{L}\p{N}\s])"));
    QRegularExpression whitespace = ecmaRegex(QStringLiteral(R"(\s+)"));
    QRegularExpression featuring = ecmaRegex(QStringLiteral(R"(\b(feat\.?|ft\.?)\b.*$)"));
    // Matches innermost pairs only: a group with another of its own kind inside is not matched as
    // a whole.
    QRegularExpression closedBrackets = ecmaRegex(QStringLiteral(R"(\([^()]*\)|\[[^\[\]]*\])"));
    QRegularExpression bracketedFeaturing = ecmaRegex(QStringLiteral(R"([(\[]\s*(?:feat|ft)\b[^)\]]*[)\]])"));
    QRegularExpression parentheses = ecmaRegex(QStringLiteral(R"(\([^)]*\))"));
    QRegularExpression bracketed = ecmaRegex(QStringLiteral(R"([(\[]([^)\]]*)[)\]])"));
    // The look-ahead keeps the captured part free of further spaced dashes, so only the last
    // suffix is found: "Song - Live - 2011 Remaster" captures "2011 Remaster". A hyphen without
    // spaces around it never counts.
    QRegularExpression dashSuffix = ecmaRegex(QStringLiteral(R"(\s[-–—]\s((?:(?!\s[-–—]\s).)*)$)"));
    // Anchored at both ends and meant for collapseWords output, where "collector's" has become
    // "collector s".
    QRegularExpression nonEditionQualifier = ecmaRegex(QStringLiteral(
        R"(^(?:(?:\d{4} )?(?:digital(?:ly)? )?remaster(?:ed)?(?: \d{4})?(?: (?:version|edition))?(?: \d{4})?|\d{4}|(?:super )?deluxe(?: (?:edition|version))?|(?:expanded|special|collector s|(?:\d+(?:st|nd|rd|th) )?anniversary) edition|(?:explicit|clean)(?: version)?|(?:mono|stereo)(?: (?:version|mix))?|(?:album|single|original) version|bonus track(?: version)?)$)"));
    // After "live" only certain words may follow: "live at the park" is a variant, "live forever"
    // is not.
    QRegularExpression recordingVariant = ecmaRegex(QStringLiteral(
        R"(^(?:live(?: (?:at|in|from|on|version|session|recording|\d{4})\b.*)?|(?:.+ )?remix(?:ed)?(?: (?:version|edit|mix))?|(?:.+ )?acoustic(?: (?:version|mix|session))?|(?:radio|extended) (?:edit|mix|version))$)"));
    // The look-ahead demands at least one telling word, and the rest lets nothing but listed words
    // stand beside it: "slowed and reverb" matches, "official audio" and "instrumental love" do
    // not.
    QRegularExpression junkQualifier = ecmaRegex(QStringLiteral(
        R"(^(?=.*\b(?:sped up|speed(?:ed)? up|slowed(?: down)?|nightcore|reverb|8 ?d|karaoke|instrumental)\b)(?:(?:sped up|speed(?:ed)? up|slowed(?: down)?|nightcore|reverb|8 ?d|karaoke|instrumental|and|x|version|audio|mix|edit|remix|ver|official|super|reverbed|chopped|tiktok|piano|remastered|\d+x?)(?: |$))+$)"));
    QRegularExpression tailQualifier = ecmaRegex(QStringLiteral(R"(^(?:live(?: .*)?|(?:radio|single|album) edit|(?:feat|ft) .*)$)"));
    QRegularExpression featuringCredit = ecmaRegex(QStringLiteral(R"(\s(?:feat|ft)(?:\.|\s).*$)"), EcmaFlag::IgnoreCase);
    QRegularExpression ampersand = ecmaRegex(QStringLiteral(R"([&\uFF06])"));
    // `(?![\p{L}\p{N}])` stands in for `\b`, which knows ASCII letters only and would see a word
    // end before an accented letter.
    QRegularExpression creditTail = ecmaRegex(QStringLiteral(
        R"(^\s*(?:[(\[【]\s*(?:(?:feat(?:uring)?|ft)(?![\p{L}\p{N}])|(?:from|with|prod)(?![\p{L}\p{N}]))|[-–—]\s*(?:(?:feat|ft)(?:\.|\s)|from(?![\p{L}\p{N}]))))"),
        EcmaFlag::IgnoreCase);
    // The leftmost match wins, so a dash suffix takes a bracket behind it along: "Song - Live
    // (2011)" has the tail " - Live (2011)", but "Song (Live) [2011]" only " [2011]".
    QRegularExpression versionTail = ecmaRegex(QStringLiteral(
        R"((?:\s*(?:\([^()]*\)|\[[^\[\]]*\]|（[^（）]*）|【[^【】]*】)|\s[-–—]\s[^-–—]*)$)"));
};

// Every pattern is matched through matchableText (matchIn, replaceEach,
// splitAt): PCRE2 matches nothing at all in a text that holds a lone
// surrogate, which would leave such a title unnormalised.
const Patterns& patterns()
{
    // Compiled once, on the first call.
    static const Patterns kPatterns;
    return kPatterns;
}

const QSet<QString>& leadingArticles()
{
    static const QSet<QString> kArticles{
        QStringLiteral("the"), QStringLiteral("a"),   QStringLiteral("an"),  QStringLiteral("los"),
        QStringLiteral("las"), QStringLiteral("le"),  QStringLiteral("la"),  QStringLiteral("les"),
        QStringLiteral("die"), QStringLiteral("der"),
    };
    return kArticles;
}

QStringList wordsOf(const QString& text)
{
    return splitAt(text, patterns().whitespace, Qt::SkipEmptyParts);
}

// A surrogate pair counts as one and a lone surrogate as one too.
qsizetype codePointCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

} // namespace

QString narrowFullWidth(const QString& text)
{
    bool needed = false;
    for (const QChar c : text) {
        // Surrogates lie below 0xFF00, so characters outside the BMP do not by themselves force
        // the slow path.
        if (c.unicode() == 0x3000 || c.unicode() > 0xFF00) {
            needed = true;
            break;
        }
    }
    if (!needed) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        if (cp == 0x3000) {
            out += u' ';
        } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
            // Full-width forms sit at a fixed distance from ASCII: U+FF21 - 0xFEE0 = 0x41, "A".
            out += QChar(static_cast<char16_t>(cp - 0xFEE0));
        } else {
            out += QString::fromUcs4(&cp, 1);
        }
    }
    return out;
}

QString foldForMatching(const QString& text)
{
    // Lone surrogates become U+FFFD first, as the narrowing and Qt's
    // lower-casing each do for some texts and not for others; the key of a
    // text must not depend on which.
    return foldSearchText(narrowFullWidth(matchableText(text)).toLower());
}

// Punctuation becomes a space instead of vanishing, so "rock/pop" gives "rock pop" and not
// "rockpop". Case is kept; a text of punctuation alone gives an empty result.
QString collapseWords(const QString& text)
{
    QString out = replaceAllIn(text, patterns().nonWord, QStringLiteral(" "));
    out = replaceAllIn(out, patterns().whitespace, QStringLiteral(" "));
    return out.trimmed();
}

QString stripFeaturing(const QString& text)
{
    // Mask bracket groups with blanks of the same length so that a credit
    // inside brackets is never found, while positions stay as they were.
    const QString masked = replaceEach(text, patterns().closedBrackets, [](const QRegularExpressionMatch& m) {
        return QString(m.capturedLength(), u' ');
    });
    const QRegularExpressionMatch m = matchIn(patterns().featuring, masked);
    if (!m.hasMatch()) {
        return text;
    }
    // The cut is made in the unmasked text, so brackets before the credit survive.
    return text.left(m.capturedStart());
}

// Round brackets go with their content, square ones only when they hold a credit; otherwise their
// words stay. "Song (Live) [2011] feat. X" becomes "song 2011".
QString normalizeMetadata(const QString& text)
{
    QString out = foldForMatching(text);
    out = replaceAllIn(out, patterns().parentheses, QStringLiteral(" "));
    out = replaceAllIn(out, patterns().bracketedFeaturing, QStringLiteral(" "));
    out = stripFeaturing(out);
    return collapseWords(out);
}

// Bracketed parts that `isDropped` refuses stay as plain words. Brackets go before the dash
// suffix, so that in "song - live (2011 remaster)" the suffix is tested as "live". The dash test
// runs once: of several suffixes only the last can be dropped.
QString normalizeTitleWith(const QString& title, const QualifierPredicate& isDropped)
{
    QString out = foldForMatching(title);
    out = replaceAllIn(out, patterns().bracketedFeaturing, QStringLiteral(" "));
    const QString stripped = stripFeaturing(out);
    out = replaceEach(stripped, patterns().bracketed, [&](const QRegularExpressionMatch& m) {
        const QString inside = capturedIn(stripped, m, 1);
        return isDropped(inside) ? QStringLiteral(" ") : QStringLiteral(" ") + inside + QStringLiteral(" ");
    });
    const QRegularExpressionMatch dash = matchIn(patterns().dashSuffix, out);
    if (dash.hasMatch() && isDropped(capturedIn(out, dash, 1))) {
        out.remove(dash.capturedStart(), dash.capturedLength());
    }
    return collapseWords(out);
}

// The qualifier may hold punctuation but must be lower-cased already, as collapseWords keeps the
// case. The same goes for isVariant and isJunkQualifier.
bool isNonEdition(const QString& qualifier)
{
    return matchIn(patterns().nonEditionQualifier, collapseWords(qualifier)).hasMatch();
}

bool isVariant(const QString& qualifier)
{
    const QString words = collapseWords(qualifier);
    return matchIn(patterns().nonEditionQualifier, words).hasMatch()
        || matchIn(patterns().recordingVariant, words).hasMatch()
        || matchIn(patterns().junkQualifier, words).hasMatch();
}

bool isJunkQualifier(const QString& qualifier)
{
    return matchIn(patterns().junkQualifier, collapseWords(qualifier)).hasMatch();
}

// The bracket patterns of the title key know only round and square brackets, and narrowFullWidth
// leaves these two as they are.
QString sameVibesBaseKey(const QString& title)
{
    QString out = title;
    out.replace(u'【', u'[');
    out.replace(u'】', u']');
    return out;
}

// "Song (2011 Remaster)" gets the key of "Song", but "Song (Live)" stays apart as "song live";
// sameVibesTitleKey gives "song" for all three.
QString editionTitleKey(const QString& title)
{
    return normalizeTitleWith(title, isNonEdition);
}

QString sameVibesTitleKey(const QString& title)
{
    return normalizeTitleWith(sameVibesBaseKey(title), isVariant);
}

NameMatchKey nameMatchKey(const QString& name, bool allowSpacingAndPunctuation)
{
    // Must come before the normalising, which would turn the sign into a mere space and lose the
    // "and". The full-width form is in the pattern because nothing has been narrowed yet.
    const QString spelled = replaceAllIn(name, patterns().ampersand, QStringLiteral(" and "));
    QString base;
    QString joiner;
    // The loose form joins the words without spaces and drops round brackets and credits; the
    // strict one keeps their words and the spacing.
    if (allowSpacingAndPunctuation) {
        base = normalizeMetadata(spelled);
    } else {
        base = collapseWords(foldForMatching(spelled));
        joiner = QStringLiteral(" ");
    }
    const QStringList words = wordsOf(base);
    if (words.size() >= 2 && leadingArticles().contains(words.first())) {
        // A name made of two articles, such as "La La", is kept whole; a single word is never
        // split either. "The Black Cats" gives the article "the" and, in the loose form, the key
        // "blackcats".
        if (words.size() == 2 && leadingArticles().contains(words.at(1))) {
            return {std::nullopt, words.join(joiner)};
        }
        return {words.first(), words.mid(1).join(joiner)};
    }
    return {std::nullopt, words.join(joiner)};
}

QString articleFreeKey(const QString& name)
{
    return nameMatchKey(name).key;
}

bool namesMatch(const QString& first, const QString& second, bool allowSpacingAndPunctuation)
{
    const NameMatchKey a = nameMatchKey(first, allowSpacingAndPunctuation);
    const NameMatchKey b = nameMatchKey(second, allowSpacingAndPunctuation);
    // Names without letters or digits have empty keys and match nothing, not even themselves.
    if (a.key.isEmpty() || a.key != b.key) {
        return false;
    }
    // A missing article matches any other, so the relation is not transitive: "Cats" matches both
    // "The Cats" and "Les Cats", which do not match each other.
    if (!a.article || !b.article) {
        return true;
    }
    return *a.article == *b.article;
}

// Keeps the title's case and spelling; folding serves only to test the suffix. "Song (Deluxe) -
// Radio Edit" becomes "Song", while "Song - Part Two" keeps its suffix.
QString cleanLookupTitle(const QString& title)
{
    QString out = replaceAllIn(title, patterns().closedBrackets, QStringLiteral(" "));
    const QRegularExpressionMatch dash = matchIn(patterns().dashSuffix, out);
    if (dash.hasMatch()) {
        const QString qualifier = collapseWords(foldForMatching(capturedIn(out, dash, 1)));
        if (isNonEdition(qualifier) || matchIn(patterns().tailQualifier, qualifier).hasMatch()) {
            out.remove(dash.capturedStart(), dash.capturedLength());
        }
    }
    // Matched only now, since the removal above shifts or shortens the text and earlier offsets
    // would no longer hold.
    const QRegularExpressionMatch credit = matchIn(patterns().featuringCredit, out);
    if (credit.hasMatch()) {
        out.remove(credit.capturedStart(), credit.capturedLength());
    }
    out = replaceAllIn(out, patterns().whitespace, QStringLiteral(" ")).trimmed();
    // A title that is nothing but a bracket group, like "(Intro)", would end up empty and is
    // returned unchanged.
    return out.isEmpty() ? title : out;
}

MatchKeySets matchKeySets(const QList<ArtistTitle>& pairs)
{
    MatchKeySets sets;
    for (const ArtistTitle& pair : pairs) {
        const QString titleKey = normalizeMetadata(pair.title);
        if (!titleKey.isEmpty()) {
            sets.titleKeys.insert(titleKey);
        }
        const QString artistKey = normalizeMetadata(pair.artist);
        if (!artistKey.isEmpty()) {
            sets.artistKeys.insert(artistKey);
        }
    }
    for (const QString& key : std::as_const(sets.artistKeys)) {
        // normalizeMetadata leaves single spaces between words, so a plain split is enough.
        for (const QString& word : key.split(u' ')) {
            // One-character words are left out as too common to tell artists apart; counting code
            // points holds this for characters outside the BMP too.
            if (codePointCount(word) >= 2) {
                sets.artistWords.insert(word);
            }
        }
    }
    return sets;
}

// The two parts put together give back the title exactly; without a tail the first is the whole
// title.
VersionTail splitVersionTail(const QString& title)
{
    const QRegularExpressionMatch m = matchIn(patterns().versionTail, title);
    if (!m.hasMatch()) {
        return {title, {}};
    }
    return {title.left(m.capturedStart()), capturedIn(title, m)};
}

bool isCreditTail(const QString& tail)
{
    // Narrowing turns full-width round brackets into the ASCII ones the pattern lists. " (feat.
    // X)" is a credit, " (Live)" is not.
    return matchIn(patterns().creditTail, narrowFullWidth(tail)).hasMatch();
}

} // namespace tarlo
