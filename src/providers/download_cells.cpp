/*
 * Joins the download service to the rest of the graph. Callbacks feed it settings, network state,
 * the server client and the integrations, while its signals and the database's streams become
 * cells for the views. The constructor builds and connects everything, but the service is made
 * ready only by startService; re-evaluations and folder repairs asked for earlier are dropped.
 * After that, changes of client, network, settings or sync make the worker look at its queue
 * again, and playback that is starting puts a hold on the service. restartAfterSignOut starts a
 * stopped service anew, and dispose ends it once.
 */
#include "providers/download_cells.h"

#include "features/downloads/data/permanent_download_path_resolver.h"
#include "features/downloads/data/custom_download_folder_controller.h"
#include "features/downloads/domain/permanent_download_import.h"

#include "api/lrclib_client.h"
#include "api/subsonic_api_client.h"
#include "common/application_support.h"
#include "common/detached_task.h"
#include "common/network_usage_meter.h"
#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/song_identity_dao.h"
#include "features/downloads/data/auto_download_starred_dispatch_controller.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/data/downloads_screen_actions.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/local_track_matcher.h"
#include "features/player/data/lyrics_resolver.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/server_reachability_controller.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/cover_art_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/network_cells.h"
#include "providers/queue_cells.h"
#include "providers/settings_row_cell.h"
#include "providers/settings_value_cell.h"
#include "providers/watched_stream_cell.h"

#include <algorithm>

namespace tarlo {

namespace {

// A finished download's cover, loaded into the image cache the views read.
QCoro::Task<void> cacheCoverImage(AppGraph* graph, QUrl address, QString cacheKey)
{
    if (graph->isDisposed()) {
        co_return;
    }
    // Called for its effect on the cache; the path it answers is not needed.
    co_await graph->coverArt().coverArtCacheManager().getFile(address.toString(), cacheKey);
}

// Completes its completer however the coroutine holding it ends.
struct CompleteOnExit {
    // Copies of a completer share their state, so completing this one wakes whoever waits on the
    // copy kept in started_.
    Completer<Unit> done;
    ~CompleteOnExit() { done.complete(); }
};

// Outside copies that match a library song are replaced by it first, so
// that the aliases read afterwards name the songs the library holds.
QCoro::Task<QHash<QString, QString>> currentSongIds(AppGraph* graph, std::weak_ptr<void> live, QStringList songIds)
{
    // Taken before the wait, since the graph may be disposed by the time the aliases are read.
    TarloDatabase* database = &graph->database();
    // An expired token or a disposed graph skips the relinking alone; the aliases are still looked
    // up, so the caller gets its answer.
    if (!live.expired() && !graph->isDisposed()) {
        co_await graph->queue().relinkExternalCopies(songIds);
    }
    SongIdentityDao& identities = database->songIdentityDao();
    co_return co_await identities.lookupSongAliases(std::move(songIds));
}

// The service is checked when the task runs: one that was destroyed or disposed, or has no worker,
// turns this into nothing.
QCoro::Task<void> runReevaluation(QPointer<DownloadService> service)
{
    if (service && service->worker() && !service->isDisposed()) {
        co_await service->worker()->reevaluate();
    }
}

QCoro::Task<void> runFolderRepair(QPointer<DownloadService> service)
{
    // The same three checks as for a re-evaluation, because the folder settings can change at any
    // moment of the service's life.
    if (service && service->worker() && !service->isDisposed()) {
        co_await service->worker()->repairCustomFolder();
    }
}

} // namespace

// Turns an album's counts into what its tile shows. With 10 songs, 4 downloaded and an inFlight of
// 1, the progress is (4 + 1) / 10 = 0.5 and the album is not complete.
AlbumTileDownloadState albumTileDownloadStateOf(const AlbumDownloadSummary& summary)
{
    // Keeps the division below from a total of zero; such an album gets the default state and does
    // not count as complete.
    if (summary.total <= 0) {
        return {};
    }
    AlbumTileDownloadState state;
    // More downloads than songs, such as 11 of 10, also count as complete, and the clamp keeps the
    // progress at 1.0.
    state.isComplete = summary.downloaded >= summary.total;
    state.downloadedCount = summary.downloaded;
    state.totalCount = summary.total;
    state.isActive = summary.queued;
    state.progress = std::clamp((double(summary.downloaded) + summary.inFlight) / double(summary.total), 0.0, 1.0);
    return state;
}

bool playbackIsStarting(const PlaybackSnapshot& snapshot)
{
    // A radio station does not count as starting, even while it buffers, so it puts no hold on the
    // downloads.
    if (snapshot.radioStation) {
        return false;
    }
    // Buffering in the middle of a song counts as well as the first load.
    return snapshot.isLoading || snapshot.processingState == ProcessingState::loading
           || snapshot.processingState == ProcessingState::buffering;
}

DownloadCells::DownloadCells(AppGraph& graph)
    : graph_(graph)
    , tiles_(
          [this](const QString& albumId) {
              auto cell = std::make_unique<TileCell>(QStringLiteral("albumTileDownloadStateProvider"),
                                                     std::make_shared<const AlbumTileDownloadState>());
              TileCell* raw = cell.get();
              // Read when a tile is made, not when the family is. The constructor sets summaries_
              // further down, so no tile may be asked for before that.
              SummariesCell* summaries = summaries_;
              auto update = [raw, summaries, albumId] {
                  // Until the summaries arrive the tile keeps its default state. An album that has
                  // no entry later on keeps the state it had last.
                  if (!summaries->state().value) {
                      return;
                  }
                  const auto& map = *summaries->state().value;
                  const auto found = map.constFind(albumId);
                  if (found != map.constEnd()) {
                      // A new object on every recomputation with an entry.
                      raw->setValue(std::make_shared<const AlbumTileDownloadState>(found.value()));
                  }
              };
              QObject::connect(summaries, &StateCell::changed, raw, update);
              // Run once by hand: the summaries may be loaded already, and the signal would tell
              // only of the next change.
              update();
              return cell;
          },
          [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , songStates_(
          [this](const QString& songId) {
              auto cell = std::make_unique<SongStateCell>(QStringLiteral("songDownloadStateProvider"));
              SongStateCell* raw = cell.get();
              RollingCacheCells::SongTypesCell* types = &graph_.rollingCache().cachedSongTypes();
              // Like the summaries, queue_ is set later in the constructor, so song cells too can
              // be made only after it.
              QueueCell* queue = queue_;
              // Each input is reduced to this song's part first, so a change
              // elsewhere in the cache or the queue leaves the cell quiet.
              auto update = [raw, types, queue, songId] {
                  std::optional<CacheType> type;
                  if (const auto& map = types->state().value) {
                      if (const auto found = map->constFind(songId); found != map->constEnd()) {
                          type = found.value();
                      }
                  }
                  std::optional<SongQueueEntry> entry;
                  if (const auto& rows = queue->state().value) {
                      entry = activeQueueEntryFor(*rows, songId);
                  }
                  // Both inputs may be none, for a song that is neither cached nor queued; the
                  // state is then worked out from two empty values.
                  const SongDownloadState next = songDownloadStateOf(type, entry);
                  if (!(raw->value() == next)) {
                      raw->setValue(next);
                  }
              };
              QObject::connect(types, &StateCell::changed, raw, update);
              QObject::connect(queue, &StateCell::changed, raw, update);
              update();
              return cell;
          },
          [&graph](StateCell& cell) { graph.adoptMember(cell); })
{
    AppGraph* g = &graph_;
    TarloDatabase& database = graph_.database();

    wifiOnly_ = addSettingsValueCell(graph_, "wifiOnlyDownloadsProvider", true,
                                     [](const AppSettingsModel& m) { return m.wifiOnlyDownloads(); });
    customPath_ = addSettingsValueCell(graph_, "customDownloadFolderPathProvider", std::optional<QString>(),
                                       [](const AppSettingsModel& m) { return m.customDownloadFolderPath(); });
    customEnabled_ = addSettingsValueCell(graph_, "customDownloadFolderEnabledProvider", false,
                                          [](const AppSettingsModel& m) { return m.customDownloadFolderEnabled(); });
    autoStarred_ = addSettingsValueCell(graph_, "autoDownloadStarredOnWifiProvider", false,
                                        [](const AppSettingsModel& m) { return m.autoDownloadStarredOnWifi(); });
    // A missing settings row reads as not paused.
    paused_ = graph_.add(settingsRowCell<bool>(
        QStringLiteral("downloadsPausedProvider"), database,
        [](const std::optional<AppSettingsTableData>& row) { return row && row->downloadsPaused; }));
    maxConcurrent_ = graph_.add(settingsRowCell<qint64>(
        QStringLiteral("maxConcurrentDownloadsProvider"), database, [](const std::optional<AppSettingsTableData>& row) {
            // A missing row is passed on as none, so the number used in its place is decided by
            // clampConcurrency and not here.
            return qint64(DownloadService::clampConcurrency(row ? std::optional<qint64>(row->maxConcurrentDownloads)
                                                                : std::nullopt));
        }));
    quality_ = graph_.add(settingsRowCell<DownloadQualityPreference>(
        QStringLiteral("downloadQualityPreferenceProvider"), database,
        [](const std::optional<AppSettingsTableData>& row) {
            if (!row) {
                return DownloadQualityPreference{};
            }
            return DownloadQualityPreference::fromStored(row->downloadQualityMode, row->downloadMaxBitRate,
                                                         row->downloadFormat, row->downloadQualityPrompted);
        }));

    // ---- the service ----
    auto serviceCell = std::make_unique<StateCell>(QStringLiteral("downloadServiceProvider"));
    serviceCell_ = serviceCell.get();
    // The callbacks for the client, the network state, Deezer and the server identity test this
    // token first. Once it has expired they answer null, false or none and leave the graph alone.
    std::weak_ptr<void> live = serviceCell->liveToken();
    AppSettingsCell* settings = &graph_.appSettings();
    NetworkUsageMeter* meter = &graph_.networkUsageMeter();
    IntegrationCells* integrations = &graph_.integrations();
    DownloadServiceInputs inputs{
        .apiClient = [g, live]() -> std::shared_ptr<SubsonicApiClient> {
            return live.expired() ? nullptr : g->subsonicApi();
        },
        .networkAvailable =
            [g, live] {
                // While the network is reconciling it counts as not available. wire() has the
                // queue looked at again when that ends.
                return !live.expired() && g->networkType().value() != NetworkType::offline
                       && !g->networkReconciling().isReconciling();
            },
        // Every desktop connection counts as one that Wi-Fi-only downloads may use.
        .unmeteredNetwork = [] { return true; },
        .wifiOnlyDownloads = [settings] { return settings->hasModel() && settings->model().wifiOnlyDownloads(); },
        .customDownloadFolderEnabled = [this] { return customEnabled_->value(); },
        .customDownloadFolderPath = [this] { return customPath_->value(); },
        .useLrclib = [integrations] { return integrations->useLrclib().value(); },
        .lrclibClient = [integrations]() -> LrclibClient* {
            // Switching LRCLIB off takes the client away from the service from the next call on,
            // without a restart.
            return integrations->useLrclib().value() ? &integrations->lrclibClient() : nullptr;
        },
        .deezerClient = [integrations, live]() -> DeezerApiClient* {
            return live.expired() ? nullptr : &integrations->deezerApiClient();
        },
        .integrationPolicy = [integrations] { return integrations->policy().value(); },
        .serverHosts = [g] { return g->serverHosts().value(); },
        .lrclibRateLimitedUntil = [integrations] { return integrations->lrclibClient().rateLimitedUntil(); },
        .databaseFile = [this] { return databaseFile_; },
        .supportDirectory = [] { return applicationSupportDirectory(); },
        .serverIdentity = [g, live]() -> std::optional<QString> {
            if (live.expired()) {
                return std::nullopt;
            }
            const std::optional<ServerConfigModel>& model = g->serverConfigState().model();
            if (!model) {
                return std::nullopt;
            }
            // Hashed into the manifests in the download folder: no user info.
            return withoutUserInfo(model->url) + QLatin1Char('|') + model->username;
        },
        // Recorded without a network type: the meter reads the current one.
        .reportNetworkUsage =
            [meter](qint64 bytes, NetworkUsageCategory category, QString operation) {
                meter->record(category, bytes, std::nullopt,
                              operation.isEmpty() ? std::nullopt : std::optional<QString>(operation));
            },
        .relinkRemoteCopies = [g, live](QStringList songIds) { return currentSongIds(g, live, std::move(songIds)); },
        .trackMatcher = outsideTrackMatcher(),
        .resolveLyrics = prefetchSongLyrics,
        .artworkStore = &graph_.coverArt().permanentArtworkStore(),
        .cacheCoverImage = [g](QUrl address,
                               QString cacheKey) { return cacheCoverImage(g, std::move(address), std::move(cacheKey)); },
        .ownsProgressNotification = true,
    };
    service_ = std::make_unique<DownloadService>(database, std::move(inputs));
    // The two need each other: the worker is built on the finished service, and the service is
    // then told of its worker. Re-evaluation and folder repair do nothing for a service without
    // one.
    worker_ = std::make_unique<DownloadTransferWorker>(*service_);
    service_->setWorker(worker_.get());
    // dispose() awaits the stop; a graph only destroyed still starts it.
    serviceCell->onDispose([this] {
        // The flag is shared with dispose(), so the service is disposed once, whichever of the two
        // comes first.
        if (!disposed_) {
            disposed_ = true;
            launchDetached(service_->dispose(), QStringLiteral("Download service disposal"));
        }
    });
    graph_.add(std::move(serviceCell));
    // Comes after the service, its cell and the settings cells, because it uses all of them at
    // once, the service through followPlaybackHandler.
    wire();

    // ---- derived cells ----
    DownloadQueueDao& queueDao = database.downloadQueueDao();
    queue_ = graph_.add(watchedStreamCell<QList<DownloadQueueTableData>>(QStringLiteral("downloadQueueProvider"),
                                                                  queueDao.watchQueue(),
                                                                  [](const auto& rows) { return rows; }));
    CacheDao& cacheDao = database.cacheDao();
    permanentTracks_ = graph_.add(watchedStreamCell<QList<CachedTracksTableData>>(
        QStringLiteral("permanentCachedTracksProvider"), cacheDao.watchCachedTracksByType(CacheType::permanent),
        [](const auto& rows) { return rows; }));
    songIds_ = graph_.add(std::make_unique<SongIdsCell>(QStringLiteral("downloadedSongIdsProvider")));
    SongIdsCell* ids = songIds_;
    CachedTracksCell* tracks = permanentTracks_;
    QObject::connect(tracks, &StateCell::changed, ids, [ids, tracks] {
        // An error is passed on only when there are no tracks beside it; with tracks still present
        // the set is worked out from them.
        if (tracks->state().error && !tracks->state().value) {
            ids->fail(tracks->state().error);
            return;
        }
        if (!tracks->state().value) {
            return;
        }
        // A set, so several cached rows of one song give one id.
        QSet<QString> songs;
        for (const CachedTracksTableData& row : *tracks->state().value) {
            songs.insert(row.songId);
        }
        // A new value only when the set differs.
        if (!ids->state().value || *ids->state().value != songs) {
            ids->publish(std::move(songs));
        }
    });
    LibraryDao& library = database.libraryDao();
    contentIds_ = graph_.add(watchedStreamCell<DownloadedContentIds>(QStringLiteral("downloadedContentIdsProvider"),
                                                               library.watchDownloadedContentIds(),
                                                               [](const auto& ids) { return ids; }, true));
    summaries_ = graph_.add(watchedStreamCell<QHash<QString, AlbumTileDownloadState>>(
        QStringLiteral("albumDownloadSummariesProvider"), library.watchAlbumDownloadSummaries(),
        [](const QList<AlbumDownloadSummary>& list) {
            // One map keyed by album serves the tiles, which look up their own entry in it, so a
            // screen full of albums needs no query for each.
            QHash<QString, AlbumTileDownloadState> map;
            for (const AlbumDownloadSummary& summary : list) {
                map.insert(summary.albumId, albumTileDownloadStateOf(summary));
            }
            return map;
        }));

    folderProblem_ = graph_.add(std::make_unique<FolderProblemCell>(QStringLiteral("downloadFolderProblemProvider")));
    FolderProblemCell* problem = folderProblem_;
    // An empty value is published too, which lets the cell go back to having no problem.
    service_->subscribeFolderProblems(problem, [problem](std::optional<DownloadFolderProblem> value) {
        problem->publish(value);
    });
    folderNotice_ =
        graph_.add(std::make_unique<StreamCell<DownloadFolderProblem>>(QStringLiteral("downloadFolderNoticeProvider")));
    StreamCell<DownloadFolderProblem>* notice = folderNotice_;
    QObject::connect(service_.get(), &DownloadService::folderNotice, notice,
                     [notice](DownloadFolderProblem value) { notice->publish(value); });
    backfill_ = graph_.add(std::make_unique<BackfillCell>(QStringLiteral("downloadBackfillProgressProvider")));
    BackfillCell* backfill = backfill_;
    service_->subscribeBackfillProgress(backfill, [backfill](BackfillProgress value) { backfill->publish(value); });
}

DownloadCells::~DownloadCells() = default;

// Connects the changes after which waiting downloads may be able to go on. The service's cell is
// the context, so the connections end with it. Where only a certain change matters, the last value
// lives in a shared_ptr that the handler holds, since the signal does not say what changed.
void DownloadCells::wire()
{
    StateCell* cell = serviceCell_;
    auto again = [this] { reevaluate(); };
    QObject::connect(&graph_.integrations().useLrclib(), &StateCell::changed, cell, again);
    QObject::connect(wifiOnly_, &StateCell::changed, cell, again);
    // Kept only to compare addresses and not to reach the client, which may be gone by then. A
    // signal that leaves the same client in place is ignored.
    auto lastClient = std::make_shared<SubsonicApiClient*>(graph_.subsonicApi().get());
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, cell, [this, lastClient] {
        SubsonicApiClient* client = graph_.subsonicApi().get();
        if (client != *lastClient) {
            *lastClient = client;
            reevaluate();
        }
    });
    auto lastType = std::make_shared<NetworkType>(graph_.networkType().value());
    QObject::connect(&graph_.networkType(), &StateCell::changed, cell, [this, lastType] {
        const NetworkType type = graph_.networkType().value();
        // Going from one type to another counts in both directions; a signal without a change of
        // type does not.
        if (type != *lastType) {
            *lastType = type;
            reevaluate();
        }
    });
    // Called once now for a handler that is there already; the connection below covers those that
    // come or go later.
    followPlaybackHandler();
    QObject::connect(&graph_.audioHandlerState(), &StateCell::changed, cell, [this] { followPlaybackHandler(); });
    auto wasReconciling = std::make_shared<bool>(graph_.networkReconciling().isReconciling());
    QObject::connect(&graph_.networkReconciling(), &StateCell::changed, cell, [this, wasReconciling] {
        const bool now = graph_.networkReconciling().isReconciling();
        // Only the step from reconciling to not reconciling counts, because networkAvailable
        // answered false up to that point. The start of reconciling launches nothing.
        const bool ended = *wasReconciling && !now;
        *wasReconciling = now;
        if (ended) {
            reevaluate();
        }
    });
    // A sync back in the foreground and the end of a sync run each look again.
    LibrarySyncCells& sync = graph_.librarySync();
    ValueCell<bool>* foreground = &sync.foreground();
    auto wasForeground = std::make_shared<bool>(foreground->value());
    QObject::connect(foreground, &StateCell::changed, cell, [this, foreground, wasForeground] {
        const bool now = foreground->value();
        // False followed by true is a return to the foreground; true followed by true is not, and
        // leaving the foreground launches nothing.
        const bool returned = now && !*wasForeground;
        *wasForeground = now;
        if (returned) {
            reevaluate();
        }
    });
    const LibrarySyncController* controller = &sync.controller();
    auto wasRunning = std::make_shared<bool>(controller->state().status == LibrarySyncStatus::running);
    QObject::connect(&sync.controllerCell(), &StateCell::changed, cell, [this, controller, wasRunning] {
        const bool running = controller->state().status == LibrarySyncStatus::running;
        // Any status other than running counts as the end, so a run that failed has the queue
        // looked at again as well.
        const bool ended = *wasRunning && !running;
        *wasRunning = running;
        if (ended) {
            reevaluate();
        }
    });
    // A changed folder calls for a repair of the files by the worker, not just a look at the
    // queue.
    QObject::connect(customEnabled_, &StateCell::changed, cell, [this] { repairFolder(); });
    QObject::connect(customPath_, &StateCell::changed, cell, [this] { repairFolder(); });
}

void DownloadCells::startService()
{
    // launchStart sets started_, so a second call does nothing. Starting again after a sign-out
    // goes through restartAfterSignOut.
    if (disposed_ || started_) {
        return;
    }
    // The initialisation, once, without waiting for it.
    launchStart(QStringLiteral("Download service start"));
}

void DownloadCells::repairFolder()
{
    // Before the start the service has not been made ready, so a folder setting that arrives early
    // launches no repair.
    if (started_) {
        launchDetached(runFolderRepair(service_.get()), QStringLiteral("Custom download folder repair"));
    }
}

// Learns the database file and then makes the service ready. The completer is completed on every
// way out, an exception included, so those waiting in ready() are released by a failed start too.
QCoro::Task<void> DownloadCells::start(Completer<Unit> done)
{
    const CompleteOnExit signal{done};
    // Both are taken before the wait and tested after it. This object may be destroyed while the
    // database answers, and its members must not be touched then.
    QPointer<DownloadService> service = service_.get();
    std::weak_ptr<void> live = serviceCell_->liveToken();
    // The recovery compares stored paths with the database file: known first.
    QString file;
    try {
        file = co_await graph_.database().databaseFile();
    } catch (...) {
        // Failing to learn the file does not stop the start; the service is given an empty path
        // instead.
        file.clear();
    }
    if (live.expired() || !service) {
        co_return;
    }
    databaseFile_ = file;
    co_await service->ready();
}

ManualDownloadMatchingController& DownloadCells::manualMatching()
{
    // Made on the first call. The cell only enters the name in the graph, while the controller is
    // owned here.
    if (!manualMatching_) {
        graph_.add(std::make_unique<StateCell>(QStringLiteral("manualDownloadMatchingProvider")));
        manualMatching_ = std::make_unique<ManualDownloadMatchingController>();
    }
    return *manualMatching_;
}

CustomDownloadFolderController& DownloadCells::customFolderController()
{
    if (!folderController_) {
        // Goes through the accessor, which makes the matching controller if need be, so it does
        // not matter which of the two is asked for first.
        ManualDownloadMatchingController& matching = manualMatching();
        graph_.add(std::make_unique<StateCell>(QStringLiteral("customDownloadFolderControllerProvider")));
        folderController_ = std::make_unique<CustomDownloadFolderController>(*service_, matching);
    }
    return *folderController_;
}

void DownloadCells::restartAfterSignOut()
{
    if (disposed_) {
        return;
    }
    // The next session's likes are downloaded once again.
    if (const std::shared_ptr<AutoDownloadStarredCell> autoStarred = autoStarredDispatch_.lock()) {
        // Stands before the check of the service, so the reset happens even when no restart is
        // needed. If nobody holds the cell any more, there is no controller to reset.
        autoStarred->controller().resetForNextSession();
    }
    // A service that was never started waits for startService, and one that is still running must
    // not be started a second time. Only a stopped one goes on.
    if (!started_ || !service_ || !service_->isStopped()) {
        return;
    }
    launchStart(QStringLiteral("Download service restart"));
}

void DownloadCells::launchStart(const QString& what)
{
    const Completer<Unit> started;
    // Each start has its own completer: after a restart ready() waits for the new one, while
    // earlier waiters keep theirs. It is stored before the launch, because start runs at once up
    // to its first real wait and reevaluate() tests started_.
    started_ = started;
    launchDetached(start(started), what);
}

QString DownloadCells::applicationStorageRoot()
{
    // The resolver is told that the custom folder is off and has no path, so the answer rests on
    // the application's support directory alone.
    const PermanentDownloadPathResolver resolver([] { return false; }, [] { return std::optional<QString>(); },
                                                 [] { return applicationSupportDirectory(); });
    return resolver.applicationStorageRoot();
}

// Gives the roots under which permanent downloads may lie, leaving out one that cannot be had.
// Whether the custom folder is switched on is not asked; its path is enough.
PermanentDownloadRoots DownloadCells::permanentDownloadRoots(const AppSettingsModel& settings)
{
    PermanentDownloadRoots roots;
    try {
        roots.application = applicationStorageRoot();
    } catch (...) {
        // An application folder that cannot be made holds no downloads.
    }
    const std::optional<QString> custom = settings.customDownloadFolderPath();
    if (custom && !custom->trimmed().isEmpty() && !custom->startsWith(QLatin1String("content://"))) {
        roots.custom = custom->trimmed();
    }
    return roots;
}

QCoro::Task<void> DownloadCells::ready()
{
    if (started_) {
        // Copied, because a restart during the wait puts another completer into started_. Without
        // any start the call returns at once and does not wait for one.
        const Completer<Unit> started = *started_;
        co_await started.wait();
    }
}

void DownloadCells::followPlaybackHandler()
{
    const std::shared_ptr<TarloPlaybackHandler> handler = graph_.audioHandler();
    // For the same handler the connection already stands; a second one would deliver each snapshot
    // twice.
    if (handler == followedHandler_) {
        return;
    }
    // The former handler is cut off first, so that a late snapshot of its own cannot change the
    // hold set for the new one.
    QObject::disconnect(handlerSnapshot_);
    followedHandler_ = handler;
    if (!handler) {
        // Without a player nothing can be starting, so a hold left by the former handler is lifted
        // here.
        service_->holdForPlayback(false, std::nullopt);
        return;
    }
    handlerSnapshot_ = QObject::connect(handler.get(), &TarloPlaybackHandler::snapshotChanged, serviceCell_,
                                        [this](const PlaybackSnapshot& snapshot) { notePlaybackSnapshot(snapshot); });
    // The signal tells only of later snapshots, so the present one is taken by hand; otherwise a
    // song already loading would put no hold on the downloads.
    notePlaybackSnapshot(handler->playbackSnapshot());
}

void DownloadCells::notePlaybackSnapshot(const PlaybackSnapshot& snapshot)
{
    if (disposed_) {
        return;
    }
    // Passed on for each snapshot, so the hold ends with the first one that no longer counts as
    // starting.
    service_->holdForPlayback(playbackIsStarting(snapshot), snapshot.currentSongId);
}

void DownloadCells::reevaluate()
{
    // A service that has not started looks at its queue when it does.
    if (disposed_ || !started_) {
        return;
    }
    // Counts the launches that passed the check above, whether or not the task then finds a
    // service to work with.
    ++reevaluations_;
    launchDetached(runReevaluation(service_.get()), QStringLiteral("Download re-evaluation"));
}

std::shared_ptr<DownloadCells::RelatedSongsCell> DownloadCells::downloadRelatedSongs()
{
    // Held weakly, so the query is watched only while someone holds the cell. The first call after
    // the last holder let go makes a new one.
    if (auto existing = relatedSongs_.lock()) {
        return existing;
    }
    LibraryDao& library = graph_.database().libraryDao();
    auto made = watchedStreamCell<QHash<QString, SongsTableData>>(QStringLiteral("downloadRelatedSongsProvider"),
                                                            library.watchDownloadRelatedSongs(),
                                                            [](const auto& songs) { return songs; });
    // The graph adopts this cell but does not own it. The last holder destroys it, so the deleter
    // has to dispose it before deleting.
    std::shared_ptr<RelatedSongsCell> cell(made.release(), [](RelatedSongsCell* member) {
        member->dispose();
        delete member;
    });
    graph_.adoptMember(*cell);
    relatedSongs_ = cell;
    return cell;
}

AutoDownloadStarredCell::AutoDownloadStarredCell(std::unique_ptr<AutoDownloadStarredDispatchController> controller)
    : StateCell(QStringLiteral("autoDownloadStarredDispatchControllerProvider"))
    , controller_(std::move(controller))
{
}

AutoDownloadStarredCell::~AutoDownloadStarredCell() = default;

QCoro::Task<std::optional<DownloadQualityPreference>> DownloadCells::savedDownloadQuality()
{
    // The QPointer covers a quality cell that is destroyed while the caller is still waiting for
    // the value.
    return loadedValueOf(QPointer<StreamCell<DownloadQualityPreference>>(quality_));
}

std::shared_ptr<AutoDownloadStarredCell> DownloadCells::autoDownloadStarredDispatch()
{
    // Shared while someone holds it, so two holders get the same controller and a newly starred
    // song is not dispatched by two of them.
    if (auto existing = autoStarredDispatch_.lock()) {
        return existing;
    }
    AppGraph* g = &graph_;
    ValueCell<bool>* enabled = autoStarred_;
    AppSettingsCell* settings = &graph_.appSettings();
    AutoDownloadStarredDispatchController::Inputs in{
        .serverConfigured = [g] { return !g->isDisposed() && g->serverConfigState().model().has_value(); },
        .autoDownloadStarred = [enabled] { return enabled->value(); },
        .serverOnline =
            [g] { return !g->isDisposed() && g->serverReachability().state().status == ServerReachabilityStatus::online; },
        .networkType = [g] { return g->networkType().value(); },
        .cellularMaxBitRate = [settings]() -> std::optional<qint64> {
            // Settings that are not loaded yet give no limit, since there is no model to read.
            return settings->hasModel() ? settings->model().cellularMaxBitRate() : std::nullopt;
        },
        .cellularFormat = [settings]() -> std::optional<QString> {
            return settings->hasModel() ? settings->model().cellularFormat() : std::nullopt;
        },
        .downloadPreference = [this] { return savedDownloadQuality(); },
    };
    auto controller = std::make_unique<AutoDownloadStarredDispatchController>(graph_.database(), *worker_, std::move(in));
    AutoDownloadStarredDispatchController* raw = controller.get();
    // The cell takes over the controller. raw stays good for the connections below, because the
    // cell is their context and they end when it goes.
    std::shared_ptr<AutoDownloadStarredCell> cell(new AutoDownloadStarredCell(std::move(controller)),
                                                  [](AutoDownloadStarredCell* member) {
                                                      member->dispose();
                                                      delete member;
                                                  });
    auto changed = [raw] { raw->conditionsChanged(); };
    // Reachability, server configuration, network type and the two settings each make the
    // controller look at its conditions again. A change of the cellular limits alone does not;
    // those are read through the inputs.
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, cell.get(), changed);
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, cell.get(), changed);
    QObject::connect(&graph_.networkType(), &StateCell::changed, cell.get(), changed);
    QObject::connect(wifiOnly_, &StateCell::changed, cell.get(), changed);
    QObject::connect(autoStarred_, &StateCell::changed, cell.get(), changed);
    graph_.adoptMember(*cell);
    autoStarredDispatch_ = cell;
    return cell;
}

std::shared_ptr<AsyncCell<DownloadMetadataGaps>> DownloadCells::downloadMetadataGaps()
{
    if (auto existing = metadataGaps_.lock()) {
        return existing;
    }
    // The loader gets plain pointers and does not hold this, so the database and the artwork store
    // must outlive a load that is under way.
    TarloDatabase* database = &graph_.database();
    PermanentArtworkStore* artwork = &graph_.coverArt().permanentArtworkStore();
    auto* made = new AsyncCell<DownloadMetadataGaps>(QStringLiteral("downloadMetadataGapsProvider"),
                                                      [database, artwork] {
                                                          return loadDownloadMetadataGaps(CacheDao(*database), *artwork);
                                                      });
    std::shared_ptr<AsyncCell<DownloadMetadataGaps>> cell(made, [](AsyncCell<DownloadMetadataGaps>* member) {
        member->dispose();
        delete member;
    });
    graph_.adoptMember(*cell);
    metadataGaps_ = cell;
    // Started last, when metadataGaps_ is already set, so that a call coming in during the load
    // finds this cell and does not begin a second one.
    cell->start();
    return cell;
}

QCoro::Task<void> DownloadCells::dispose()
{
    // Playback is let go of first, so that no snapshot puts a hold on a service that is being
    // stopped.
    QObject::disconnect(handlerSnapshot_);
    followedHandler_.reset();
    // A second call returns at once and does not wait for a disposal that the first one, or the
    // service's cell, has begun.
    if (disposed_) {
        co_return;
    }
    // Set before the wait, so that the disposal of the service's cell in the meantime does not
    // dispose the service again.
    disposed_ = true;
    co_await service_->dispose();
}

// Disposes the cells that the graph does not own. The three held weakly are reached only while
// someone still holds them; their deleters dispose them again later, so a second dispose must do
// no harm.
void DownloadCells::disposeFamilies()
{
    tiles_.disposeAll();
    songStates_.disposeAll();
    if (auto related = relatedSongs_.lock()) {
        related->dispose();
    }
    if (auto gaps = metadataGaps_.lock()) {
        gaps->dispose();
    }
    if (auto dispatch = autoStarredDispatch_.lock()) {
        dispatch->dispose();
    }
}

DownloadCells::StatsCell& DownloadCells::permanentCacheStats()
{
    // The statistics belong to the rolling cache's cells and are only passed on, so nothing is
    // disposed for them here.
    return graph_.rollingCache().permanentStats();
}

} // namespace tarlo
