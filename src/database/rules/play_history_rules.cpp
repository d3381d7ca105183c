/*
 * Stores plays in the history table, either directly on an open connection or as a background task
 * that sends the same insert through the database's write and logs a failure instead of passing it
 * on.
 */
#include "database/rules/play_history_rules.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tarlo_database.h"

namespace tarlo {

void insertPlayHistory(Connection& connection, const QString& songId, const QDateTime& now)
{
    Statement insert =
        connection.prepare(QStringLiteral("INSERT OR IGNORE INTO play_history (song_id, played_at) VALUES (?, ?)"));
    insert.bindText(1, songId);
    insert.bindInt64(2, dateTimeToSeconds(now));
    insert.run();
}

// The song id and time are taken by value because the coroutine may outlive the caller's
// arguments. The database is held by reference and must live until the task ends.
QCoro::Task<void> recordPlay(TarloDatabase& database, QString songId, QDateTime now)
{
    try {
        // Named first: a capturing lambda inside co_await is destroyed twice by g++ 12.
        auto insert = [songId, now](Connection& connection) { insertPlayHistory(connection, songId, now); };
        co_await database.write(insert);
    } catch (...) {
        AppLogger::error(QString::fromLatin1(kRecordPlayFailedMessage), errorText(std::current_exception()));
    }
}

} // namespace tarlo
