#pragma once

#include "database/rules/download_queue_rules.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The persistent queue of permanent downloads, in queue order (priority
// descending, then added_at, then id).
class DownloadQueueDao {
public:
    using Clock = std::function<QDateTime()>;
    using Row = DownloadQueueTableData;

    explicit DownloadQueueDao(TarloDatabase& database, Clock clock = {});

    // The database's definitions of the tables this object keeps.
    const DownloadQueueTable& downloadQueueTable() const;

    std::unique_ptr<Watch<QList<Row>>> watchQueue();
    // The "queued" rows; tells only when they change (a row's progress or a
    // running row's journal does not count).
    // (Its value is the rows as one text, see queuedDownloadsText.)
    std::unique_ptr<Watch<QString>> watchQueuedItems();
    QCoro::Task<QList<Row>> getQueuedItems();
    // At most `limit` "queued" rows, from the one after `after` in queue order.
    QCoro::Task<QList<Row>> getQueuedItems(int limit, std::optional<Row> after);
    // Every row, whatever its status, in queue order.
    QCoro::Task<QList<Row>> getAllEntries();
    // One row of the song (unordered), or none.
    QCoro::Task<std::optional<Row>> getEntry(QString songId);
    // Songs with a "queued" or "downloading" row.
    QCoro::Task<QSet<QString>> getActiveSongIds();
    // Songs already queued or downloading are left out, their failed rows
    // replaced; one transaction. The new row ids.
    QCoro::Task<QList<qint64>> enqueueDownloads(QList<DownloadRequest> requests);
    // Plain inserts of change sets (no conflict clause); insertEntries is one
    // transaction and issues nothing for an empty list.
    QCoro::Task<qint64> insertEntry(DownloadQueueTableCompanion entry);
    QCoro::Task<void> insertEntries(QList<DownloadQueueTableCompanion> entries);
    // The songs' "failed" rows, 500 ids a statement; each slice commits on
    // its own. Rows deleted.
    QCoro::Task<int> deleteFailedForSongs(QStringList songIds);
    // "downloading" also clears the failure reason and detail.
    QCoro::Task<void> updateEntry(qint64 id, DownloadStatus status);
    // The outcome of an attempt: status, progress 0.0, reason and the
    // (redacted) detail.
    QCoro::Task<int> updateStatus(qint64 id, std::optional<DownloadFailureReason> reason,
                                  DownloadStatus status = DownloadStatus::failed,
                                  std::optional<QString> detail = std::nullopt);
    // Back to "queued" at progress 0, one more retry counted.
    QCoro::Task<int> requeueWithRetry(qint64 id);
    // Rows left "downloading" go back to "queued" at progress 0; with
    // onlyUnpublished only those whose journal never left "transferring".
    QCoro::Task<int> requeueInterrupted(bool onlyUnpublished);
    QCoro::Task<void> updateProgress(qint64 id, double progress);
    QCoro::Task<void> setFinishJournal(qint64 id, std::optional<DownloadFinishJournal> journal);
    // A transfer begins: "downloading" (failure reason and detail cleared)
    // and its journal, in one transaction.
    QCoro::Task<void> beginTransfer(qint64 id, DownloadFinishJournal journal);
    // Status, retry count and the redacted failure detail after a failure;
    // none when the row is gone.
    QCoro::Task<std::optional<DownloadFailureOutcome>> recordFailure(qint64 id, DownloadFailure failure, bool online);
    QCoro::Task<int> holdQueuedDownloads(DownloadFailure failure);
    // See requeueMissingPermanentFile (download_queue_rules.h).
    QCoro::Task<bool> requeueMissingPermanentFile(QString songId, std::optional<QString> format,
                                                  std::optional<qint64> bitRate);
    QCoro::Task<int> retryAllFailed();
    QCoro::Task<void> retryEntry(qint64 id);
    // Gives the song's cached-track row from before the completion.
    QCoro::Task<std::optional<CachedTracksTableData>> completeDownload(qint64 id, QString songId,
                                                                       DownloadFinishJournal published);
    // See completeCheckedDownload and markFinishConflict (download_queue_rules.h).
    QCoro::Task<bool> completeCheckedDownload(qint64 id, QString songId, DownloadFinishJournal published,
                                              FileStamp hashed);
    QCoro::Task<void> markFinishConflict(qint64 id, QString storedJournal);
    QCoro::Task<void> deleteEntry(qint64 id);
    QCoro::Task<void> clearQueue();

    // False without a journal; true for a journal past "transferring" and
    // for one that cannot be read.
    static bool hasFinishJournalBeyondTransfer(const Row& row);

private:
    QDateTime now() const;

    TarloDatabase& database_;
    Clock clock_;
};

} // namespace tarlo
