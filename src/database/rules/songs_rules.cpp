#include "database/rules/songs_rules.h"

#include "common/ordered_json.h"
#include "database/sqlite/connection.h"
#include "utils/title_match_key.h"

#include <QSet>

namespace tarlo {

namespace {

QString jsonTextArray(const QStringList& texts)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& text : texts) {
        array.push_back(jsonString(text));
    }
    return dumpOrderedJson(array);
}

QList<SongsTableData> readSongs(Connection& connection, const char* sql, const QString& parameter)
{
    Statement select = connection.prepare(QLatin1String(sql));
    select.bindText(1, parameter);
    const SongsTable songs;
    QList<SongsTableData> rows;
    while (select.step() == StepResult::Row) {
        rows.append(songs.map(select));
    }
    return rows;
}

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
    return readSongs(connection, kFindCatalogSongsByTitleKeysSql, jsonTextArray(keys));
}

QList<SongsTableData> getExternalProvisionalSongs(Connection& connection, const QStringList& ids)
{
    return readSongs(connection, kExternalProvisionalSongsSql, jsonTextArray(withoutDuplicates(ids)));
}

SongsTableData songWithStarred(const SongsTableData& song, const std::optional<QDateTime>& starred)
{
    return song.copyWith({.starred = starred});
}

} // namespace tarlo
