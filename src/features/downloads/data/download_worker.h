#pragma once

#include "database/tables/download_queue_table.h"
#include "features/downloads/domain/permanent_download_import.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// The start-up recovery steps, in the order they run.
enum class DownloadRecoveryStep {
    removePartFiles,
    settleFinishJournals,
    verifyCompletedDownloads,
    requeueInterrupted,
    sweepOrphans,
    normalizeLayout,
};

// The download service's queue worker, transfer, folder check and repair,
// recovery, import preview, backfill passes and enqueue operations. The
// service drives them through this interface; the worker holds the service
// for the state it reads and changes.
class DownloadWorker {
public:
    virtual ~DownloadWorker() = default;

    virtual QCoro::Task<void> pumpQueue() = 0;
    // A pump pass is under way.
    virtual bool isPumping() const = 0;
    virtual QCoro::Task<void> transfer(DownloadQueueTableData row) = 0;
    virtual QCoro::Task<bool> ensureCustomFolderAvailable(bool explicitRepair) = 0;
    virtual QCoro::Task<void> reevaluate() = 0;
    virtual QCoro::Task<void> repairCustomFolder() = 0;
    virtual QCoro::Task<void> setPaused(bool paused) = 0;
    virtual QCoro::Task<void> markQueuedRowsWithFolderProblem() = 0;
    virtual QCoro::Task<void> runRecoveryStep(DownloadRecoveryStep step) = 0;
    virtual QCoro::Task<PermanentDownloadImportPreview> preview(QString folder, bool trustOwnFolder) = 0;
    // True when the pass reached the end of its list.
    virtual QCoro::Task<bool> backfillLyrics(bool force) = 0;
    virtual QCoro::Task<bool> backfillArtwork(bool force) = 0;
    // The number of rows queued.
    virtual QCoro::Task<int> downloadAlbum(QString albumId, std::optional<QString> format, std::optional<QString> quality) = 0;
    virtual QCoro::Task<int> downloadSongs(QStringList songIds, std::optional<QString> format,
                                           std::optional<QString> quality) = 0;
    // Nothing for an empty list.
    virtual QCoro::Task<int> downloadLikedSongs(QStringList songIds, std::optional<QString> format,
                                                std::optional<QString> quality) = 0;
};

} // namespace tarlo
