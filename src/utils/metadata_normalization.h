#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

// Keys under which titles, artist names and album names from different
// sources count as the same. All pure; none fails on any input.

// Full-width ASCII forms and the ideographic space to their narrow forms.
QString narrowFullWidth(const QString& text);
// narrowFullWidth, lower-cased, then folded like search text.
QString foldForMatching(const QString& text);
// Non-word characters to spaces, white space collapsed, trimmed.
QString collapseWords(const QString& text);
// The text cut before a featuring word that stands outside brackets.
QString stripFeaturing(const QString& text);
// The general match key of a title, artist or album name.
QString normalizeMetadata(const QString& text);

using QualifierPredicate = std::function<bool(const QString&)>;
// A title key without the bracketed parts and the dash suffix the predicate
// accepts; other bracketed parts keep their words.
QString normalizeTitleWith(const QString& title, const QualifierPredicate& isDropped);

bool isNonEdition(const QString& qualifier);
bool isVariant(const QString& qualifier);
bool isJunkQualifier(const QString& qualifier);

QString sameVibesBaseKey(const QString& title);
QString editionTitleKey(const QString& title);
QString sameVibesTitleKey(const QString& title);

struct NameMatchKey {
    std::optional<QString> article; // the removed leading article
    QString key;

    bool operator==(const NameMatchKey&) const = default;
};

NameMatchKey nameMatchKey(const QString& name, bool allowSpacingAndPunctuation = true);
QString articleFreeKey(const QString& name);
bool namesMatch(const QString& first, const QString& second, bool allowSpacingAndPunctuation = true);

// The title to send to an outside catalogue's search; letter case is kept.
QString cleanLookupTitle(const QString& title);

struct MatchKeySets {
    QSet<QString> artistKeys;
    QSet<QString> artistWords;
    QSet<QString> titleKeys;

    bool operator==(const MatchKeySets&) const = default;
};

struct ArtistTitle {
    QString artist;
    QString title;
};

MatchKeySets matchKeySets(const QList<ArtistTitle>& pairs);

// A title split into its main part and a final bracket or spaced-dash part
// (the tail is empty when there is none), for the version-keeping title line.
struct VersionTail {
    QString main;
    QString tail;

    bool operator==(const VersionTail&) const = default;
};

VersionTail splitVersionTail(const QString& title);
// Whether a tail opens with a featuring, from, with or prod credit.
bool isCreditTail(const QString& tail);

// The two keys an artist name is filed under: its normalizeMetadata key and
// its articleFreeKey.
struct ArtistNameKeys {
    QString titleKey;
    QString nameKey;
    bool operator==(const ArtistNameKeys&) const = default;
};

inline ArtistNameKeys artistNameKeysOf(const QString& name)
{
    return {normalizeMetadata(name), articleFreeKey(name)};
}

// The library's artist rows by name key; `nameOf` gives a row's name. The
// database layer builds the one over the artists table.
template <typename Row>
struct LibraryArtistNameIndex {
    std::function<QString(const Row&)> nameOf;
    QHash<QString, Row> preferredByKey;             // normalizeMetadata key -> the preferred row
    QHash<QString, QList<Row>> rowsByKey;           // normalizeMetadata key -> all rows
    QHash<QString, QList<Row>> rowsByArticleFreeKey; // articleFreeKey -> rows

    // Files the row under its keys, in call order; a row whose title key is
    // empty is never found. isPreferred(row, current) tells whether the row
    // replaces the preferred row of its title key.
    template <typename Prefer>
    void add(const Row& row, const ArtistNameKeys& keys, Prefer isPreferred)
    {
        if (keys.titleKey.isEmpty()) {
            return;
        }
        rowsByKey[keys.titleKey].append(row);
        if (!keys.nameKey.isEmpty()) {
            rowsByArticleFreeKey[keys.nameKey].append(row);
        }
        const auto it = preferredByKey.find(keys.titleKey);
        if (it == preferredByKey.end()) {
            preferredByKey.insert(keys.titleKey, row);
        } else if (isPreferred(row, *it)) {
            *it = row;
        }
    }

    // Each name that resolves, under its title key: the preferred row of
    // that key, else what resolveName finds.
    QHash<QString, Row> resolveAll(const QStringList& names) const
    {
        QHash<QString, Row> found;
        for (const QString& name : names) {
            const QString key = normalizeMetadata(name);
            if (const auto it = preferredByKey.constFind(key); it != preferredByKey.cend()) {
                found.insert(key, *it);
            } else if (const std::optional<Row> row = resolveName(name)) {
                found.insert(key, *row);
            }
        }
        return found;
    }

    std::optional<Row> resolveName(const QString& name, bool requireUniqueRow = false) const
    {
        const QList<Row> candidates = rowsByArticleFreeKey.value(articleFreeKey(name));
        QSet<QString> keys;
        for (const Row& row : candidates) {
            const QString rowName = nameOf(row);
            if (namesMatch(rowName, name, false)) {
                keys.insert(normalizeMetadata(rowName));
            }
        }
        if (keys.size() != 1) {
            return std::nullopt;
        }
        const QString key = *keys.cbegin();
        if (requireUniqueRow && rowsByKey.value(key).size() != 1) {
            return std::nullopt;
        }
        const auto it = preferredByKey.constFind(key);
        if (it == preferredByKey.cend()) {
            return std::nullopt;
        }
        return *it;
    }
};

} // namespace tarlo
