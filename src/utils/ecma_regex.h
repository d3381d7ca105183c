#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tarlo {

// Our text patterns are written in the ECMAScript dialect; QRegularExpression
// is PCRE2, which reads a few tokens differently. This rewrites them:
//  - `\s` becomes the ECMAScript white-space set (all Unicode spaces, also
//    without Unicode mode, and U+FEFF),
//  - `.` outside a class excludes the four ECMAScript line terminators,
//  - `$` outside a class is the very end of the text (PCRE2's `$` also
//    matches before a final line feed),
//  - `\uXXXX` becomes `\x{XXXX}`.
// Everything else (classes, groups, look-arounds, `\b`, `\d`, `\p{..}`) is
// passed through. PCRE2 is never given UCP: `\b`, `\d` and `\w` stay
// ASCII-only as in ECMAScript (in both of its modes), while `\p{..}` works on
// code points anyway.
QString ecmaToPcre(const QString& pattern);

enum class EcmaFlag { None, IgnoreCase };

// Compiles an ECMAScript pattern; fails loudly (qFatal) on a pattern that does
// not compile, since every caller passes a constant.
QRegularExpression ecmaRegex(const QString& pattern, EcmaFlag flags = EcmaFlag::None);

// PCRE2 refuses to match a subject with invalid UTF-16 at all, which would
// let every pattern miss such a text. This gives the text with each lone
// surrogate replaced by U+FFFD; both are one code unit, so match offsets
// stay valid for the original text.
QString matchableText(const QString& text);

// re.match on matchableText(text). Offsets hold for `text`; the captured
// texts are those of the matchable copy (U+FFFD for a lone surrogate), so
// take a group with capturedIn where the original text matters.
QRegularExpressionMatch matchIn(const QRegularExpression& re, const QString& text);
// The group's text as it stands in `text` (null when the group took no part).
QString capturedIn(const QString& text, const QRegularExpressionMatch& match, int group = 0);

// Replaces every match by what `replacement` returns for it. Matching runs on
// matchableText(text); the parts between matches come from the original.
template <typename Fn>
QString replaceEach(const QString& text, const QRegularExpression& re, Fn&& replacement)
{
    QString out;
    qsizetype last = 0;
    bool matched = false;
    const QString subject = matchableText(text);
    auto it = re.globalMatch(subject);
    while (it.hasNext()) {
        matched = true;
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement(m);
        last = m.capturedEnd();
    }
    if (!matched) {
        return text;
    }
    out += QStringView(text).mid(last);
    return out;
}

// Every match replaced by `with`, taken as it stands (no group references).
QString replaceAllIn(const QString& text, const QRegularExpression& re, const QString& with);

// QString::split at the matches of the pattern, matching around lone
// surrogates; the pieces come from the original text.
QStringList splitAt(const QString& text, const QRegularExpression& re,
                    Qt::SplitBehavior behavior = Qt::KeepEmptyParts);

} // namespace tarlo
