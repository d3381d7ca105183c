#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "common/network_usage_category.h"
#include "common/required_hook.h"
#include "database/rules/download_queue_rules.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/schema_enums.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/android_saf_storage.h"
#include "features/downloads/data/download_worker.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "features/downloads/data/permanent_download_import_service.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "features/downloads/data/permanent_download_roots.h"
#include "features/downloads/data/storage_capacity.h"
#include "features/downloads/domain/backfill_progress.h"
#include "features/downloads/domain/download_folder_problem.h"
#include "features/downloads/domain/lyrics_prefetch.h"
#include "features/downloads/domain/outside_track_matcher.h"
#include "features/integrations/domain/integration_policy.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarlo {

// fsync of a finished temporary file.
int fsyncPartFile(int fd, const QString& path);
// Milliseconds since the first call, never going back.
qint64 downloadMonotonicMs();

class DeezerApiClient;
class LrclibClient;
class SubsonicApiClient;
struct PermanentRelocation;
struct RelocatedFile;

namespace DownloadCancelReasons {
Q_NAMESPACE
// Why a running transfer was cancelled: back to "queued", or deleted.
enum class _CancelReason { requeue, remove };
Q_ENUM_NS(_CancelReason)
} // namespace DownloadCancelReasons
using DownloadCancelReasons::_CancelReason;

struct DownloadServiceTimings {
    std::chrono::milliseconds playbackHold{15000};
    std::chrono::milliseconds folderRecheck{5000};
    std::chrono::milliseconds progressInterval{500};
    std::chrono::milliseconds transferConnectTimeout{15000};
    std::chrono::milliseconds transferInactivityTimeout{30000};
    // The first retry's wait; each later one doubles it.
    std::chrono::milliseconds retryBackoff{5000};
    // Pauses of the backfill between two covers and two lyrics requests.
    std::chrono::milliseconds artworkBackfillPause{100};
    std::chrono::milliseconds lyricsBackfillPause{250};
};

// Seams with the platform's own answer as their default; tests replace them.
struct DownloadServiceOptions {
    // The free bytes of a folder.
    std::function<std::optional<qint64>(const QString&)> freeBytes = downloadStorageFreeBytes;
    // Puts a finished temporary file on the disk before it is published
    // (fd, path; 0 or -1 with errno).
    std::function<int(int, const QString&)> syncPartFile = fsyncPartFile;
    // Moves a finished file under its final name (source, target); never
    // replaces a file. False when it failed.
    std::function<bool(const QString&, const QString&)> renameFile = renameKeepingTarget;
    // Monotonic milliseconds and the wall clock.
    std::function<qint64()> monotonicMs = downloadMonotonicMs;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

// What the service reads from the rest of the application; getters are
// asked every time, never cached.
struct DownloadServiceInputs {
    // Held by each request for as long as it runs: an address change
    // replaces the client, and the one a transfer started on must outlive it.
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> apiClient;
    RequiredHook<bool()> networkAvailable;
    RequiredHook<bool()> unmeteredNetwork;
    RequiredHook<bool()> wifiOnlyDownloads;
    RequiredHook<bool()> customDownloadFolderEnabled;
    RequiredHook<std::optional<QString>()> customDownloadFolderPath;
    RequiredHook<bool()> useLrclib;
    // Null while LRCLIB is not to be asked.
    RequiredHook<LrclibClient*()> lrclibClient;
    // Null while Deezer is not to be asked; the fallback for covers the
    // server lacks.
    RequiredHook<DeezerApiClient*()> deezerClient;
    // What the integration settings allow now, and the
    // hosts of the user's own server for its URL rules.
    RequiredHook<IntegrationPolicy()> integrationPolicy;
    RequiredHook<QSet<QString>()> serverHosts;
    // LRCLIB's back-off: the end of its wait, none when it does not ask for one.
    RequiredHook<std::optional<QDateTime>()> lrclibRateLimitedUntil;
    RequiredHook<QString()> databaseFile;
    RequiredHook<QString()> supportDirectory;
    // "<server address>|<user name>", none when no server is signed in.
    RequiredHook<std::optional<QString>()> serverIdentity;
    RequiredHook<void(qint64, NetworkUsageCategory, QString)> reportNetworkUsage;
    // Copies of outside catalogues ("ext-", "remote-") to library song ids
    // (old id -> library id); an id missing from the answer stays as it is.
    RequiredHook<QCoro::Task<QHash<QString, QString>>(QStringList)> relinkRemoteCopies;
    // Finds a song among Deezer's tracks for a cover the server lacks.
    OutsideTrackMatcher trackMatcher;
    // Finds and stores one song's lyrics: the player's lyrics resolver.
    RequiredHook<QCoro::Task<LyricsResolution>(LyricsPrefetchRequest)> resolveLyrics;
    PermanentArtworkStore* artworkStore = nullptr;
    // Loads a cover into the image cache the views read (address, cache
    // key), so a downloaded song's cover shows at once offline.
    RequiredHook<QCoro::Task<void>(QUrl address, QString cacheKey)> cacheCoverImage;
    bool ownsProgressNotification = true;
    DownloadServiceTimings timings;
    DownloadServiceOptions options;
};

// The one permanent-download service: queue transfers and their slots, the
// download folder and its problems, the playback hold, the storage lock, the
// backfill of lyrics and artwork, start-up recovery and re-adoption.
class DownloadService : public QObject {
    Q_OBJECT
public:
    struct RowProgress {
        qint64 received = 0;
        QString title;
        qint64 total = 0;
        bool operator==(const RowProgress&) const = default;
    };

    DownloadService(TarloDatabase& database, DownloadServiceInputs inputs, QObject* parent = nullptr);
    ~DownloadService() override;

    void setWorker(DownloadWorker* worker) { worker_ = worker; }
    DownloadWorker* worker() const { return worker_; }
    TarloDatabase& database() { return database_; }
    const DownloadServiceInputs& inputs() const { return inputs_; }
    QNetworkAccessManager& transferClient() { return *transferClient_; }
    // Where download bodies are written and hashed, off the UI thread.
    QThreadPool& partFilePool() { return *partFilePool_; }
    PermanentDownloadPathResolver& pathResolver() { return pathResolver_; }
    PermanentDownloadImportService& importService() { return importService_; }
    PermanentArtworkStore& artworkStore() { return *artworkStore_; }

    // ---- lifecycle ----
    QCoro::Task<void> ready();
    QCoro::Task<void> readoptOnce(bool repairUnknown);
    QCoro::Task<void> stopAndWait();
    QCoro::Task<void> dispose();
    bool isStopped() const { return stopped_; }
    bool isDisposed() const { return disposed_; }
    quint64 runGeneration() const { return runGeneration_; }
    quint64 folderCheckGeneration() const { return folderCheckGeneration_; }
    quint64 raiseFolderCheckGeneration() { return ++folderCheckGeneration_; }
    bool recoveryPending() const { return recoveryPending_; }
    // Runs start-up recovery while it is pending; shared by concurrent callers.
    QCoro::Task<void> runStartupRecovery();

    // ---- playback hold ----
    void holdForPlayback(bool starting, const std::optional<QString>& songId);
    bool playbackHoldActive() const { return holdTimer_.isActive(); }
    std::chrono::milliseconds playbackHoldRemaining() const { return holdTimer_.remainingTimeAsDuration(); }
    QCoro::Task<void> waitForPlaybackHold();

    // ---- folder problem ----
    void setFolderProblem(std::optional<DownloadFolderProblem> problem, bool cancelTransfers = true, bool recheck = true);
    std::optional<DownloadFolderProblem> folderProblem() const { return folderProblem_; }
    bool folderCheckSuspended() const { return folderCheckSuspended_; }
    qint64 requiredFreeBytes() const { return requiredFreeBytes_; }
    void setRequiredFreeBytes(qint64 bytes) { requiredFreeBytes_ = bytes; }
    // Once per problem until it clears.
    void announceFolderNotice(DownloadFolderProblem problem);
    // The next notice is published again (a folder check that ran out of space).
    void forgetFolderNotice() { folderNoticeShown_ = false; }
    // The current problem at once, then every change; ends with `context`.
    QMetaObject::Connection subscribeFolderProblems(QObject* context,
                                                    std::function<void(std::optional<DownloadFolderProblem>)> listener);
    std::optional<DownloadFailureReason> failureReasonForFolderProblem() const;
    QString resolveDownloadRoot(std::optional<bool> customDownloadFolderEnabled = std::nullopt,
                                std::optional<std::optional<QString>> customDownloadFolderPath = std::nullopt) const;
    // The folders permanent downloads may live in now: a missing file in one
    // that is not available keeps its row (permanent_download_roots.h).
    PermanentDownloadRoots permanentDownloadRoots() const;

    // ---- transfers ----
    // The pause switch: stores it, then applies it. When the store fails the
    // failure is passed on and the service stays as it was.
    QCoro::Task<void> setPaused(bool paused);
    void setPausedFlag(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    void setMaxConcurrent(qint64 value) { maxConcurrent_ = clampConcurrency(value); }
    int maxConcurrent() const { return maxConcurrent_; }
    static int clampConcurrency(std::optional<qint64> value);
    int allowedConcurrentTransfers() const;
    void startWorker(const DownloadQueueTableData& row);
    void cancelActiveTransfers(_CancelReason reason);
    // One row of the download queue goes: its retry wait is dropped, a
    // running transfer is cancelled as removed (it reads the reason when the
    // cancellation arrives), then the row is deleted.
    QCoro::Task<void> removeQueuedEntry(qint64 entryId);
    // The one transfer of that row, when it runs.
    void cancelTransfer(qint64 rowId, _CancelReason reason);
    int activeTransferCount() const { return int(activeWorkers_.size()); }
    bool isTransferActive(qint64 rowId) const { return activeWorkers_.contains(rowId); }
    std::optional<CancellationToken> cancelTokenFor(qint64 rowId) const;
    std::optional<_CancelReason> cancelReasonFor(qint64 rowId) const;
    QHash<qint64, QDateTime>& retryNotBefore() { return retryNotBefore_; }
    QHash<qint64, qint64>& spaceReservations() { return spaceReservations_; }
    QSet<QString>& claimedPaths() { return claimedPaths_; }
    bool maintenanceRunning() const { return maintenanceRunning_; }
    void setMaintenanceRunning(bool running) { maintenanceRunning_ = running; }
    QTimer& retryTimer() { return retryTimer_; }

    // The progress callback of one transfer: (received, total; total below 1
    // when the server gave no length).
    std::function<void(qint64, qint64)> progressReporter(const DownloadQueueTableData& row, const QString& title,
                                                         qint64 expectedBytes, bool transcoding);
    QHash<qint64, RowProgress> progressByRow() const { return progressByRow_; }

    // A first-in, first-out lock over the space check and the completion.
    template <typename T>
    QCoro::Task<T> runExclusive(std::function<QCoro::Task<T>()> task);
    QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> task);

    // Work nobody awaits; stopAndWait waits for it.
    void trackBackgroundTask(QCoro::Task<void> task);

    // A finished download's row in its folder's manifest. The rows are
    // written off the event loop, those that gather meanwhile in one
    // transaction; waitForTransfersToStop waits for them too.
    struct ManifestEntry {
        QString root;
        QString file;
        QString songId;
        qint64 size = 0;
        QString format;
        QString fingerprint;
    };
    void recordInManifest(ManifestEntry entry);

    // ---- maintenance and relocation (download_service_relocation.cpp) ----
    // Runs the action with the queue unwatched and no transfer running;
    // throws DownloadMaintenanceBusyError while another one runs.
    QCoro::Task<void> runMaintenance(std::function<QCoro::Task<void>()> action);
    // Every active transfer, also those started while waiting.
    QCoro::Task<void> waitForActiveTransfers();
    QCoro::Task<void> waitForTransfersToStop();
    // Moves the permanent files to the new folder's names, then stores the
    // setting; a failed move puts every moved file and row back first.
    QCoro::Task<void> setCustomFolder(bool enabled, std::optional<QString> path = std::nullopt);
    QCoro::Task<void> relocatePermanentDownloads(PermanentRelocation relocation);
    QCoro::Task<PermanentDownloadImportPreview> previewCustomFolder(QString folder);
    // Imports the preview's files inside runMaintenance.
    QCoro::Task<PermanentDownloadImportResult> importFromPreview(PermanentDownloadImportPreview preview,
                                                                 bool includeRecognized = true,
                                                                 QHash<QString, QString> manualSongIds = {});

    // ---- backfill ----
    const BackfillProgress& backfillProgress() const { return backfill_; }
    QMetaObject::Connection subscribeBackfillProgress(QObject* context, std::function<void(BackfillProgress)> listener);
    void updateBackfillProgress(BackfillProgressUpdate update);
    bool backfillNetworkAllowed() const;
    bool backfillAllowed();
    static bool needsLyrics(const std::optional<ExternalLyricsCacheTableData>& row, bool force, const QDateTime& now);
    void scheduleBackfill(bool rearm = false);
    QCoro::Task<void> runBackgroundBackfill();
    QCoro::Task<void> backfillNow();
    void armRateLimitResume();
    bool lyricsWaitingOnRateLimit() const { return lyricsWaitingOnRateLimit_; }
    void setLyricsWaitingOnRateLimit(bool waiting) { lyricsWaitingOnRateLimit_ = waiting; }
    bool forceLyrics() const { return forceLyrics_; }
    void setForceLyrics(bool force) { forceLyrics_ = force; }
    QSet<QString>& lyricsAttempted() { return lyricsAttempted_; }
    const CancellationToken& lyricsCancelToken() const { return lyricsCancelToken_; }
    bool lyricsGateDone() const { return lyricsGate_.done; }
    bool artworkGateDone() const { return artworkGate_.done; }
    bool lrclibRateLimited() const;

Q_SIGNALS:
    void folderProblemChanged(std::optional<tarlo::DownloadFolderProblem> problem);
    void folderNotice(tarlo::DownloadFolderProblem problem);
    void backfillProgressChanged(tarlo::BackfillProgress progress);

private:
    struct BackfillGate {
        bool done = false;
        std::optional<Completer<Unit>> running;
    };
    struct Tracked;

    void releasePlaybackHold();
    void pumpSoon();
    QDateTime now() const;
    qint64 monotonicMs() const;
    // One run per slot at a time: later callers share it, and the slot is
    // free again once it ended.
    QCoro::Task<void> runShared(std::optional<Completer<Unit>> DownloadService::*slot,
                                std::function<QCoro::Task<void>()> body);
    // A tracked run in the slot, for callers that do not await it.
    Completer<Unit> startTrackedRun(std::optional<Completer<Unit>> DownloadService::*slot,
                                    std::function<QCoro::Task<void>()> body, std::function<void()> afterwards);
    QCoro::Task<void> readyBody();
    QCoro::Task<void> recoveryBody(quint64 generation);
    QCoro::Task<void> startupReadoptionCheck();
    QCoro::Task<void> readoptionBody(bool repairUnknown);
    QCoro::Task<void> watchSettingsLoop(quint64 subscription);
    void subscribeToQueue();
    void refreshLyricsCancelToken();
    QCoro::Task<void> backgroundRunBody(bool rearm);
    QCoro::Task<void> runPasses(bool force);
    QCoro::Task<void> runGate(BackfillGate& gate, bool lyrics, bool force);
    QCoro::Task<void> explicitRunBody();
    QCoro::Task<void> waitForAll(QHash<quint64, Completer<Unit>>& set);
    QCoro::Task<void> changeCustomFolder(bool enabled, std::optional<QString> path);
    QCoro::Task<void> rollbackRelocation(QList<RelocatedFile> moved, std::optional<QString> oldRoot, QString targetRoot);
    Completer<Unit> track(QCoro::Task<void> task, QHash<quint64, Completer<Unit>>& set, QString failure);

    TarloDatabase& database_;
    DownloadServiceInputs inputs_;
    DownloadWorker* worker_ = nullptr;
    std::unique_ptr<QNetworkAccessManager> transferClient_;
    std::unique_ptr<QThreadPool> partFilePool_;
    PermanentDownloadPathResolver pathResolver_;
    PermanentDownloadImportService importService_;
    AndroidSafStorage saf_;
    std::unique_ptr<PermanentArtworkStore> ownArtworkStore_;
    PermanentArtworkStore* artworkStore_ = nullptr;

    bool stopped_ = false;
    bool disposed_ = false;
    quint64 runGeneration_ = 0;
    quint64 folderCheckGeneration_ = 0;
    bool recoveryPending_ = false;
    std::optional<Completer<Unit>> recovery_;
    std::optional<Completer<Unit>> readyFuture_;
    std::optional<Completer<Unit>> readoptionFuture_;
    std::optional<DownloadFolderProblem> folderProblem_;
    bool folderCheckSuspended_ = false;
    bool folderNoticeShown_ = false;
    qint64 requiredFreeBytes_ = 0;
    QTimer folderRecheckTimer_;
    QTimer retryTimer_;
    bool paused_ = false;
    int maxConcurrent_ = 2;
    bool maintenanceRunning_ = false;
    QHash<qint64, Completer<Unit>> activeWorkers_;
    QHash<qint64, CancellationToken> cancelTokens_;
    QHash<qint64, _CancelReason> cancelReasons_;
    QHash<qint64, QDateTime> retryNotBefore_;
    QHash<qint64, qint64> spaceReservations_;
    QSet<QString> claimedPaths_;
    QHash<qint64, RowProgress> progressByRow_;
    Completer<Unit> storageLockTail_ = Completer<Unit>::completed(Unit{});
    QHash<quint64, Completer<Unit>> backgroundTasks_;
    QList<ManifestEntry> manifestPending_;
    // Set while the manifest rows are being written.
    std::optional<Completer<Unit>> manifestWrites_;
    QCoro::Task<void> writeManifestEntries(Completer<Unit> done);
    QHash<quint64, Completer<Unit>> progressWrites_;
    quint64 nextTaskId_ = 0;
    std::unique_ptr<WatchQuery> queueSubscription_;
    quint64 settingsSubscription_ = 0;
    bool settingsSubscribed_ = false;
    QTimer holdTimer_;
    std::optional<QString> heldSongId_;
    std::optional<Completer<Unit>> holdCompleter_;

    BackfillProgress backfill_;
    bool backfillClosed_ = false;
    BackfillGate lyricsGate_;
    BackfillGate artworkGate_;
    CancellationToken lyricsCancelToken_;
    QTimer rateLimitTimer_;
    std::optional<Completer<Unit>> backgroundRun_;
    std::optional<Completer<Unit>> explicitRun_;
    bool lyricsWaitingOnRateLimit_ = false;
    bool forceLyrics_ = false;
    std::optional<bool> lastUseLrclib_;
    bool lrclibJustEnabled_ = false;
    QSet<QString> lyricsAttempted_;
};

template <typename T>
QCoro::Task<T> DownloadService::runExclusive(std::function<QCoro::Task<T>()> task)
{
    const Completer<Unit> previous = storageLockTail_;
    const Completer<Unit> mine;
    storageLockTail_ = mine;
    co_await previous.wait();
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result.emplace(co_await task());
    } catch (...) {
        failure = std::current_exception();
    }
    mine.complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

} // namespace tarlo
