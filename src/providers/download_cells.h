#pragma once

#include "features/downloads/domain/song_download_state.h"

#include "common/completer.h"
#include "database/daos/library_dao.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"
#include "features/downloads/data/permanent_download_roots.h"
#include "features/downloads/domain/backfill_progress.h"
#include "features/downloads/domain/download_folder_problem.h"
#include "features/player/domain/playback_types.h"
#include "features/settings/domain/download_quality_preference.h"
#include "common/cell_family.h"
#include "providers/library_cells.h"
#include "providers/rolling_cache_cells.h"
#include "common/value_cell.h"
#include "utils/value_hash.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class AutoDownloadStarredDispatchController;
class CustomDownloadFolderController;
class DownloadService;
class ManualDownloadMatchingController;
class DownloadTransferWorker;
class PermanentArtworkStore;
class TarloPlaybackHandler;
struct DownloadMetadataGaps;

// One album's tile: how much of it is downloaded and whether some of it
// is on its way. Compared by identity in the per-album family.
struct AlbumTileDownloadState {
    bool isComplete = false;
    qint64 downloadedCount = 0;
    qint64 totalCount = 0;
    bool isActive = false;
    double progress = 0.0;
    bool operator==(const AlbumTileDownloadState&) const = default;
    std::size_t hash() const { return combinedHash(isComplete, downloadedCount, totalCount, isActive, progress); }
};
AlbumTileDownloadState albumTileDownloadStateOf(const AlbumDownloadSummary& summary);

// Count and bytes of a set of cached tracks.
// Playback counts as starting (downloads hold back) while a queue loads or
// the player loads or buffers, never for a radio station.
bool playbackIsStarting(const PlaybackSnapshot& snapshot);

// The dispatcher that downloads liked music while its conditions hold, as
// a cell: it runs while someone holds it (the shell does).
class AutoDownloadStarredCell : public StateCell {
    Q_OBJECT
public:
    explicit AutoDownloadStarredCell(std::unique_ptr<AutoDownloadStarredDispatchController> controller);
    ~AutoDownloadStarredCell() override;
    AutoDownloadStarredDispatchController& controller() { return *controller_; }

private:
    std::unique_ptr<AutoDownloadStarredDispatchController> controller_;
};

// The permanent-download service, made once and reconfigured (never
// rebuilt) by the cells it listens to, and the cells the download screens
// read.
class DownloadCells {
public:
    using QueueCell = StreamCell<QList<DownloadQueueTableData>>;
    using SongIdsCell = StreamCell<QSet<QString>>;
    using ContentIdsCell = StreamCell<DownloadedContentIds>;
    using CachedTracksCell = StreamCell<QList<CachedTracksTableData>>;
    using StatsCell = StreamCell<CacheStats>;
    using RelatedSongsCell = StreamCell<QHash<QString, SongsTableData>>;
    using SummariesCell = StreamCell<QHash<QString, AlbumTileDownloadState>>;
    using FolderProblemCell = StreamCell<std::optional<DownloadFolderProblem>>;
    using BackfillCell = StreamCell<BackfillProgress>;
    using TileCell = ValueCell<std::shared_ptr<const AlbumTileDownloadState>>;
    using SongStateCell = ValueCell<SongDownloadState>;

    explicit DownloadCells(AppGraph& graph);
    ~DownloadCells();

    DownloadService& downloadService() { return *service_; }
    DownloadTransferWorker& worker() { return *worker_; }
    // manualDownloadMatchingProvider: the files of the custom folder still
    // to be matched by hand; lives as long as the application.
    ManualDownloadMatchingController& manualMatching();
    // customDownloadFolderControllerProvider: the folder actions of the
    // downloads screen, over the one service and the manual matching.
    CustomDownloadFolderController& customFolderController();

    ValueCell<bool>& wifiOnlyDownloads() { return *wifiOnly_; }
    ValueCell<std::optional<QString>>& customDownloadFolderPath() { return *customPath_; }
    ValueCell<bool>& customDownloadFolderEnabled() { return *customEnabled_; }
    ValueCell<bool>& autoDownloadStarredOnWifi() { return *autoStarred_; }
    StreamCell<bool>& downloadsPaused() { return *paused_; }
    StreamCell<qint64>& maxConcurrentDownloads() { return *maxConcurrent_; }
    StreamCell<DownloadQualityPreference>& downloadQualityPreference() { return *quality_; }
    // The saved download quality once the settings row has been read (the
    // default of a row not read yet is no answer); none when the cell goes.
    QCoro::Task<std::optional<DownloadQualityPreference>> savedDownloadQuality();
    QueueCell& downloadQueue() { return *queue_; }
    SongIdsCell& downloadedSongIds() { return *songIds_; }
    ContentIdsCell& downloadedContentIds() { return *contentIds_; }
    CachedTracksCell& permanentCachedTracks() { return *permanentTracks_; }
    // The rolling-cache group's cell: one count of the permanent rows.
    StatsCell& permanentCacheStats();
    FolderProblemCell& downloadFolderProblem() { return *folderProblem_; }
    // One event per notice; no current value before the first.
    StreamCell<DownloadFolderProblem>& downloadFolderNotice() { return *folderNotice_; }
    BackfillCell& downloadBackfillProgress() { return *backfill_; }
    SummariesCell& albumDownloadSummaries() { return *summaries_; }
    // Disposed when nothing holds them.
    std::shared_ptr<RelatedSongsCell> downloadRelatedSongs();
    std::shared_ptr<AsyncCell<DownloadMetadataGaps>> downloadMetadataGaps();
    std::shared_ptr<TileCell> albumTileDownloadState(const QString& albumId) { return tiles_.get(albumId); }
    // songDownloadStateProvider: follows the song's cache entry and its
    // queue rows; disposed when nothing holds it.
    std::shared_ptr<SongStateCell> songDownloadState(const QString& songId) { return songStates_.get(songId); }
    // autoDownloadStarredDispatchControllerProvider: disposed when nothing holds it.
    std::shared_ptr<AutoDownloadStarredCell> autoDownloadStarredDispatch();

    // The player's snapshot: holds downloads while playback starts.
    void notePlaybackSnapshot(const PlaybackSnapshot& snapshot);
    // The service's initialisation (its recovery of interrupted downloads,
    // then its queue watch), once; until then the service is idle and the
    // listeners below start nothing.
    void startService();
    bool serviceStarted() const { return started_.has_value(); }
    // Starts a re-evaluation without waiting (the listeners' action).
    void reevaluate();
    int reevaluationCount() const { return reevaluations_; }
    // Completes once the service's initialisation (recovery included) ended;
    // at once before its start.
    QCoro::Task<void> ready();
    // After a sign-out stopped the service: the next session starts it afresh.
    void restartAfterSignOut();
    // The folder the app itself keeps permanent downloads in, made when
    // missing; read without making the download service.
    static QString applicationStorageRoot();
    // The folders permanent downloads may live in under these settings, as
    // the playback resolver and the cache prune judge a missing file.
    static PermanentDownloadRoots permanentDownloadRoots(const AppSettingsModel& settings);

    // Awaits the service's stop: transfers and recovery end before the
    // database closes.
    QCoro::Task<void> dispose();
    void disposeFamilies();

private:
    void wire();
    void followPlaybackHandler();
    void repairFolder();
    QCoro::Task<void> start(Completer<Unit> done);
    void launchStart(const QString& what);

    AppGraph& graph_;
    QString databaseFile_;
    std::unique_ptr<DownloadService> service_;
    std::unique_ptr<DownloadTransferWorker> worker_;
    std::unique_ptr<ManualDownloadMatchingController> manualMatching_;
    std::unique_ptr<CustomDownloadFolderController> folderController_;
    StateCell* serviceCell_ = nullptr;
    ValueCell<bool>* wifiOnly_ = nullptr;
    ValueCell<std::optional<QString>>* customPath_ = nullptr;
    ValueCell<bool>* customEnabled_ = nullptr;
    ValueCell<bool>* autoStarred_ = nullptr;
    StreamCell<bool>* paused_ = nullptr;
    StreamCell<qint64>* maxConcurrent_ = nullptr;
    StreamCell<DownloadQualityPreference>* quality_ = nullptr;
    QueueCell* queue_ = nullptr;
    SongIdsCell* songIds_ = nullptr;
    ContentIdsCell* contentIds_ = nullptr;
    CachedTracksCell* permanentTracks_ = nullptr;
    FolderProblemCell* folderProblem_ = nullptr;
    StreamCell<DownloadFolderProblem>* folderNotice_ = nullptr;
    BackfillCell* backfill_ = nullptr;
    SummariesCell* summaries_ = nullptr;
    std::weak_ptr<RelatedSongsCell> relatedSongs_;
    std::weak_ptr<AsyncCell<DownloadMetadataGaps>> metadataGaps_;
    std::weak_ptr<AutoDownloadStarredCell> autoStarredDispatch_;
    CellFamily<QString, TileCell> tiles_;
    CellFamily<QString, SongStateCell> songStates_;
    QMetaObject::Connection handlerSnapshot_;
    std::shared_ptr<TarloPlaybackHandler> followedHandler_;
    std::optional<Completer<Unit>> started_;
    int reevaluations_ = 0;
    bool disposed_ = false;
};

} // namespace tarlo
