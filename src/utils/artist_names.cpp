/*
 * Cuts artist texts into trimmed, non-empty names with patterns compiled once on first use. Order
 * and duplicates are kept, and blank input gives an empty list.
 */
#include "utils/artist_names.h"

#include "utils/ecma_regex.h"

#include <array>

namespace tarlo {

QStringList splitArtistNames(const QString& text)
{
    static const std::array<QRegularExpression, 4> kSeparators{
        ecmaRegex(QStringLiteral(R"(\s*;\s*)")),
        ecmaRegex(QStringLiteral(R"(\s+feat(?:uring)?\.?\s+)"), EcmaFlag::IgnoreCase),
        ecmaRegex(QStringLiteral(R"(\s+ft\.\s+)"), EcmaFlag::IgnoreCase),
        ecmaRegex(QStringLiteral(R"(\s+/\s+)")),
    };
    QStringList pieces{text.trimmed()};
    // Each separator cuts the pieces the one before left: "A feat. B; C / D" becomes "A feat. B"
    // and "C / D", then "A", "B" and "C / D", and the slash makes four names.
    for (const QRegularExpression& separator : kSeparators) {
        QStringList next;
        for (const QString& piece : std::as_const(pieces)) {
            // Split around lone surrogates too, which PCRE2 refuses to match in.
            next += splitAt(piece, separator);
        }
        pieces = std::move(next);
    }
    QStringList names;
    for (const QString& piece : std::as_const(pieces)) {
        const QString name = piece.trimmed();
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

QStringList splitArtistCredit(const QString& text)
{
    // The dot sits outside the word boundaries, so "feat." is swallowed whole and no dot starts
    // the next name.
    static const QRegularExpression kSeparator =
        ecmaRegex(QStringLiteral(R"(\s*(?:,|&|\b(?:feat|ft)\b\.?|\bwith\b)\s*)"), EcmaFlag::IgnoreCase);
    QStringList names;
    for (const QString& piece : splitAt(text, kSeparator)) {
        const QString name = piece.trimmed();
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

} // namespace tarlo
