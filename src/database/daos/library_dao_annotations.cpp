/*
 * Writes the starred and user_rating columns of library items, and the recording id of songs. Both
 * annotation setters go through setAnnotationColumn, which checks its arguments and then has
 * writeAnnotation update the column and record a local mutation in one write job. The recording id
 * is written directly, with no mutation recorded.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/tables/column_codec.h"

namespace tarlo {

namespace {

// Only the two annotation columns; a column name is never taken from the caller as SQL.
QString annotationColumnSql(const QString& column)
{
    if (column == QLatin1String("starred") || column == QLatin1String("user_rating")) {
        return column;
    }
    throw LibraryArgumentException(QStringLiteral("column"), column);
}

// Runs inside the write's transaction, so the column and its mutation row land together.
void writeAnnotation(Connection& connection, CatalogKind kind, const QString& itemId, const QString& column,
                     std::optional<qint64> value, const QString& action, const QDateTime& now)
{
    // Table and column names cannot be bound as parameters, so they are placed in the text: the
    // table comes from an enum value and the column from the fixed pair above.
    Statement update = connection.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?")
                                              .arg(LibraryDao::tableName(kind), annotationColumnSql(column)));
    // An empty value is bound as NULL, which is how a star or rating is cleared.
    if (value) {
        update.bindInt64(1, *value);
    } else {
        update.bindNull(1);
    }
    update.bindText(2, itemId);
    update.run();
    // An action other than kMutationRating is recorded as kMutationStar, so "star" and "unstar"
    // share one operation and the recorded word alone does not tell which it was.
    const QString operation = action == QLatin1String(kMutationRating) ? QString::fromLatin1(kMutationRating)
                                                                      : QString::fromLatin1(kMutationStar);
    recordLocalMutation(connection, LibraryDao::kindWord(kind), itemId, operation, now);
}

} // namespace

QCoro::Task<void> LibraryDao::setAnnotationColumn(QString itemType, QString itemId, QString column,
                                                  std::optional<qint64> value, QString action)
{
    const CatalogKind kind = entityTableFor(itemType);
    // Called just for its check: an unknown column throws here, before a write job is started.
    annotationColumnSql(column);
    // The job copies what it uses, and the time is taken when the job runs, not when the method
    // was called.
    auto job = [=](Connection& connection) {
        writeAnnotation(connection, kind, itemId, column, value, action, QDateTime::currentDateTimeUtc());
    };
    co_await runWrite(job);
}

QCoro::Task<void> LibraryDao::setStarredColumn(QString itemType, QString itemId, std::optional<QDateTime> starred)
{
    // No date leaves seconds empty, so the column becomes NULL and the action is "unstar".
    std::optional<qint64> seconds;
    if (starred) {
        seconds = dateTimeToSeconds(*starred);
    }
    co_await setAnnotationColumn(std::move(itemType), std::move(itemId), QStringLiteral("starred"), seconds,
                                 starred ? QStringLiteral("star") : QStringLiteral("unstar"));
}

QCoro::Task<void> LibraryDao::setUserRatingColumn(QString itemType, QString itemId, std::optional<qint64> rating)
{
    // Ratings are limited to songs and albums, and this is tested before the arguments are moved
    // on. An empty rating passes and clears the column.
    if (itemType != QLatin1String("song") && itemType != QLatin1String("album")) {
        throw LibraryArgumentException(QStringLiteral("type"), itemType);
    }
    co_await setAnnotationColumn(std::move(itemType), std::move(itemId), QStringLiteral("user_rating"), rating,
                                 QStringLiteral("rating"));
}

QCoro::Task<void> LibraryDao::setSongRecordingMbid(QString songId, QString recordingMbid)
{
    auto job = [songId, recordingMbid](Connection& connection) {
        Statement update = connection.prepare(QStringLiteral("UPDATE songs SET recording_mbid = ? WHERE id = ?"));
        update.bindText(1, recordingMbid);
        update.bindText(2, songId);
        update.run();
    };
    co_await runWrite(job);
}

} // namespace tarlo
