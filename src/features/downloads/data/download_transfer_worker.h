#pragma once

#include "database/tables/songs_table.h"
#include "features/downloads/data/download_worker.h"

#include <QDateTime>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarlo {

class DownloadService;
class FileSystemException;
class SubsonicApiClient;

// True when the file's status can be read, false when it does not exist;
// any other failure is raised as a FileSystemException.
bool localFileExists(const QString& path);

// Best effort: the file's row in the folder's manifest, when it lies in the root.
void recordDownloadInManifest(const QString& root, const QString& file, const QString& songId, qint64 size,
                              const QString& format, const QString& fingerprint);

// The queue pump and the transfer of one row into "<final>.tarlo-part",
// checked and published under the service's finish lock.
class DownloadTransferWorker : public DownloadWorker {
public:
    explicit DownloadTransferWorker(DownloadService& service);
    DownloadService& service() const { return service_; }

    QCoro::Task<void> pumpQueue() override;
    bool isPumping() const override { return pumping_; }
    // Returns once no transfer is active and no pump pass runs.
    QCoro::Task<void> awaitIdle();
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

    // ---- requests (download_transfer_requests.cpp) ----
    // Nothing when the song is queued or running, deleted by the server, or
    // (unless forced) already downloaded in a quality that satisfies this.
    QCoro::Task<void> downloadSong(QString songId, std::optional<QString> format, std::optional<QString> quality,
                                   std::optional<QString> albumId = std::nullopt, bool forceRedownload = false);
    // The number of rows queued.
    QCoro::Task<int> enqueueSongs(QStringList songIds, std::optional<QString> format, std::optional<QString> quality,
                                  std::optional<QString> albumId = std::nullopt,
                                  std::optional<QString> playlistId = std::nullopt);
    QCoro::Task<int> downloadPlaylist(QString playlistId, QStringList songIds, std::optional<QString> format,
                                      std::optional<QString> quality);
    QCoro::Task<int> downloadLikedSongs(QStringList songIds, std::optional<QString> format,
                                        std::optional<QString> quality) override;
    // Permanent files are deleted (see deletePermanentFile); queue rows stay.
    QCoro::Task<void> deleteSongDownloads(QStringList songIds);
    QCoro::Task<void> clearQueue();
    QCoro::Task<void> setMaxConcurrentDownloads(std::optional<qint64> count);
    // False when the folder is unusable; the problem is announced once.
    QCoro::Task<bool> checkFolderForRequest();
    QCoro::Task<QStringList> mapRemoteCopies(QStringList songIds);
    // True when `bytes` fit; else the folder problem "noSpace" (running
    // transfers go on) and, with `notice`, one notice.
    bool checkFreeSpace(qint64 bytes, bool notice = false);
    // Deletes a stored file with its ".part" and ".mime" companions, and the
    // folders it leaves empty up to its root, only when it is a regular file
    // (a final link is not followed) inside the storage root, the download
    // root or the rolling cache. False (nothing deleted, a warning) else.
    bool deletePermanentFile(const QString& path);

    // A rolling-cache copy made permanent by copying it into the download
    // folder, under the finish lock; never while recovery or maintenance
    // holds the folder. True when the song is a permanent download now.
    QCoro::Task<bool> promoteRollingCopy(QString songId);
    // A copy on disk that satisfies the row ends it without a transfer: a
    // permanent one deletes the row, a rolling one is promoted first. A
    // cache row whose file is gone is dropped (unless stored paths are
    // unverified) and the row is fetched.
    QCoro::Task<bool> completeFromCache(DownloadQueueTableData row);
    std::optional<qint64> freeBytesOf(const QString& folder) const;
    // Clears the folder problem, but "noSpace" only once the required free
    // bytes are there (or, on an explicit repair, when they cannot be read).
    bool clearFolderProblemUnlessNoSpace(bool explicitRepair);

    // ---- backfill (download_transfer_backfill.cpp) ----
    // The song's lyrics through the resolver; a miss is remembered on its
    // cache row. True when lyrics were found (not when plain ones stood already).
    QCoro::Task<bool> prefetchLyrics(QString songId, SongsTableData song, SubsonicApiClient* client,
                                     bool forceSyncedUpgrade = false);
    // The covers of every permanent download's song; none when the library
    // lacks some of those songs.
    QCoro::Task<std::optional<QSet<QString>>> permanentCoverArtIds();
    QCoro::Task<void> pruneStaleArtwork(QSet<QString> coverArtIds);
    bool repairPending() const;
    // The matching Deezer album's cover for one the server lacks; true when
    // it was stored.
    QCoro::Task<bool> deezerCoverFallback(QString coverArtId, SongsTableData song);
    // The cover and the lyrics of a song that has just become a permanent
    // download, fetched in the background (the service waits for them when
    // it stops); nothing without a server client.
    void startOfflineExtras(const SongsTableData& song);
    static QCoro::Task<void> precacheArtwork(DownloadService& service, QString songId, QString coverArtId,
                                             std::shared_ptr<SubsonicApiClient> client);
    static constexpr int kPrecacheCoverSize = 600;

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
        // The part file's size and hash once tagged.
        qint64 taggedLength = 0;
        std::optional<QString> sha256;
    };
    QCoro::Task<void> finishTransfer(FinishContext context);
    QCoro::Task<void> startQueuedTransfers();
    // Names in `ownPartPath` the temporary file once it is this transfer's.
    QCoro::Task<void> transferBody(const DownloadQueueTableData& row, QString& ownPartPath);
    QCoro::Task<void> holdForFileSystemError(const DownloadQueueTableData& row, const FileSystemException& error);
    // True when the error became a folder problem (no space, no access, or a
    // custom folder that failed its check): the row waits for the folder.
    QCoro::Task<bool> classifyFileSystemError(const FileSystemException& error);
    // Whether a custom folder is the one that holds its downloads: its
    // manifest is there, or a file registered in it, or none is registered.
    QCoro::Task<bool> holdsItsDownloads(QString root);
    QCoro::Task<void> holdForRefusal(const DownloadQueueTableData& row, QString detail);
    // Puts the row back to queued with the reason it waits for, and drops the
    // finish journal of a transfer that never reached its finish.
    QCoro::Task<void> hold(qint64 rowId, std::optional<DownloadFailureReason> reason,
                           std::optional<QString> detail = std::nullopt);
    QCoro::Task<void> fail(const DownloadQueueTableData& row, DownloadFailureReason reason, QString detail);
    QCoro::Task<bool> promoteUnderLock(QString songId);

    // Start-up recovery (download_transfer_recovery.cpp). A step ends
    // quietly once the service stops or starts again.
    bool recoveryCancelled(quint64 generation) const;
    QCoro::Task<bool> storedPathsUnverified(bool warn);
    QCoro::Task<void> cleanStalePartFiles(quint64 generation);
    QCoro::Task<void> recoverFinishJournals(quint64 generation);
    QCoro::Task<void> recoverFinishJournal(DownloadQueueTableData row, quint64 generation);
    QCoro::Task<void> requeueMissingPermanentFiles(quint64 generation);
    QCoro::Task<void> sweepOrphanedFiles(quint64 generation);
    // Renames permanent files to their canonical places; errors are logged.
    QCoro::Task<void> normalizePermanentDownloads(quint64 generation);

    DownloadService& service_;
    bool pumping_ = false;
    bool pumpAgain_ = false;
    int peak_ = 0;
};

} // namespace tarlo
