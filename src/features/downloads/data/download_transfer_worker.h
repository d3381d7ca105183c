#pragma once

#include "database/tables/songs_table.h"
#include "features/downloads/data/download_worker.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

namespace tarlo {

class DownloadService;
class FileSystemException;
class SubsonicApiClient;

// Best effort: the file's row in the folder's manifest, when it lies in the root.
void recordDownloadInManifest(const QString& root, const QString& file, const QString& songId, qint64 size,
                              const QString& format, const QString& fingerprint);

// The queue pump and the transfer of one row into "<final>.tarlo-part",
// checked and published under the service's finish lock.
class DownloadTransferWorker : public DownloadWorker {
public:
    explicit DownloadTransferWorker(DownloadService& service);

    QCoro::Task<void> pumpQueue() override;
    QCoro::Task<void> transfer(DownloadQueueTableData row) override;
    QCoro::Task<bool> ensureCustomFolderAvailable(bool explicitRepair) override;
    QCoro::Task<void> reevaluate() override;
    QCoro::Task<void> repairCustomFolder() override;
    QCoro::Task<void> setPaused(bool paused) override;
    QCoro::Task<void> markQueuedRowsWithFolderProblem() override;
    QCoro::Task<void> runRecoveryStep(DownloadRecoveryStep step) override;
    QCoro::Task<PermanentDownloadImportPreview> preview(QString folder, bool trustOwnFolder) override;
    QCoro::Task<bool> backfillLyrics(bool force) override;
    QCoro::Task<bool> backfillArtwork(bool force) override;
    QCoro::Task<int> downloadAlbum(QString albumId, std::optional<QString> format, std::optional<QString> quality) override;
    QCoro::Task<int> downloadSongs(QStringList songIds, std::optional<QString> format,
                                   std::optional<QString> quality) override;

    // The largest number of simultaneous transfers seen.
    int peak() const { return peak_; }

private:
    struct FinishContext {
        DownloadQueueTableData row;
        SongsTableData song;
        QString finalPath;
        QString partPath;
        QString root;
        QString expected;
        QString actual;
        std::optional<qint64> bitRate;
        qint64 length = 0;
    };
    QCoro::Task<void> finishTransfer(FinishContext context);
    QCoro::Task<void> startQueuedTransfers();
    QCoro::Task<void> transferBody(const DownloadQueueTableData& row);
    QCoro::Task<void> holdForFileSystemError(const DownloadQueueTableData& row, const FileSystemException& error);
    QCoro::Task<void> holdForRefusal(const DownloadQueueTableData& row, SubsonicApiClient* client, QString detail);
    QCoro::Task<void> fail(const DownloadQueueTableData& row, DownloadFailureReason reason, QString detail);

    // Start-up recovery (download_transfer_recovery.cpp). A step ends
    // quietly once the service stops or starts again.
    bool recoveryCancelled(quint64 generation) const;
    QCoro::Task<bool> storedPathsUnverified(bool warn);
    QCoro::Task<void> cleanStalePartFiles(quint64 generation);
    QCoro::Task<void> recoverFinishJournals(quint64 generation);
    QCoro::Task<void> requeueMissingPermanentFiles(quint64 generation);
    QCoro::Task<void> sweepOrphanedFiles(quint64 generation);

    DownloadService& service_;
    bool pumping_ = false;
    bool pumpAgain_ = false;
    int peak_ = 0;
    SubsonicApiClient* refusedClient_ = nullptr;
};

} // namespace tarlo
