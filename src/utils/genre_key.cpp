#include "utils/genre_key.h"

#include <QSet>

namespace tarlo {

namespace {

bool isGenreSeparator(char32_t c)
{
    return c == U'-' || c == U'_' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || (c >= 0x200B && c <= 0x200D) ||
           c == 0xFEFF || QChar::isSpace(c);
}

} // namespace

QString genreKeyOf(const QString& name)
{
    QString key;
    const QList<uint> runes = name.toLower().toUcs4();
    for (uint rune : runes) {
        if (!isGenreSeparator(rune)) {
            const char32_t c = rune;
            key.append(QString::fromUcs4(&c, 1));
        }
    }
    if (key == QLatin1String(".") || key == QLatin1String("..")) {
        return {};
    }
    return key;
}

QStringList dedupeGenresByKey(const QList<std::optional<QString>>& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const auto& name : names) {
        if (!name) {
            continue;
        }
        const QString trimmed = name->trimmed();
        const QString key = genreKeyOf(trimmed);
        if (key.isEmpty() || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        out.append(trimmed);
    }
    return out;
}

} // namespace tarlo
