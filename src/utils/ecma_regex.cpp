/*
 * Brings QRegularExpression closer to ECMAScript patterns. ecmaRegex translates and compiles a
 * pattern; matching then runs on text whose lone surrogates are replaced, while splitAt and
 * capturedIn cut their results out of the original. That works because the replaced text has the
 * same length, so match offsets hold for both.
 */
#include "utils/ecma_regex.h"

#include <QtGlobal>

namespace tarlo {

namespace {

// ECMAScript WhiteSpace and LineTerminator code points.
constexpr char kEcmaSpaces[] =
    R"(\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})";
constexpr char kEcmaDot[] = R"([^\n\r\x{2028}\x{2029}])";

} // namespace

// One pass that tracks whether it is inside a character class, where "." and "$" are plain
// characters and stay as they are.
QString ecmaToPcre(const QString& pattern)
{
    QString out;
    out.reserve(pattern.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            if (next == u's') {
                // Inside a class the bare list is enough, so [\s,] does not end up with nested
                // brackets.
                out += inClass ? QString::fromLatin1(kEcmaSpaces)
                               : QStringLiteral("[") + QString::fromLatin1(kEcmaSpaces) + QStringLiteral("]");
                ++i;
                continue;
            }
            if (next == u'u' && i + 5 < pattern.size()) {
                out += QStringLiteral("\\x{") + pattern.mid(i + 2, 4) + QStringLiteral("}");
                i += 5;
                continue;
            }
            // Both characters are copied together, so an escaped dot, dollar or bracket is not
            // rewritten or taken for a class edge.
            out += c;
            out += next;
            ++i;
            continue;
        }
        if (inClass) {
            if (c == u']') {
                inClass = false;
            }
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A leading `^` or `]` belongs to the class, not its end.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u'^') {
                out += u'^';
                ++i;
            }
            continue;
        }
        if (c == u'.') {
            out += QString::fromLatin1(kEcmaDot);
        } else if (c == u'$') {
            // PCRE's own "$" also matches before a final newline; \z matches at the very end only.
            out += QStringLiteral("\\z");
        } else {
            out += c;
        }
    }
    return out;
}

QRegularExpression ecmaRegex(const QString& pattern, EcmaFlag flags)
{
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (flags == EcmaFlag::IgnoreCase) {
        options |= QRegularExpression::CaseInsensitiveOption;
    }
    QRegularExpression re(ecmaToPcre(pattern), options);
    // An invalid pattern ends the program, so pass patterns fixed in the code, not text from
    // outside.
    if (!re.isValid()) {
        qFatal("invalid text pattern %s: %s", qPrintable(pattern), qPrintable(re.errorString()));
    }
    re.optimize();
    return re;
}

QString matchableText(const QString& text)
{
    const qsizetype size = text.size();
    QString result;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        bool lone = false;
        if (c.isHighSurrogate()) {
            if (i + 1 < size && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            lone = true;
        } else if (c.isLowSurrogate()) {
            lone = true;
        }
        if (lone) {
            // The copy is made at the first lone surrogate; text without one is returned as it
            // came.
            if (result.isNull()) {
                result = text;
            }
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result.isNull() ? text : result;
}

QRegularExpressionMatch matchIn(const QRegularExpression& re, const QString& text)
{
    return re.match(matchableText(text));
}

// Pass the original text, not the replaced one, so lone surrogates survive. A group that took no
// part starts at -1 and gives a null string.
QString capturedIn(const QString& text, const QRegularExpressionMatch& match, int group)
{
    const qsizetype start = match.capturedStart(group);
    if (start < 0) {
        return {};
    }
    return text.mid(start, match.capturedLength(group));
}

QString replaceAllIn(const QString& text, const QRegularExpression& re, const QString& with)
{
    return replaceEach(text, re, [&with](const QRegularExpressionMatch&) { return with; });
}

QStringList splitAt(const QString& text, const QRegularExpression& re, Qt::SplitBehavior behavior)
{
    QStringList pieces;
    qsizetype start = 0;
    // Adds the piece from start up to end. Splitting ";a" at ";" gives an empty piece and "a", or
    // just "a" when empty parts are skipped.
    const auto add = [&](qsizetype end) {
        if (behavior == Qt::KeepEmptyParts || end > start) {
            pieces.append(text.mid(start, end - start));
        }
    };
    auto it = re.globalMatch(matchableText(text));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        add(m.capturedStart());
        start = m.capturedEnd();
    }
    add(text.size());
    return pieces;
}

} // namespace tarlo
