#include "utils/genre_key.h"

#include "utils/ecma_regex.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarlo {

namespace {

// The key of an all-ASCII name without the pattern (most genres): lower
// case, ASCII spaces, hyphens and underscores left out. Empty optional when
// the name holds anything else.
std::optional<QString> asciiGenreKey(const QString& name)
{
    QString key(name.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    qsizetype length = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            return std::nullopt;
        }
        if (u == u' ' || (u >= u'\t' && u <= u'\r') || u == u'-' || u == u'_') {
            continue;
        }
        out[length++] = u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
    }
    key.truncate(length);
    return key;
}

} // namespace

QString genreKeyOf(const QString& name)
{
    if (std::optional<QString> ascii = asciiGenreKey(name)) {
        return *ascii == u"." || *ascii == u".." ? QString() : *std::move(ascii);
    }
    static const QRegularExpression kSeparators =
        ecmaRegex(QStringLiteral(R"([\s\-_\u2010-\u2015\u2212\u200B-\u200D\uFEFF]+)"));
    // A lone surrogate becomes U+FFFD first: PCRE2 matches nothing in text
    // that holds one, and Qt's lower-casing keeps some and replaces others,
    // so "Hip Hop" and "hip-hop" would get different keys.
    QString key = matchableText(name).toLower();
    key.remove(kSeparators);
    if (key == u"." || key == u"..") {
        return {};
    }
    return key;
}

QStringList dedupeGenresByKey(const QList<std::optional<QString>>& names)
{
    QStringList result;
    // A song has a handful of genres: a scan of the keys so far costs less
    // than a hash set; long lists still get one.
    constexpr qsizetype kScanLimit = 16;
    QStringList keys;
    QSet<QString> seen;
    for (const std::optional<QString>& name : names) {
        if (!name) {
            continue;
        }
        const QString trimmed = name->trimmed();
        QString key = genreKeyOf(trimmed);
        if (key.isEmpty() || (seen.isEmpty() ? keys.contains(key) : seen.contains(key))) {
            continue;
        }
        if (seen.isEmpty() && keys.size() < kScanLimit) {
            keys.append(std::move(key));
        } else {
            if (seen.isEmpty()) {
                seen = QSet<QString>(keys.cbegin(), keys.cend());
            }
            seen.insert(std::move(key));
        }
        result.append(trimmed);
    }
    return result;
}

QStringList summarizeGenres(const QList<std::optional<QStringList>>& genreLists)
{
    struct Forms {
        QHash<QString, int> counts; // written form -> count
        int total = 0;
        QString display;
    };
    QHash<QString, Forms> byKey;
    for (const std::optional<QStringList>& list : genreLists) {
        if (!list) {
            continue;
        }
        for (const QString& name : *list) {
            const QString key = genreKeyOf(name);
            if (key.isEmpty()) {
                continue;
            }
            Forms& forms = byKey[key];
            ++forms.counts[name];
            ++forms.total;
        }
    }
    std::vector<Forms> ranked;
    ranked.reserve(byKey.size());
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        Forms& forms = it.value();
        int best = -1;
        for (auto form = forms.counts.cbegin(); form != forms.counts.cend(); ++form) {
            // QString's operator< compares UTF-16 code units.
            if (form.value() > best || (form.value() == best && form.key() < forms.display)) {
                best = form.value();
                forms.display = form.key();
            }
        }
        ranked.push_back(std::move(forms));
    }
    std::sort(ranked.begin(), ranked.end(), [](const Forms& a, const Forms& b) {
        if (a.total != b.total) {
            return a.total > b.total;
        }
        return a.display < b.display;
    });
    QStringList result;
    result.reserve(static_cast<qsizetype>(ranked.size()));
    for (const Forms& forms : ranked) {
        result.append(forms.display);
    }
    return result;
}

} // namespace tarlo
