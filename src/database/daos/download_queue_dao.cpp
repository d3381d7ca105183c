/*
 * Runs the operations on the download_queue table as jobs on the database: selects through read or
 * watch, changes through write. Rules that span several columns or tables live in free functions
 * taking a connection, and the methods here mostly capture their arguments by value and forward to
 * them. An entry moves between the statuses queued, downloading and failed, while its finish
 * journal records how far a download got. Methods that need a time take it from now() when
 * building the job.
 */
#include "database/daos/download_queue_dao.h"

#include "common/credential_redaction.h"
#include "database/daos/dao_support.h"
#include "database/rules/rule_support.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarlo {

DownloadQueueDao::DownloadQueueDao(TarloDatabase& database, Clock clock)
    : database_(database)
    , clock_(std::move(clock))
{
}

// An empty clock falls back to the system time in UTC; a given clock is used as it is, which lets
// a caller fix the time.
QDateTime DownloadQueueDao::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

std::unique_ptr<Watch<QList<DownloadQueueDao::Row>>> DownloadQueueDao::watchQueue()
{
    return database_.watch<QList<Row>>(WatchedTables{DownloadQueueTable::info()},
                                       [](Connection& c) { return downloadQueue(c); });
}

// With emitOnlyChanges, a write to the table that leaves this text the same wakes no listener.
std::unique_ptr<Watch<QString>> DownloadQueueDao::watchQueuedItems()
{
    // One text compared, not rows mapped: it runs after every queue write.
    return database_.watch<QString>(WatchedTables{DownloadQueueTable::info()},
                                    [](Connection& c) { return queuedDownloadsText(c); },
                                    WatchOptions{.emitOnlyChanges = true});
}

QCoro::Task<QList<DownloadQueueDao::Row>> DownloadQueueDao::getQueuedItems()
{
    auto select = [](Connection& c) { return queuedDownloads(c); };
    co_return co_await database_.read(select);
}

QCoro::Task<QList<DownloadQueueDao::Row>> DownloadQueueDao::getQueuedItems(int limit, std::optional<Row> after)
{
    auto select = [limit, after](Connection& c) { return queuedDownloadsPage(c, limit, after); };
    co_return co_await database_.read(select);
}

QCoro::Task<QList<DownloadQueueDao::Row>> DownloadQueueDao::getAllEntries()
{
    auto select = [](Connection& c) { return downloadQueue(c); };
    co_return co_await database_.read(select);
}

// None when the song has no entry.
QCoro::Task<std::optional<DownloadQueueDao::Row>> DownloadQueueDao::getEntry(QString songId)
{
    auto select = [songId](Connection& c) {
        Statement row = c.prepare(QStringLiteral("SELECT * FROM download_queue WHERE song_id = ? LIMIT 1"));
        row.bindText(1, songId);
        return rule_sql::readOptionalRow<DownloadQueueTable>(row);
    };
    co_return co_await database_.read(select);
}

// Failed entries do not count as active. The IS NOT NULL test keeps entries without a song from
// adding an empty id to the set.
QCoro::Task<QSet<QString>> DownloadQueueDao::getActiveSongIds()
{
    auto select = [](Connection& c) {
        Statement rows = c.prepare(QStringLiteral(
            "SELECT song_id FROM download_queue WHERE status IN ('queued', 'downloading') AND song_id IS NOT NULL "
            "ORDER BY id"));
        QSet<QString> ids;
        while (rows.step() == StepResult::Row) {
            ids.insert(rows.columnText(0));
        }
        return ids;
    };
    co_return co_await database_.read(select);
}

// The time is taken once, so all requests of a call share it. The tarlo:: prefix is needed because
// the member of the same name hides the free function; the same holds for the other prefixed calls
// below.
QCoro::Task<QList<qint64>> DownloadQueueDao::enqueueDownloads(QList<DownloadRequest> requests)
{
    auto queue = [requests, at = now()](Connection& c) { return tarlo::enqueueDownloads(c, requests, at); };
    co_return co_await database_.write(queue);
}

// Gives 0 when the insert yields no row id.
QCoro::Task<qint64> DownloadQueueDao::insertEntry(DownloadQueueTableCompanion entry)
{
    auto insert = [entry](Connection& c) { return TableWriter(c).insert(tablesOf(c).downloadQueueTable(), entry).value_or(0); };
    co_return co_await database_.write(insert);
}

// All entries go in within one transaction, so a failure part way leaves none of them. An empty
// list returns before any write is queued.
QCoro::Task<void> DownloadQueueDao::insertEntries(QList<DownloadQueueTableCompanion> entries)
{
    if (entries.isEmpty()) {
        co_return;
    }
    auto insert = [entries](Connection& c) {
        rule_sql::inOneTransaction(c, [&] {
            TableWriter writer(c);
            for (const DownloadQueueTableCompanion& entry : entries) {
                writer.insert(tablesOf(c).downloadQueueTable(), entry);
            }
        });
    };
    co_await database_.write(insert);
}

// Each slice is a write of its own: 1200 ids run as 500, 500 and 200. If a later slice throws, the
// earlier deletions stay. Entries of the listed songs in any other status are kept.
QCoro::Task<int> DownloadQueueDao::deleteFailedForSongs(QStringList songIds)
{
    int deleted = 0;
    for (qsizetype start = 0; start < songIds.size(); start += dao::kIdsPerStatement) {
        auto remove = [slice = dao::jsonIdList(songIds.mid(start, dao::kIdsPerStatement))](Connection& c) {
            return executeStatement(c,
                                    QStringLiteral("DELETE FROM download_queue WHERE song_id IN (SELECT value FROM "
                                                   "json_each(?)) AND status = 'failed'"),
                                    {slice});
        };
        deleted += co_await database_.write(remove);
    }
    co_return deleted;
}

// Progress goes back to 0 whatever the new status is. Mind the argument order: the reason comes
// before the status.
QCoro::Task<int> DownloadQueueDao::updateStatus(qint64 id, std::optional<DownloadFailureReason> reason,
                                                DownloadStatus status, std::optional<QString> detail)
{
    DownloadQueueTableCompanion change;
    change.status = status;
    change.progress = 0.0;
    change.failureReason = reason;
    // Redacted before the job is built, so the raw detail text never reaches the database.
    change.failureDetail = detail ? std::optional<QString>(redactCredentials(*detail)) : std::nullopt;
    auto update = [change, id](Connection& c) {
        return TableWriter(c).update(tablesOf(c).downloadQueueTable(), change, QStringLiteral("id = ?"), {id});
    };
    co_return co_await database_.write(update);
}

// The counter is raised inside the statement, so no earlier read can make it stale: an entry at 2
// becomes 3. An id without a row changes nothing.
QCoro::Task<int> DownloadQueueDao::requeueWithRetry(qint64 id)
{
    auto requeue = [id](Connection& c) {
        return executeStatement(c,
                                QStringLiteral("UPDATE download_queue SET status = ?, progress = 0, retry_count = "
                                               "retry_count + 1 WHERE id = ?"),
                                {downloadStatusName(DownloadStatus::queued), id});
    };
    co_return co_await database_.write(requeue);
}

// Puts downloading entries back in the queue without touching retry_count, unlike
// requeueWithRetry. With onlyUnpublished, an entry whose journal is past the transferring phase
// keeps its status, so a download that has got further is not started over.
QCoro::Task<int> DownloadQueueDao::requeueInterrupted(bool onlyUnpublished)
{
    auto requeue = [onlyUnpublished](Connection& c) {
        // The journal is the compact text the download service writes.
        return executeStatement(c, QStringLiteral("UPDATE download_queue SET status = 'queued', progress = 0.0 "
                                                  "WHERE status = 'downloading'")
                                       + (onlyUnpublished ? QStringLiteral(
                                              " AND (finish_journal IS NULL OR finish_journal LIKE "
                                              "'%\"phase\":\"transferring\"%')")
                                                          : QString()),
                                {});
    };
    co_return co_await database_.write(requeue);
}

QCoro::Task<void> DownloadQueueDao::updateEntry(qint64 id, DownloadStatus status)
{
    auto update = [id, status](Connection& c) { setDownloadStatus(c, id, status); };
    co_await database_.write(update);
}

QCoro::Task<void> DownloadQueueDao::updateProgress(qint64 id, double progress)
{
    auto update = [id, progress](Connection& c) { writeDownloadProgress(c, id, progress); };
    co_await database_.write(update);
}

// Passing no journal sets the column to NULL, which hasFinishJournalBeyondTransfer and
// requeueInterrupted read as nothing past the transfer.
QCoro::Task<void> DownloadQueueDao::setFinishJournal(qint64 id, std::optional<DownloadFinishJournal> journal)
{
    auto update = [id, journal](Connection& c) {
        if (journal) {
            writeFinishJournal(c, id, *journal);
        } else {
            executeStatement(c, QStringLiteral("UPDATE download_queue SET finish_journal = NULL WHERE id = ?"), {id});
        }
    };
    co_await database_.write(update);
}

// Status and journal are written in one job, so the entry does not show as downloading with the
// journal of an earlier attempt still in place.
QCoro::Task<void> DownloadQueueDao::beginTransfer(qint64 id, DownloadFinishJournal journal)
{
    auto update = [id, journal](Connection& c) {
        setDownloadStatus(c, id, DownloadStatus::downloading);
        writeFinishJournal(c, id, journal);
    };
    co_await database_.write(update);
}

QCoro::Task<std::optional<DownloadFailureOutcome>> DownloadQueueDao::recordFailure(qint64 id, DownloadFailure failure,
                                                                                  bool online)
{
    auto record = [id, failure, online](Connection& c) { return recordDownloadFailure(c, id, failure, online); };
    co_return co_await database_.write(record);
}

QCoro::Task<int> DownloadQueueDao::holdQueuedDownloads(DownloadFailure failure)
{
    auto hold = [failure](Connection& c) { return tarlo::holdQueuedDownloads(c, failure); };
    co_return co_await database_.write(hold);
}

// The time is captured with the arguments, so it is that of the request and not of the moment the
// writer reaches the job.
QCoro::Task<bool> DownloadQueueDao::requeueMissingPermanentFile(QString songId, std::optional<QString> format,
                                                                std::optional<qint64> bitRate)
{
    auto requeue = [songId, format, bitRate, at = now()](Connection& c) {
        return tarlo::requeueMissingPermanentFile(c, songId, format, bitRate, at);
    };
    co_return co_await database_.write(requeue);
}

QCoro::Task<int> DownloadQueueDao::retryAllFailed()
{
    auto retry = [](Connection& c) { return retryFailedDownloads(c); };
    co_return co_await database_.write(retry);
}

QCoro::Task<void> DownloadQueueDao::retryEntry(qint64 id)
{
    auto retry = [id](Connection& c) { resetDownload(c, id); };
    co_await database_.write(retry);
}

// The result comes straight from the free function, as an optional row that callers must check
// before use.
QCoro::Task<std::optional<CachedTracksTableData>> DownloadQueueDao::completeDownload(qint64 id, QString songId,
                                                                                   DownloadFinishJournal published)
{
    auto complete = [id, songId, published, at = now()](Connection& c) {
        return tarlo::completeDownload(c, id, songId, published, at);
    };
    co_return co_await database_.write(complete);
}

QCoro::Task<bool> DownloadQueueDao::completeCheckedDownload(qint64 id, QString songId, DownloadFinishJournal published,
                                                           FileStamp hashed)
{
    auto complete = [id, songId, published, hashed, at = now()](Connection& c) {
        return tarlo::completeCheckedDownload(c, id, songId, published, hashed, at);
    };
    co_return co_await database_.write(complete);
}

QCoro::Task<void> DownloadQueueDao::markFinishConflict(qint64 id, QString storedJournal)
{
    auto mark = [id, storedJournal](Connection& c) { tarlo::markFinishConflict(c, id, storedJournal); };
    co_await database_.write(mark);
}

// Removes the entry whatever its status, and does nothing when the id is unknown. Only the row
// goes; no file is touched here.
QCoro::Task<void> DownloadQueueDao::deleteEntry(qint64 id)
{
    auto remove = [id](Connection& c) {
        executeStatement(c, QStringLiteral("DELETE FROM download_queue WHERE id = ?"), {id});
    };
    co_await database_.write(remove);
}

// Empties the whole table, entries that are downloading and their journals included.
QCoro::Task<void> DownloadQueueDao::clearQueue()
{
    auto clear = [](Connection& c) { c.execute(QStringLiteral("DELETE FROM download_queue")); };
    co_await database_.write(clear);
}

// Tells whether an entry may have got past the plain transfer. Doubt counts as yes: text that is
// not a JSON object, or a phase that is absent or not a string, gives true. Only a missing journal
// or the phase "transferring" gives false.
bool DownloadQueueDao::hasFinishJournalBeyondTransfer(const Row& row)
{
    if (!row.finishJournal) {
        return false;
    }
    // Parsed as JSON, so unlike the LIKE in requeueInterrupted this check does not depend on
    // spacing.
    const QJsonDocument document = QJsonDocument::fromJson(row.finishJournal->toUtf8());
    if (!document.isObject()) {
        return true;
    }
    const QJsonValue phase = document.object().value(QStringLiteral("phase"));
    return !phase.isString() || phase.toString() != QLatin1String("transferring");
}

const DownloadQueueTable& DownloadQueueDao::downloadQueueTable() const
{
    return database_.downloadQueueTable();
}

} // namespace tarlo
