/*
 * Keeps one row per search text and lists the latest ones. Recording an old text again renews its
 * time; the limit applies on reading, and no rows are deleted here.
 */
#include "database/rules/recent_searches_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"

namespace tarlo {

void recordRecentSearch(Connection& connection, const QString& query, const QDateTime& now)
{
    const QString text = query.trimmed();
    if (text.isEmpty()) {
        return;
    }
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO recent_searches (query, searched_at) VALUES (?, ?) "
        "ON CONFLICT (query) DO UPDATE SET searched_at = excluded.searched_at"));
    upsert.bindText(1, text);
    upsert.bindInt64(2, dateTimeToSeconds(now));
    upsert.run();
}

QStringList recentSearches(Connection& connection)
{
    // The rowid settles ties within one second. A renewed text keeps its old rowid, so a text
    // first stored later ranks above it.
    Statement select = connection.prepare(
        QStringLiteral("SELECT query FROM recent_searches ORDER BY searched_at DESC, rowid DESC LIMIT ?"));
    select.bindInt64(1, kRecentSearchLimit);
    QStringList queries;
    while (select.step() == StepResult::Row) {
        queries.append(select.columnText(0));
    }
    return queries;
}

} // namespace tarlo
