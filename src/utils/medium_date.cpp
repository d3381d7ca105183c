#include "utils/medium_date.h"

#include <QList>

namespace tarlo {

namespace {

struct Token {
    QString text;
    enum Kind { field, literal, separator } kind;
};

// Splits a Qt date pattern into runs of one field letter, quoted literals
// and the separators between them.
QList<Token> tokenize(const QString& pattern)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype end = i + 1;
        Token::Kind kind = Token::separator;
        if (c == u'\'') {
            while (end < pattern.size() && pattern.at(end) != u'\'') {
                ++end;
            }
            end = std::min(end + 1, pattern.size());
            kind = Token::literal;
        } else if (c.isLetter()) {
            while (end < pattern.size() && pattern.at(end) == c) {
                ++end;
            }
            kind = Token::field;
        } else {
            while (end < pattern.size() && !pattern.at(end).isLetter() && pattern.at(end) != u'\'') {
                ++end;
            }
        }
        tokens.append({pattern.mid(i, end - i), kind});
        i = end;
    }
    return tokens;
}

bool isWeekday(const Token& token)
{
    return token.kind == Token::field && token.text.startsWith(u'd') && token.text.size() >= 3;
}

} // namespace

QString mediumDatePattern(const QLocale& locale)
{
    // The C locale ("27 Apr 2026") is a system without a language: the
    // app's own texts are English.
    if (locale.language() == QLocale::C) {
        return mediumDatePattern(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    QList<Token> tokens = tokenize(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!isWeekday(tokens.at(i))) {
            continue;
        }
        // The weekday goes with the separator that joins it to the rest.
        const bool after = i + 1 < tokens.size() && tokens.at(i + 1).kind == Token::separator;
        const bool before = i > 0 && tokens.at(i - 1).kind == Token::separator;
        if (after && (i == 0 || !before || i + 2 < tokens.size())) {
            tokens.remove(i, 2);
        } else if (before) {
            tokens.remove(i - 1, 2);
            --i;
        } else {
            tokens.remove(i);
        }
        --i;
    }
    QString pattern;
    for (const Token& token : tokens) {
        pattern += token.kind == Token::field && token.text == QLatin1String("MMMM") ? QStringLiteral("MMM") : token.text;
    }
    return pattern.trimmed();
}

QString mediumDateText(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, mediumDatePattern(locale));
}

} // namespace tarlo
