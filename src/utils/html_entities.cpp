/*
 * Replaces HTML character references in a text by the characters they stand for. The scan stops at
 * an '&', asks referenceEnd whether a well-formed reference begins there, and hands the part
 * between '&' and ';' to characterOf. Decoded output is not scanned again, so "&amp;lt;" becomes
 * "&lt;" and not "<".
 */
#include "utils/html_entities.h"

#include <optional>

namespace tarlo {

namespace {

// `reference` comes without its '&' and ';' and must have passed referenceEnd: whatever is not a
// known name is read as a number behind a '#' that is not checked here.
std::optional<QString> characterOf(QStringView reference)
{
    if (reference == u"amp") {
        return QStringLiteral("&");
    }
    if (reference == u"lt") {
        return QStringLiteral("<");
    }
    if (reference == u"gt") {
        return QStringLiteral(">");
    }
    if (reference == u"quot") {
        return QStringLiteral("\"");
    }
    if (reference == u"apos") {
        return QStringLiteral("'");
    }
    bool ok = false;
    const qint64 value = reference.startsWith(u"#x") ? reference.mid(2).toLongLong(&ok, 16)
                                                     : reference.mid(1).toLongLong(&ok, 10);
    // toLongLong also clears ok on overflow, so an overlong run of digits ends here. "&#65;" gives
    // "A", while "&#10;" is below 32 and stays encoded.
    if (!ok || value < 32 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    const char32_t cp = static_cast<char32_t>(value);
    return QString::fromUcs4(&cp, 1);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The position of the ';' that closes a reference starting at `from` (just
// after '&'), or -1 when none starts there.
qsizetype referenceEnd(const QString& text, qsizetype from)
{
    const QStringView rest = QStringView(text).mid(from);
    for (const char16_t* name : {u"amp;", u"lt;", u"gt;", u"quot;", u"apos;"}) {
        const QStringView named(name);
        if (rest.startsWith(named)) {
            // The names include the ';': for "&lt;" with from = 1 this is 1 + 3 - 1 = 3, the index
            // of the ';'.
            return from + named.size() - 1;
        }
    }
    if (rest.isEmpty() || rest.front() != u'#') {
        return -1;
    }
    const auto runEnd = [&rest](qsizetype start, bool (*accepts)(QChar)) {
        qsizetype i = start;
        while (i < rest.size() && accepts(rest.at(i))) {
            ++i;
        }
        // At least one digit must stand before the ';', so "&#;" is no reference.
        return i > start && i < rest.size() && rest.at(i) == u';' ? i : qsizetype(-1);
    };
    qsizetype end = runEnd(1, isDigit);
    if (end < 0 && rest.size() > 1 && rest.at(1) == u'x') {
        end = runEnd(2, isHexDigit);
    }
    return end < 0 ? -1 : from + end;
}

} // namespace

QString decodeHtmlEntities(const QString& text)
{
    if (!text.contains(u'&')) {
        return text;
    }
    // Reads &(amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+); by hand: a pattern
    // match per title costs more than the rest of reading a song.
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at)) {
        const qsizetype end = referenceEnd(text, at + 1);
        if (end < 0) {
            // Only the '&' is skipped, since a reference may start right behind it: "&&amp;"
            // becomes "&&".
            ++at;
            continue;
        }
        out += QStringView(text).mid(copied, at - copied);
        const QStringView whole = QStringView(text).mid(at, end + 1 - at);
        if (const auto character = characterOf(whole.mid(1, whole.size() - 2))) {
            out += *character;
        } else {
            out += whole;
        }
        copied = end + 1;
        at = end + 1;
        if (at >= n) {
            break;
        }
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace tarlo
