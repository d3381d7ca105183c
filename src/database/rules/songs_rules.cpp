/*
 * Looks up song rows by title key or by id and holds small pure rules for song records, file
 * extensions and sort order. Both lookups pass their whole list as one JSON array to a fixed
 * statement, so the SQL stays the same for a list of any length.
 */
#include "database/rules/songs_rules.h"

#include "common/ordered_json.h"
#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "utils/ecma_regex.h"
#include "utils/title_match_key.h"
#include "database/tables/database_tables.h"

#include <QSet>

namespace tarlo {

namespace {

// The statement must take exactly one parameter and select whole songs rows, since the table's own
// mapping reads them.
QList<SongsTableData> readSongs(Connection& connection, const char* sql, const QString& parameter)
{
    Statement select = connection.prepare(QLatin1String(sql));
    select.bindText(1, parameter);
    const SongsTable& songs = tablesOf(connection).songsTable();
    QList<SongsTableData> rows;
    while (select.step() == StepResult::Row) {
        rows.append(songs.map(select));
    }
    return rows;
}

// The set only answers whether a text was seen; the list keeps the order of first appearance.
QStringList withoutDuplicates(const QStringList& texts)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& text : texts) {
        if (!seen.contains(text)) {
            seen.insert(text);
            out.append(text);
        }
    }
    return out;
}

} // namespace

QStringList distinctTitleKeys(const QStringList& titles)
{
    QStringList keys;
    for (const QString& title : titles) {
        keys.append(titleMatchKey(title));
    }
    // Duplicates are removed after the keys are made, because different titles can share one key.
    keys = withoutDuplicates(keys);
    keys.removeAll(QString());
    return keys;
}

QList<SongsTableData> findCatalogSongsByTitles(Connection& connection, const QStringList& titles)
{
    const QStringList keys = distinctTitleKeys(titles);
    if (keys.isEmpty()) {
        return {};
    }
    return readSongs(connection, kFindCatalogSongsByTitleKeysSql, rule_sql::jsonTextArray(keys));
}

QList<SongsTableData> getExternalProvisionalSongs(Connection& connection, const QStringList& ids)
{
    return readSongs(connection, kExternalProvisionalSongsSql, rule_sql::jsonTextArray(withoutDuplicates(ids)));
}

SongsTableData songWithStarred(const SongsTableData& song, const std::optional<QDateTime>& starred)
{
    return song.copyWith({.starred = starred});
}

QString safeFileExtension(const std::optional<QString>& extension)
{
    // The pattern is built once and kept for later calls. "FLAC" gives "flac", while "tar.gz"
    // fails on the dot and an empty text on the minimum length, so both give "bin".
    static const QRegularExpression kSafe = ecmaRegex(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    if (!extension || !matchIn(kSafe, *extension).hasMatch()) {
        return QStringLiteral("bin");
    }
    return extension->toLower();
}

std::strong_ordering compareDesktopRandomSongs(const SongsTableData& a, const SongsTableData& b)
{
    constexpr qint64 kNoDisc = 1;
    constexpr qint64 kNoTrack = 1'048'576;
    // A song without a disc and with track 3 sorts as (1, 3), before a disc 1 song without a track
    // at (1, 1048576).
    if (const auto order = a.discNumber.value_or(kNoDisc) <=> b.discNumber.value_or(kNoDisc); order != 0) {
        return order;
    }
    if (const auto order = a.track.value_or(kNoTrack) <=> b.track.value_or(kNoTrack); order != 0) {
        return order;
    }
    // By UTF-16 code units, as the titles and ids are compared elsewhere.
    if (const int order = QString::compare(a.title.toLower(), b.title.toLower()); order != 0) {
        return order <=> 0;
    }
    // The id decides last, so two songs compare equal only when their ids do, and a sort does not
    // depend on the input order of distinct ids.
    return QString::compare(a.id, b.id) <=> 0;
}

} // namespace tarlo
