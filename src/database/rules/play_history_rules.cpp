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

QCoro::Task<void> recordPlay(TarloDatabase& database, QString songId, QDateTime now)
{
    try {
        co_await database.write([songId, now](Connection& connection) { insertPlayHistory(connection, songId, now); });
    } catch (...) {
        AppLogger::error(QString::fromLatin1(kRecordPlayFailedMessage), errorText(std::current_exception()));
    }
}

} // namespace tarlo
