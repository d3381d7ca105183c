#include "database/rules/play_history_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"

namespace tarlo {

void recordPlay(Connection& connection, const QString& songId, const QDateTime& now)
{
    Statement insert =
        connection.prepare(QStringLiteral("INSERT OR IGNORE INTO play_history (song_id, played_at) VALUES (?, ?)"));
    insert.bindText(1, songId);
    insert.bindInt64(2, dateTimeToSeconds(now));
    insert.run();
}

} // namespace tarlo
