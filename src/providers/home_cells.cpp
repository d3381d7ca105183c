/*
 * Makes the home page's cells on first request, hands them to the graph, and starts them again
 * when an input such as the network, the client, the policy or a finished library sync changes.
 * The ListenBrainz feed and the trending chart run as detached coroutines numbered by build_ and
 * trendingRun_, so an overtaken run finds its number stale and publishes nothing. A sync that ends
 * well reaches them through two bridge cells, one event loop turn late. Much of this work holds a
 * plain `this`, so dispose() must finish before destruction: it cancels the runs and waits until
 * running_ is 0.
 */
#include "providers/home_cells.h"
#include "common/state_cell_wait.h"

#include "api/listenbrainz_api_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "features/home/data/listenbrainz_discover_feed.h"
#include "features/home/data/listenbrainz_playlist_rematch.h"
#include "features/home/data/home_random_showcase.h"
#include "features/home/data/home_new_releases.h"
#include "features/home/data/home_trending.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/library/data/artist_top_track_resolver.h"
#include "providers/library_cells.h"
#include <qcoro/qcorosignal.h>
#include "features/home/data/cover_colour_sampler.h"
#include "features/home/data/cover_colour_store.h"
#include "features/home/data/cover_colour_worker.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "common/application_support.h"
#include "providers/cover_art_cells.h"
#include "features/home/domain/home_album_lists.h"
#include "features/home/domain/home_section_ids.h"
#include "providers/preference_cells.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"
#include "providers/watched_stream_cell.h"

#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {
constexpr char kTrendingMatchesNamespace[] = "trending.matches";
} // namespace

namespace {

// One turn of the event loop, through the launcher so a failure is logged.
QCoro::Task<void> nextTurn()
{
    // A zero delay still goes back to the event loop, so the caller resumes after the signal
    // handler that launched it has returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// No client gives an empty list and not an error, so a signed-out cell settles normally. The
// parameters are values because the coroutine outlives the call: the shared pointer keeps this
// client alive until its answer is in, even when a sign-in has put another in its place.
QCoro::Task<QList<Album>> fetchAlbumList(std::shared_ptr<SubsonicApiClient> client, QString type,
                                         CancellationToken cancel)
{
    if (!client) {
        co_return QList<Album>();
    }
    SubsonicCallOptions options;
    options.cancelToken = cancel;
    co_return co_await client->getAlbumList2(type, kHomeAlbumListSize, 0, options);
}

QCoro::Task<QList<AlbumsTableData>> pickDownloadedRandomAlbums(LibraryDao* library,
                                                               std::optional<QSet<QString>> albumIds)
{
    const QList<AlbumsTableData> albums = co_await library->getCatalogAlbums();
    // Seeded anew on each call, so a restart of the cell deals a new order and does not replay the
    // last one.
    std::mt19937 random(QRandomGenerator::global()->generate());
    co_return shuffledDownloaded(albums, albumIds, kHomeAlbumListSize, random);
}

// Each start of a server list cancels the request of the one before, and
// the cell's disposal cancels the last.
struct RequestHolder {
    std::optional<CancellationToken> current;
    // Cancels the request before it and hands out a fresh token. This relies on copies of a token
    // sharing one state: the request holds its own copy, and cancelling `current` has to reach it.
    CancellationToken next()
    {
        if (current) {
            current->cancel(QStringLiteral("Home album list recomputed"));
        }
        current = CancellationToken();
        return *current;
    }
    void cancel()
    {
        if (current) {
            current->cancel(QStringLiteral("Home album list disposed"));
        }
    }
};

// True when the delay ran its course. The answer is read from the token after the wait, so a
// cancel at any point during the delay gives false.
QCoro::Task<bool> catalogueWait(std::shared_ptr<ReachabilityTimerSource> timers, std::chrono::milliseconds delay,
                                CancellationToken cancel)
{
    QCoro::Task<void> waiting = waitOrCancel(std::move(timers), delay, cancel);
    co_await std::move(waiting);
    co_return !cancel.isCancelled();
}

// Completes `done` with whether the gate opened. Whoever waits in waitForCatalogueIdle() shares
// this one completer, so the gate runs once for all of them.
QCoro::Task<void> runCatalogueGate(HomeCells* home, Completer<bool> done, CancellationToken alive,
                                   std::chrono::milliseconds startupDelay)
{
    std::function<bool()> running = [home] { return home->catalogueSyncRunning(); };
    // The aliasing constructor with an empty owner: the pointer leads to the home's timer source
    // but owns nothing, so dropping the copies held by the lambda does not delete it. The source
    // must outlive the gate for that reason.
    std::shared_ptr<ReachabilityTimerSource> timers(std::shared_ptr<void>(), &home->timers());
    CatalogueDelay delay = [timers](std::chrono::milliseconds d, CancellationToken token) {
        return catalogueWait(timers, d, token);
    };
    QCoro::Task<bool> gate = waitUntilIdleForCatalogue(std::move(running), std::move(delay), startupDelay, alive);
    const bool open = co_await std::move(gate);
    done.complete(open);
}

// A disposed graph, a policy that forbids the feature and a missing account scope each give an
// empty list, not a failure. Policy and scope are tested once, at the start, which is why
// newReleases() starts the cell again when either changes.
QCoro::Task<QList<HomeNewRelease>> computeNewReleases(HomeCells* home, AppGraph* graph, LibraryDao* library,
                                                      CancellationToken cancel)
{
    if (graph->isDisposed()) {
        co_return {};
    }
    IntegrationCells& integrations = graph->integrations();
    if (!integrations.policy().value().allows(IntegrationFeature::deezerNewReleases)
        || !integrations.accountScope().value()) {
        co_return {};
    }
    HomeNewReleasesContext context;
    context.library = library;
    context.resolver = &integrations.deezerArtistResolver();
    context.catalog = &integrations.deezerCatalog();
    context.recorder = &integrations.callRecorder();
    context.waitIdle = [home] { return home->waitForCatalogueIdle(); };
    context.cancel = cancel;
    QCoro::Task<QList<HomeNewRelease>> loading = loadHomeNewReleases(std::move(context));
    co_return co_await std::move(loading);
}

} // namespace

HomeCells::HomeCells(AppGraph& graph, Inputs inputs)
    : graph_(graph)
    , inputs_(std::move(inputs))
{
    // An absent timer source falls back to the system one. From here on timers() can be used
    // without a null test.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    // Set before the end of the constructor, where the first build starts: its context is filled
    // from library_ and cache_.
    library_ = &graph_.database().libraryDao();
    cache_ = &graph_.database().cacheDao();

    // The bridge: a library sync that ends well makes the feed match the
    // weekly cache again.
    auto bridge = std::make_unique<StateCell>(QStringLiteral("listenBrainzLibrarySyncRefreshBridgeProvider"));
    LibrarySyncController& controller = graph_.librarySync().controller();
    // Noted before the connection is made, so a sync that ended before this object existed does
    // not count as news: a later signal with the same status finds previous == status and is
    // ignored.
    lastSyncStatus_ = controller.state().status;
    // The bridge cell is the context object, so the connection ends with it. Its live token also
    // tells the delayed tasks in librarySyncChanged() whether they may still touch this object.
    QObject::connect(&controller, &LibrarySyncController::stateChanged, bridge.get(),
                     [this] { librarySyncChanged(); });
    bridge_ = graph_.add(std::move(bridge));

    auto stream = std::make_unique<DiscoverStreamCell>(QStringLiteral("listenBrainzDiscoverStreamProvider"));
    // Disposing the feed cell marks the whole object as disposed. Raising build_ turns isCurrent()
    // false for a build still under way, so it cannot publish into the disposed cell.
    stream->onDispose([this] {
        disposed_ = true;
        ++build_;
        if (buildCancel_) {
            buildCancel_->cancel(QStringLiteral("ListenBrainz discover disposed"));
        }
    });
    stream_ = graph_.add(std::move(stream));

    // The watched inputs: only a change of what the feed reads starts it
    // again.
    auto follow = [this](StateCell& cell) {
        // Goes through rebuildIfChanged() and not rebuild(), because these cells change for many
        // reasons. A settings change that leaves the token flag and the user name alone gives an
        // equal key and starts nothing.
        QObject::connect(&cell, &StateCell::changed, stream_, [this] { rebuildIfChanged(); });
    };
    follow(graph_.integrations().listenBrainzDiscoverRefreshEpoch());
    follow(graph_.integrations().policy());
    follow(graph_.networkType());
    follow(graph_.appSettings());
    rebuildIfChanged();
}

HomeCells::~HomeCells() = default;

HomeCells::WatchKey HomeCells::watchKey() const
{
    // The defaults until the settings are read.
    const AppSettingsModel model = graph_.appSettings().model();
    // The epoch is part of the key so that a refresh can force a build: raising it by one makes
    // the key differ although the account, the network and the policy are the same.
    return {graph_.integrations().listenBrainzDiscoverRefreshEpoch().value(), model.listenBrainzTokenValid(),
            model.listenBrainzUserName(), int(graph_.networkType().value()),
            graph_.integrations().policy().value().allows(IntegrationFeature::listenBrainzWeeklyPlaylists)};
}

void HomeCells::rebuildIfChanged()
{
    if (disposed_) {
        return;
    }
    const WatchKey key = watchKey();
    if (lastKey_ == key) {
        return;
    }
    // Stored before the build starts, so a change signal arriving during the start compares with
    // the new key and stops at the test above.
    lastKey_ = key;
    rebuild();
}

// Replaces the running build. The token ends its waits and requests, while the number catches a
// build that is already past them.
void HomeCells::rebuild()
{
    if (buildCancel_) {
        buildCancel_->cancel(QStringLiteral("ListenBrainz discover rebuilt"));
    }
    CancellationToken cancel;
    buildCancel_ = cancel;
    // If build 4 is running, build_ becomes 5 here. Build 4 then finds 5 != 4 in isCurrent() and
    // drops its rows, even when they arrive after those of build 5.
    const quint64 build = ++build_;
    launchDetached(runBuild(build, cancel), QStringLiteral("ListenBrainz discover"));
}

// Copies status and stage and leaves the other fields at their defaults. With a disposed graph or
// no sync controller the whole state is the default one, so the feed can ask at any point of its
// startup wait.
LibrarySyncState HomeCells::listenBrainzDiscoverStartupSyncState() const
{
    LibrarySyncState selected;
    if (graph_.isDisposed() || !graph_.librarySync().hasController()) {
        return selected;
    }
    const LibrarySyncState& state = graph_.librarySync().controller().state();
    selected.status = state.status;
    selected.stage = state.stage;
    return selected;
}

// Starts no build itself. The new value comes back through the epoch cell's changed signal to
// rebuildIfChanged().
void HomeCells::bumpEpoch()
{
    ValueCell<int>& epoch = graph_.integrations().listenBrainzDiscoverRefreshEpoch();
    epoch.setValue(epoch.value() + 1);
}

// The flags are cleared before the epoch is raised: the change signal can start a build before
// bumpEpoch() returns, and that build works on state_ through the pointer in its context.
void HomeCells::refreshListenBrainzDiscover()
{
    state_.rematchPending = false;
    state_.lastResolved.reset();
    bumpEpoch();
}

// Unlike a plain refresh this leaves a pending rematch standing, and it raises skipIdleDelay for
// the build that the new epoch starts.
void HomeCells::refreshListenBrainzDiscoverAfterTokenValidation()
{
    state_.skipIdleDelay = true;
    state_.lastResolved.reset();
    bumpEpoch();
}

// Acts on a change into an end that went well. From running to succeeded it goes on; a second
// signal with succeeded is ignored. A step from partial to succeeded counts too, because the two
// differ.
void HomeCells::librarySyncChanged()
{
    if (disposed_ || bridge_->isDisposed()) {
        return;
    }
    const LibrarySyncStatus status = graph_.librarySync().controller().state().status;
    const std::optional<LibrarySyncStatus> previous = lastSyncStatus_;
    // Recorded before the early return, so that a `running` in between is remembered. Without it
    // two successful syncs in a row would look like one unchanged status.
    lastSyncStatus_ = status;
    const bool endedWell = status == LibrarySyncStatus::succeeded || status == LibrarySyncStatus::partial;
    if (!endedWell || previous == status) {
        return;
    }
    // The random picks are made again right after this task.
    auto repick = [](HomeCells* cells, std::weak_ptr<void> alive) -> QCoro::Task<void> {
        // The lambda captures nothing and gets its values as parameters: a coroutine keeps its
        // parameters in its own frame, while captures would go with the closure when this function
        // returns.
        co_await nextTurn();
        // The token is tested first. Once it has expired `cells` may point to a destroyed object,
        // and the second test must not be reached.
        if (alive.expired() || cells->disposed_) {
            co_return;
        }
        // Restarts lists that already exist. One that nobody has asked for stays unmade and loads
        // on its first request.
        if (cells->randomAlbumList_ && !cells->randomAlbumList_->isDisposed()) {
            cells->randomAlbumList_->start();
        }
        if (cells->downloadedRandomAlbums_ && !cells->downloadedRandomAlbums_->isDisposed()) {
            cells->downloadedRandomAlbums_->start();
        }
    };
    // Launched ahead of the ListenBrainz test below, so the random picks are renewed for users
    // without a valid token as well.
    launchDetached(repick(this, bridge_->liveToken()), QStringLiteral("Home album lists after library sync"));
    AppSettingsCell& settings = graph_.appSettings();
    if (!settings.hasModel() || !settings.model().listenBrainzTokenValid()) {
        return;
    }
    // Read now and not in the task, to have something to compare with. With epoch 7 here and a
    // pull raising it to 8 before the next turn, the task finds 8 != 7 and leaves.
    const int epoch = graph_.integrations().listenBrainzDiscoverRefreshEpoch().value();
    const std::weak_ptr<void> live = bridge_->liveToken();
    auto follow = [](HomeCells* cells, std::weak_ptr<void> alive, int seen) -> QCoro::Task<void> {
        co_await nextTurn();
        // A refresh that came first is not followed by a second one.
        if (alive.expired() || cells->disposed_
            || cells->graph_.integrations().listenBrainzDiscoverRefreshEpoch().value() != seen) {
            co_return;
        }
        // Travels to the next build inside state_. refreshListenBrainzDiscover() cannot be used
        // here, since it would clear this flag before raising the epoch.
        cells->state_.rematchPending = true;
        cells->bumpEpoch();
    };
    launchDetached(follow(this, live, epoch), QStringLiteral("ListenBrainz library sync bridge"));
}

// Fills what the feed and the playlist rematch have in common; runBuild() adds isCurrent itself.
// `cancel` is empty for the rematch, whose work belongs to no build. The context holds plain
// pointers into this object and the graph, so it must not outlive either.
ListenBrainzDiscoverContext HomeCells::discoverContext(std::optional<CancellationToken> cancel)
{
    ListenBrainzDiscoverContext context;
    context.state = &state_;
    context.listenBrainz = &graph_.integrations().listenBrainzApiClient();
    context.subsonic = graph_.subsonicApi();
    context.library = library_;
    context.cache = cache_;
    AppGraph* g = &graph_;
    // A callback and not a number, so each call reads the generation of that moment. After the
    // graph is disposed the answer is 0 and the queue is not touched.
    context.identityGeneration = [g]() -> qint64 {
        return g->isDisposed() ? 0 : g->queue().songIdentityGeneration().value();
    };
    context.now = [g] { return g->now(); };
    context.cancel = std::move(cancel);
    return context;
}

ListenBrainzPlaylistRematchController& HomeCells::listenBrainzPlaylistRematch()
{
    if (rematch_) {
        return *rematch_;
    }
    AppSettingsCell* settings = &graph_.appSettings();
    SecureExternalScrobbleCredentialStore* credentials = &graph_.integrations().externalScrobbleCredentials();
    ListenBrainzPlaylistRematchController::Inputs inputs{
        .context = [this] { return discoverContext(std::nullopt); },
        .userName = [settings] { return settings->model().listenBrainzUserName(); },
        .readToken = [credentials] { return credentials->readListenBrainzToken(); },
        .invalidateFeed =
            [this] {
                // Goes straight to rebuild(), past the key comparison: a rematch changes none of
                // the watched inputs, so rebuildIfChanged() would see an equal key and do nothing.
                if (!disposed_) {
                    rebuild();
                }
            },
    };
    rematch_ = std::make_unique<ListenBrainzPlaylistRematchController>(std::move(inputs));
    auto cell = std::make_unique<StateCell>(QStringLiteral("listenBrainzPlaylistRematchControllerProvider"));
    ListenBrainzPlaylistRematchController* controller = rematch_.get();
    QObject::connect(controller, &ListenBrainzPlaylistRematchController::changed, cell.get(), &StateCell::changed);
    // The cell belongs to the graph, the controller to this object. The handler reaches the
    // controller through a plain pointer, so the cell has to be disposed while rematch_ is still
    // held.
    cell->onDispose([controller] { controller->dispose(); });
    graph_.add(std::move(cell));
    return *rematch_;
}

// Runs one numbered build of the feed from start to end. Rows and failure reach the cell just
// while this build is the current one, and the count in running_ lets dispose() wait for it.
QCoro::Task<void> HomeCells::runBuild(quint64 build, CancellationToken cancel)
{
    ++running_;
    // Counts the run out on each way of leaving, an exception included. idle_ is empty until
    // dispose() waits, so in normal use reaching 0 completes nothing. With two runs open during
    // disposal, the first takes the count from 2 to 1 and the second completes idle_.
    struct Leave {
        HomeCells* cells;
        ~Leave()
        {
            if (--cells->running_ == 0 && cells->idle_) {
                cells->idle_->complete();
            }
        }
    } leave{this};

    AppGraph& graph = graph_;
    IntegrationCells& integrations = graph.integrations();
    const AppSettingsModel model = graph.appSettings().model();
    ListenBrainzDiscoverContext context = discoverContext(cancel);
    // Three tests for three ways of becoming stale: the token was cancelled, the object was
    // disposed, or a later build took over.
    context.isCurrent = [this, build, cancel] { return !cancel.isCancelled() && !disposed_ && build_ == build; };
    ValueCell<IntegrationPolicy>* policy = &integrations.policy();
    SecureExternalScrobbleCredentialStore* credentials = &integrations.externalScrobbleCredentials();
    TarloDatabase* database = &graph.database();
    std::shared_ptr<ReachabilityTimerSource> timers = inputs_.timers;
    // Mixes fixed and live inputs. Epoch, token flag, user name and offline state are copied once,
    // since a change of them starts another build. Policy, sync state and the stored token are
    // callbacks, because they may change while this build waits.
    ListenBrainzDiscoverFeedInputs inputs{
        .context = context,
        .featureAllowed = [policy] { return policy->value().allows(IntegrationFeature::listenBrainzWeeklyPlaylists); },
        .epoch = integrations.listenBrainzDiscoverRefreshEpoch().value(),
        .tokenValid = model.listenBrainzTokenValid(),
        .userName = model.listenBrainzUserName(),
        .offline = graph.networkType().value() == NetworkType::offline,
        .idleDelay = inputs_.discoverIdleDelay,
        .readToken = [credentials] { return credentials->readListenBrainzToken(); },
        .updateListenBrainz = [database](bool tokenValid, std::optional<bool> enabled, std::optional<QString> userName,
                                         bool clearUserName) -> QCoro::Task<void> {
            AppSettingsDao& settings = database->appSettingsDao();
            co_await settings.updateListenBrainz(tokenValid, enabled, std::move(userName), clearUserName);
        },
        .syncState = [this] { return listenBrainzDiscoverStartupSyncState(); },
        .wait = [timers, cancel](std::chrono::milliseconds delay) { return waitOrCancel(timers, delay, cancel); },
    };

    DiscoverStreamCell* cell = stream_;
    // Copied out before `inputs` is moved into the feed. Both publish() and the failure test after
    // the run still need it.
    auto isCurrent = inputs.context.isCurrent;
    ListenBrainzDiscoverEmit publish = [cell, isCurrent](ListenBrainzDiscoverPlaylists playlists) {
        if (isCurrent()) {
            cell->publish(std::move(playlists));
        }
    };
    std::exception_ptr failure;
    try {
        co_await runListenBrainzDiscoverFeed(std::move(inputs), publish);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of a cancelled or overtaken build is dropped without a log line, so it cannot
    // replace what the newer build shows.
    if (failure && isCurrent()) {
        AppLogger::debug(QStringLiteral("ListenBrainz discover failed: %1").arg(errorText(failure)));
        cell->fail(failure);
    }
}

// Returns the cell in `slot`, or makes it, stores it there and starts it. The public list methods
// differ in the slot, the cell name and the server's list type they pass.
HomeCells::ServerAlbumsCell& HomeCells::serverAlbums(ServerAlbumsCell*& slot, const char* name, const char* type)
{
    if (slot) {
        return *slot;
    }
    // Shared by the compute function and the dispose handler: starting again cancels the request
    // before it, and disposal cancels the last.
    auto requests = std::make_shared<RequestHolder>();
    AppGraph* g = &graph_;
    const QString listType = QString::fromLatin1(type);
    auto compute = [g, requests, listType]() {
        // The client is looked up at each start and not captured once, so the restart after a
        // sign-in asks the new server. next() runs here too, which cancels the older request
        // before the new one goes out.
        return fetchAlbumList(g->isDisposed() ? nullptr : g->subsonicApi(), listType, requests->next());
    };
    auto cell = std::make_unique<ServerAlbumsCell>(QString::fromLatin1(name), compute);
    ServerAlbumsCell* raw = cell.get();
    raw->onDispose([requests] { requests->cancel(); });
    // A new client (sign-in, another server, sign-out) asks again.
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, raw, [raw] { raw->start(); });
    slot = graph_.add(std::move(cell));
    // The slot is filled before the start, so a handler that asks for this list while it starts
    // gets the same cell and not a second one.
    slot->start();
    return *slot;
}

HomeCells::ServerAlbumsCell& HomeCells::randomAlbums()
{
    return serverAlbums(randomAlbums_, "homeRandomAlbumsProvider", "random");
}

HomeCells::ServerAlbumsCell& HomeCells::frequentAlbums()
{
    return serverAlbums(frequentAlbums_, "homeFrequentAlbumsProvider", "frequent");
}

HomeCells::ServerAlbumsCell& HomeCells::recentlyAdded()
{
    return serverAlbums(recentlyAdded_, "homeRecentlyAddedProvider", "newest");
}

// Same list type as randomAlbums(), but with a slot and a request of its own, so the two draws are
// independent. A library sync that ends well restarts this one and leaves randomAlbums() as it is.
HomeCells::ServerAlbumsCell& HomeCells::randomAlbumList()
{
    return serverAlbums(randomAlbumList_, "homeRandomAlbumListProvider", "random");
}

// The ids of downloaded albums or songs. No value means "not known" (still loading, or failed),
// which differs from an empty set, where nothing is downloaded. An error wins over an older value
// beside it.
std::optional<QSet<QString>> HomeCells::downloadedIds(bool byAlbum)
{
    DownloadCells& downloads = graph_.downloads();
    if (byAlbum) {
        const auto& state = downloads.downloadedContentIds().state();
        return state.value && !state.error ? std::optional(state.value->albumIds) : std::nullopt;
    }
    const auto& state = downloads.downloadedSongIds().state();
    return state.value && !state.error ? std::optional(*state.value) : std::nullopt;
}

HomeCells::DownloadedAlbumsCell& HomeCells::downloadedRandomAlbums()
{
    if (downloadedRandomAlbums_) {
        return *downloadedRandomAlbums_;
    }
    LibraryDao* library = library_;
    // downloadedIds() is called when the cell starts, not when it is made, so the start caused by
    // a changed id set works with the new ids.
    auto compute = [this, library]() { return pickDownloadedRandomAlbums(library, downloadedIds(true)); };
    auto cell = std::make_unique<DownloadedAlbumsCell>(QStringLiteral("homeDownloadedRandomAlbumsProvider"), compute);
    DownloadedAlbumsCell* raw = cell.get();
    QObject::connect(&graph_.downloads().downloadedContentIds(), &StateCell::changed, raw, [raw] { raw->start(); });
    downloadedRandomAlbums_ = graph_.add(std::move(cell));
    downloadedRandomAlbums_->start();
    return *downloadedRandomAlbums_;
}

// Joins two sources into one cell: the rows of a live query and the set of downloaded ids.
// Whichever changes, the latest rows are filtered again with the latest ids.
template <typename Row>
StreamCell<QList<Row>>& HomeCells::downloadedRows(StreamCell<QList<Row>>*& slot, const char* name,
                                                  std::unique_ptr<Watch<QList<Row>>> watch, int limit, bool byAlbum)
{
    if (slot) {
        return *slot;
    }
    auto cell = std::make_unique<StreamCell<QList<Row>>>(QString::fromLatin1(name));
    StreamCell<QList<Row>>* raw = cell.get();
    // Ownership moves to a shared pointer that the dispose handler holds. The connections below
    // use the plain pointer: capturing the owner in a connection on the watch itself would form a
    // cycle and keep it alive.
    std::shared_ptr<Watch<QList<Row>>> held(watch.release());
    Watch<QList<Row>>* source = held.get();
    // The plain query without a limit, cut to the downloaded rows; a new id
    // set maps the last rows again.
    auto publish = [this, raw, source, limit, byAlbum] {
        // Before the first result there is nothing to filter, so an id set that arrives earlier
        // publishes nothing and the cell is not given a false empty list.
        if (source->value()) {
            // The limit comes after the filter. With limit 2, rows A, B, C, D and downloads B and
            // D, this gives B and D; a query limited to 2 would have returned A and B and left
            // just B.
            raw->publish(firstDownloaded(*source->value(), downloadedIds(byAlbum), limit));
        }
    };
    QObject::connect(source, &WatchQuery::updated, raw, publish);
    QObject::connect(source, &WatchQuery::failed, raw, [raw, source] {
        raw->fail(std::make_exception_ptr(DatabaseException(source->errorText())));
    });
    DownloadCells& downloads = graph_.downloads();
    // Must be the same cell that downloadedIds(byAlbum) reads. With the other one, a finished
    // download could leave these rows as they were.
    StateCell& ids = byAlbum ? static_cast<StateCell&>(downloads.downloadedContentIds())
                             : static_cast<StateCell&>(downloads.downloadedSongIds());
    QObject::connect(&ids, &StateCell::changed, raw, publish);
    // Ends the live query when the cell is disposed, without waiting for the cell object itself to
    // be destroyed.
    raw->onDispose([held]() mutable { held.reset(); });
    slot = graph_.add(std::move(cell));
    return *slot;
}

HomeCells::SongRowsCell& HomeCells::recentlyPlayed()
{
    if (!recentlyPlayed_) {
        HistoryDao& history = graph_.database().historyDao();
        recentlyPlayed_ = graph_.add(watchedStreamCell<QList<SongsTableData>>(
            QStringLiteral("homeRecentlyPlayedProvider"), history.watchRecentlyPlayedSongs(kHomeAlbumListSize),
            [](const QList<SongsTableData>& rows) { return rows; }));
    }
    return *recentlyPlayed_;
}

HomeCells::SongRowsCell& HomeCells::mostPlayedSongs()
{
    if (!mostPlayed_) {
        mostPlayed_ = graph_.add(watchedStreamCell<QList<SongsTableData>>(
            QStringLiteral("homeMostPlayedSongsProvider"), library_->watchMostPlayedSongs(kHomeSongListSize),
            [](const QList<SongsTableData>& rows) { return rows; }));
    }
    return *mostPlayed_;
}

HomeCells::SongRowsCell& HomeCells::downloadedMostPlayedSongs()
{
    // Tested here although downloadedRows() tests the slot too: the watch is an argument and would
    // be made on each call before that function could see the filled slot. The other downloaded
    // row lists do the same.
    if (downloadedMostPlayed_) {
        return *downloadedMostPlayed_;
    }
    return downloadedRows(downloadedMostPlayed_, "homeDownloadedMostPlayedSongsProvider",
                          library_->watchMostPlayedSongs(), kHomeSongListSize, false);
}

HomeCells::SongRowsCell& HomeCells::likedSongs()
{
    if (!liked_) {
        // This query takes no limit, so the rows are cut while being mapped. mid(0, n) returns a
        // shorter list whole.
        liked_ = graph_.add(watchedStreamCell<QList<SongsTableData>>(
            QStringLiteral("homeLikedSongsProvider"), library_->watchHomeLikedSongs(),
            [](const QList<SongsTableData>& rows) { return rows.mid(0, kHomeSongListSize); }));
    }
    return *liked_;
}

HomeCells::SongRowsCell& HomeCells::downloadedLikedSongs()
{
    if (downloadedLiked_) {
        return *downloadedLiked_;
    }
    return downloadedRows(downloadedLiked_, "homeDownloadedLikedSongsProvider", library_->watchStarredSongs(),
                          kHomeSongListSize, false);
}

HomeCells::AlbumRowsCell& HomeCells::recentlyPlayedAlbums()
{
    if (!recentlyPlayedAlbums_) {
        HistoryDao& history = graph_.database().historyDao();
        recentlyPlayedAlbums_ = graph_.add(watchedStreamCell<QList<AlbumsTableData>>(
            QStringLiteral("homeRecentlyPlayedAlbumsProvider"), history.watchRecentlyPlayedAlbums(kHomeAlbumListSize),
            [](const QList<AlbumsTableData>& rows) { return rows; }));
    }
    return *recentlyPlayedAlbums_;
}

HomeCells::AlbumRowsCell& HomeCells::downloadedRecentlyPlayedAlbums()
{
    if (downloadedRecentlyPlayedAlbums_) {
        return *downloadedRecentlyPlayedAlbums_;
    }
    HistoryDao& history = graph_.database().historyDao();
    // Asks for the query without a limit, unlike recentlyPlayedAlbums(), so that downloadedRows()
    // filters first and cuts to size afterwards.
    return downloadedRows(downloadedRecentlyPlayedAlbums_, "homeDownloadedRecentlyPlayedAlbumsProvider",
                          history.watchRecentlyPlayedAlbums(std::nullopt), kHomeAlbumListSize, true);
}

HomeCells::AlbumRowsCell& HomeCells::downloadedRecentlyAddedAlbums()
{
    if (downloadedRecentlyAdded_) {
        return *downloadedRecentlyAdded_;
    }
    return downloadedRows(downloadedRecentlyAdded_, "homeDownloadedRecentlyAddedAlbumsProvider",
                          library_->watchAlbums(AlbumSortOrder::recentlyAdded), kHomeAlbumListSize, true);
}

namespace {

// The server random albums once the cell has them; its failure as it came.
QCoro::Task<QList<Album>> settledAlbums(QPointer<HomeCells::ServerAlbumsCell> cell)
{
    // The cell can be destroyed during the wait. The QPointer then reads as null, the loop ends,
    // and the caller gets an empty list.
    while (cell && cell->state().loading) {
        co_await nextChangeOf(cell.data());
    }
    if (!cell) {
        co_return QList<Album>();
    }
    // Thrown when there is nothing else to give. An error beside an older value returns that
    // value.
    if (cell->state().error && !cell->state().value) {
        std::rethrow_exception(cell->state().error);
    }
    co_return cell->state().value.value_or(QList<Album>());
}

} // namespace

// The album slides for one pair of filters. The pair is packed into a family key, downloadedOnly
// as 1 and likedOnly as 2, so there are four members at most and callers with equal filters share
// one.
std::shared_ptr<HomeCells::ShowcaseCell> HomeCells::randomAlbumShowcase(bool downloadedOnly, bool likedOnly)
{
    if (!showcases_) {
        showcases_ = std::make_unique<CellFamily<int, ShowcaseCell>>(
            [this](int key) {
                // Unpacks the key: 2 gives downloaded = false and liked = true, 3 gives both.
                const bool downloaded = key & 1;
                const bool liked = key & 2;
                auto compute = [this, downloaded, liked]() {
                    LibraryDao* library = library_;
                    // Liked songs, id sets, seed and network state are copied as they stand when a
                    // run starts. Liked songs that are not loaded yet count as an empty list.
                    const auto& likedSongs = graph_.library().likedSongs().state();
                    QPointer<ServerAlbumsCell> random = &randomAlbums();
                    HomeRandomShowcaseInputs inputs{
                        .downloadedOnly = downloaded,
                        .likedOnly = liked,
                        .offline = graph_.networkType().value() == NetworkType::offline,
                        .seed = showcaseShuffleSeed().value(),
                        .client = graph_.subsonicApi(),
                        .catalogAlbums = [library] { return library->getCatalogAlbums(); },
                        .starredAlbums = [library] { return library->getLikedAlbums(); },
                        .likedSongs = likedSongs.value.value_or(QList<SongsTableData>()),
                        .downloadedAlbumIds = downloadedIds(true),
                        .downloadedSongIds = downloadedIds(false),
                        .serverRandomAlbums = [random] { return settledAlbums(random); },
                    };
                    return buildHomeRandomAlbumShowcase(std::move(inputs));
                };
                return std::make_unique<ShowcaseCell>(QStringLiteral("homeRandomAlbumShowcaseProvider"), compute);
            },
            [this](ShowcaseCell& cell) {
                graph_.adoptMember(cell);
                ShowcaseCell* raw = &cell;
                auto again = [raw] { raw->start(); };
                QObject::connect(&graph_.networkType(), &StateCell::changed, raw, again);
                // reshuffleShowcase() takes effect through this connection: a new seed starts the
                // members that exist.
                QObject::connect(&showcaseShuffleSeed(), &StateCell::changed, raw, again);
                // After the server lists have started again for the new
                // client, so the wait for their answer is not given the old one.
                QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, raw, again, Qt::QueuedConnection);
                QObject::connect(&graph_.downloads().downloadedContentIds(), &StateCell::changed, raw, again);
                cell.start();
            });
    }
    return showcases_->get((downloadedOnly ? 1 : 0) | (likedOnly ? 2 : 0));
}

// Takes a snapshot of what the slides are put together from. Value, loading and failure are passed
// apart, so that assembleHomeRandomShowcase() can tell rows shown during a reload from a list that
// has none.
HomeRandomShowcaseSources HomeCells::showcaseSources(bool downloadedOnly, bool likedOnly, const ShowcaseCell& albums)
{
    HomeRandomShowcaseSources sources;
    sources.downloadedOnly = downloadedOnly;
    sources.likedOnly = likedOnly;
    const AsyncValue<ListenBrainzDiscoverPlaylists>& discover = stream_->state();
    sources.discover = discover.value;
    sources.discoverLoading = discover.loading;
    sources.discoverFailed = discover.error != nullptr;
    sources.lastResolved = state_.lastResolved;
    sources.lastPresented = state_.lastPresented;
    const AppSettingsModel model = graph_.appSettings().model();
    // Placeholders need a valid token, a user name that is not blank and a network that is not
    // offline. A name of two spaces is trimmed to nothing and does not count.
    sources.placeholdersAllowed = model.listenBrainzTokenValid()
        && !model.listenBrainzUserName().value_or(QString()).trimmed().isEmpty()
        && graph_.networkType().value() != NetworkType::offline;
    // trending() makes and starts the chart on its first call. Asking for it just without filters
    // means a filtered showcase does not load a chart it would not show.
    if (!downloadedOnly && !likedOnly) {
        // None while it loads (before its first rows) or failed.
        const auto& trending = this->trending().state();
        if (!trending.error) {
            sources.trending = trending.value;
        }
    }
    const auto& state = albums.state();
    sources.albums = state.value;
    sources.albumsLoading = state.loading;
    sources.albumsError = state.error;
    return sources;
}

std::shared_ptr<HomeRandomShowcaseCell> HomeCells::randomShowcase(bool downloadedOnly, bool likedOnly)
{
    if (!slides_) {
        slides_ = std::make_unique<CellFamily<int, HomeRandomShowcaseCell>>(
            [](int) { return std::make_unique<HomeRandomShowcaseCell>(QStringLiteral("homeRandomShowcaseProvider")); },
            [this](HomeRandomShowcaseCell& cell) { graph_.adoptMember(cell); });
    }
    const int key = (downloadedOnly ? 1 : 0) | (likedOnly ? 2 : 0);
    // Asked before get(), which makes a missing member. Asked afterwards, the key would be live in
    // either case and the connections below would not be made for a new cell.
    const bool made = slides_->isLive(key);
    std::shared_ptr<HomeRandomShowcaseCell> cell = slides_->get(key);
    if (made) {
        return cell;
    }
    slides_->keep(key);
    // The album slides of the same filters, held as long as this cell.
    std::shared_ptr<ShowcaseCell> albums = randomAlbumShowcase(downloadedOnly, likedOnly);
    HomeRandomShowcaseCell* raw = cell.get();
    ShowcaseCell* albumCell = albums.get();
    // albumCell is a plain pointer in this lambda. What keeps it valid is the shared pointer held
    // by the dispose handler below.
    auto update = [this, raw, albumCell, downloadedOnly, likedOnly] {
        if (!disposed_) {
            raw->set(assembleHomeRandomShowcase(showcaseSources(downloadedOnly, likedOnly, *albumCell)));
        }
    };
    raw->onDispose([albums]() mutable { albums.reset(); });
    QObject::connect(albumCell, &StateCell::changed, raw, update);
    QObject::connect(stream_, &StateCell::changed, raw, update);
    QObject::connect(&graph_.appSettings(), &StateCell::changed, raw, update);
    QObject::connect(&graph_.networkType(), &StateCell::changed, raw, update);
    if (!downloadedOnly && !likedOnly) {
        QObject::connect(&trending(), &StateCell::changed, raw, update);
    }
    // The signals bring later changes, so the first slides are assembled by hand from whatever the
    // sources hold now.
    update();
    return cell;
}

ValueCell<int>& HomeCells::showcaseShuffleSeed()
{
    if (!shuffleSeed_) {
        // The bound 1u << 31 is exclusive, so the largest seed is 2147483647, which still fits an
        // int and keeps the seed from going negative.
        shuffleSeed_ = graph_.add(std::make_unique<ValueCell<int>>(
            QStringLiteral("homeRandomShowcaseShuffleSeedProvider"), int(QRandomGenerator::global()->bounded(1u << 31))));
    }
    return *shuffleSeed_;
}

void HomeCells::reshuffleShowcase()
{
    showcaseShuffleSeed().setValue(int(QRandomGenerator::global()->bounded(1u << 31)));
}

ValueCell<int>& HomeCells::scrollToTopRequest()
{
    if (!scrollToTop_) {
        scrollToTop_ = graph_.add(std::make_unique<ValueCell<int>>(QStringLiteral("homeScrollToTopRequestProvider"), 0));
    }
    return *scrollToTop_;
}

ValueCell<bool>& HomeCells::trendingScreenOpen()
{
    if (!trendingScreenOpen_) {
        trendingScreenOpen_ =
            graph_.add(std::make_unique<ValueCell<bool>>(QStringLiteral("trendingScreenOpenProvider"), false));
    }
    return *trendingScreenOpen_;
}

ValueCell<HomeTrendingRefresh>& HomeCells::trendingRefresh()
{
    if (!trendingRefresh_) {
        trendingRefresh_ = graph_.add(
            std::make_unique<ValueCell<HomeTrendingRefresh>>(QStringLiteral("homeTrendingRefreshProvider")));
    }
    return *trendingRefresh_;
}

// The raised epoch and the flag are set as one value, so a listener cannot see the new epoch with
// the flag of the last refresh.
void HomeCells::bumpTrendingRefresh(bool manual)
{
    ValueCell<HomeTrendingRefresh>& refresh = trendingRefresh();
    refresh.setValue(HomeTrendingRefresh{refresh.value().epoch + 1, manual});
}

// A pull on the home page: new order, library sync, then the lists, the showcases, the chart and
// the feed. When the sync throws, the error is logged and passed on; the new order stays and the
// steps after the sync are skipped.
QCoro::Task<void> HomeCells::runHomeRefresh()
{
    // Before the sync: the same refresh shows the new order.
    reshuffleShowcase();
    // Taken before the wait, because afterwards this object may be gone and bridge_ could not be
    // read.
    const std::weak_ptr<void> live = bridge_->liveToken();
    try {
        QCoro::Task<LibrarySyncState> sync = inputs_.refreshSync();
        co_await std::move(sync);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Home refresh: library sync failed: %1")
                               .arg(errorText(std::current_exception())));
        throw;
    }
    if (live.expired() || disposed_) {
        co_return;
    }
    // After the sync, so the lists read the synced library.
    invalidateAlbumLists();
    if (newReleases_ && !newReleases_->isDisposed()) {
        newReleases_->start();
    }
    // After the album lists: the random list is loading again by now, so settledAlbums() waits for
    // the new answer and does not hand out the old one.
    restartShowcases();
    // Marked as manual, which consumeManualTrendingRequest() later grants to one run.
    bumpTrendingRefresh(true);
    refreshListenBrainzDiscover();
}

void HomeCells::restartShowcases()
{
    // The four combinations of the two filter bits. isLive() is asked first because get() would
    // make the missing members.
    for (const int key : {0, 1, 2, 3}) {
        if (showcases_ && showcases_->isLive(key)) {
            showcases_->get(key)->start();
        }
    }
}

// Loads the showcase again without a library sync and without a new seed. The random list starts
// first for the same reason as in runHomeRefresh().
void HomeCells::retryShowcase()
{
    if (disposed_) {
        return;
    }
    randomAlbums().start();
    restartShowcases();
    refreshListenBrainzDiscover();
}

// A null slot is a list nobody has asked for, and it stays unmade. The frequent albums are not in
// this set; a changed client is what starts them again.
void HomeCells::invalidateAlbumLists()
{
    for (AsyncCell<QList<Album>>* cell : {recentlyAdded_, randomAlbums_, randomAlbumList_}) {
        if (cell && !cell->isDisposed()) {
            cell->start();
        }
    }
    if (downloadedRandomAlbums_ && !downloadedRandomAlbums_->isDisposed()) {
        downloadedRandomAlbums_->start();
    }
}

// Tells accounts apart by a cover address, built for the id "_", and the user name. Without a
// client, or when building the address throws, there is no scope, and coverColourSampler() then
// takes NullCoverColourStore.
std::optional<QString> HomeCells::coverColourScope() const
{
    const std::shared_ptr<SubsonicApiClient> client = graph_.isDisposed() ? nullptr : graph_.subsonicApi();
    if (!client) {
        return std::nullopt;
    }
    try {
        return coverColourScopeOf(client->coverArtUrl(QStringLiteral("_"), 1), client->authConfig().username);
    } catch (...) {
        return std::nullopt;
    }
}

// One worker for the decoder and the file store, kept when the sampler is replaced. dispose() ends
// it.
std::shared_ptr<BackgroundCoverColourWorker> HomeCells::coverColourWorker()
{
    if (!colourWorker_) {
        colourWorker_ = std::make_shared<BackgroundCoverColourWorker>(inputs_.coverColourTint);
    }
    return colourWorker_;
}

namespace {

// Files already on disk only: the permanent artwork first, then the image
// cache at the sizes the screens load. Nothing is downloaded.
QCoro::Task<QStringList> cachedCoverFiles(AppGraph* graph, QString coverArtId, qint64 revision)
{
    QStringList files;
    CoverArtCells& covers = graph->coverArt();
    // The permanent store is asked by id alone and cannot tell revisions apart. For a revision
    // above 0 just the image cache is used, since its key includes the revision.
    if (revision <= 0) {
        // The lookup that needs no wait goes first; fileFor() is awaited when it finds nothing.
        if (const std::optional<QString> stored = covers.permanentArtworkStore().cachedFileSync(coverArtId)) {
            files.append(*stored);
        } else if (const std::optional<QString> found = co_await covers.permanentArtworkStore().fileFor(coverArtId)) {
            files.append(*found);
        }
    }
    CoverArtCacheStore& store = covers.coverArtCacheManager().store();
    co_await store.open();
    // The order of the sizes is the order of the candidates, so the decoder is given the 600 copy
    // ahead of the 96 one. An entry whose file cannot be found is passed over.
    for (const int size : {600, 480, 420, 96}) {
        if (const std::optional<CoverArtCacheEntry> entry = store.entry(coverArtImageCacheKey(coverArtId, size, revision))) {
            if (const std::optional<QString> path = store.filePath(*entry)) {
                files.append(*path);
            }
        }
    }
    co_return files;
}

// A failure while gathering files counts as "no colours", as for a cover that is not on disk, and
// the field cell may try again. The decoding stands outside the try block, so its own failure goes
// to the caller.
QCoro::Task<std::optional<CoverColourField>> decodeCachedCover(AppGraph* graph,
                                                               std::shared_ptr<BackgroundCoverColourWorker> worker,
                                                               QString coverArtId, qint64 revision)
{
    QStringList files;
    try {
        files = co_await cachedCoverFiles(graph, coverArtId, revision);
    } catch (...) {
        AppLogger::debug(QStringLiteral("CoverColourSampler: decode failed: %1").arg(errorText(std::current_exception())));
        co_return std::nullopt;
    }
    co_return co_await decodeCoverColourField(files, worker);
}

} // namespace

// Returns the same sampler while the account scope stays equal and replaces it when the scope
// changes. Ask for it again for each request: after a change a kept reference leads to a disposed
// sampler.
CoverColourSampler& HomeCells::coverColourSampler()
{
    const std::optional<QString> scope = coverColourScope();
    if (sampler_ && scope == samplerScope_) {
        return *sampler_;
    }
    if (sampler_) {
        // Its flush still runs; the object goes with the graph.
        launchDetached(sampler_->dispose(), QStringLiteral("Cover colour sampler"));
        retiredSamplers_.push_back(std::move(sampler_));
    }
    // Another account: nothing of the last one's fields stays in memory.
    colourCache_.clear();
    samplerScope_ = scope;
    if (!colourCoordinator_) {
        // Made once and passed to each later sampler, so requests from before and after an account
        // change go through the same coordinator.
        colourCoordinator_ = std::make_shared<CoverArtLoadCoordinator>(2, 0);
    }
    std::shared_ptr<CoverColourStore> store;
    if (scope) {
        store = std::make_shared<FileCoverColourStore>(coverColourWorker(), *scope,
                                                       coverColourFilePath(applicationSupportDirectory()));
    } else {
        store = std::make_shared<NullCoverColourStore>();
    }
    AppGraph* g = &graph_;
    std::shared_ptr<BackgroundCoverColourWorker> worker = coverColourWorker();
    // The worker is captured as a shared pointer and the graph as a plain one, so a decode under
    // way relies on the graph still being there.
    CoverColourDecode decode = [g, worker](QString coverArtId, qint64 revision) {
        return decodeCachedCover(g, worker, std::move(coverArtId), revision);
    };
    sampler_ = std::make_unique<CoverColourSampler>(decode, colourCache_, colourCoordinator_, store);
    return *sampler_;
}

std::shared_ptr<CoverColourFieldCell> HomeCells::coverColourField(const QString& coverArtId, qint64 revision,
                                                                  CoverArtLoadPriority priority)
{
    if (!colourFields_) {
        colourFields_ = std::make_unique<CellFamily<QString, CoverColourFieldCell>>(
            [this](const QString& key) {
                // The two numbers are the last parts, so an id holding the
                // separator still reads back whole.
                const qsizetype second = key.lastIndexOf(u'\n');
                // With | for the line break, id "al|7", revision 3 and priority 1 make the key
                // "al|7|3|1". The last break is at 6 and the one before it at 4, so left(4) gives
                // back "al|7", and the parts after it are 3 and 1.
                const qsizetype first = key.lastIndexOf(u'\n', second - 1);
                return std::make_unique<CoverColourFieldCell>(
                    *this, key.left(first), key.mid(first + 1, second - first - 1).toLongLong(),
                    CoverArtLoadPriority(key.mid(second + 1).toInt()));
            },
            [this](CoverColourFieldCell& cell) {
                graph_.adoptMember(cell);
                cell.start();
            });
    }
    // The priority is part of the key, so a cover wanted in the background and in the foreground
    // has two cells, each with its own request and retries.
    const QString key = coverArtId + u'\n' + QString::number(revision) + u'\n' + QString::number(int(priority));
    return colourFields_->get(key);
}

CoverColourFieldCell::CoverColourFieldCell(HomeCells& home, QString coverArtId, qint64 revision,
                                           CoverArtLoadPriority priority)
    : StateCell(priority == CoverArtLoadPriority::background ? QStringLiteral("backgroundCoverColourFieldProvider")
                                                             : QStringLiteral("coverColourFieldProvider"))
    , home_(home)
    , coverArtId_(std::move(coverArtId))
    , revision_(revision)
    , priority_(priority)
{
    // Raising run_ makes an await() still in progress discard its result. Dropping the timer keeps
    // a retry from starting on a disposed cell.
    onDispose([this] {
        ++run_;
        retryTimer_.reset();
        retryPending_ = false;
        if (request_) {
            request_->cancel();
            request_.reset();
        }
    });
}

CoverColourFieldCell::~CoverColourFieldCell()
{
    // Called here and not left to the base class: the handler uses run_, retryTimer_ and request_,
    // which are already destroyed when the base destructor runs.
    dispose();
}

void CoverColourFieldCell::start()
{
    if (isDisposed()) {
        return;
    }
    if (request_) {
        request_->cancel();
    }
    loading_ = true;
    // The sampler is asked for at each start, so a retry after an account change goes to the new
    // account's sampler.
    request_ = home_.coverColourSampler().request(coverArtId_, priority_, revision_);
    // The coroutine gets its own shared pointer to the request. A later start() can then replace
    // request_ without destroying the one being awaited.
    launchDetached(await(request_, ++run_), QStringLiteral("Cover colour field"));
}

QCoro::Task<void> CoverColourFieldCell::await(std::shared_ptr<CoverColourRequest> request, quint64 run)
{
    const std::weak_ptr<void> live = liveToken();
    const std::optional<CoverColourField> field = co_await request->value();
    // The token comes first: once it has expired this object is gone and run_ must not be read. A
    // differing number means a newer start() owns the state.
    if (live.expired() || run != run_) {
        co_return;
    }
    loading_ = false;
    value_ = field;
    // Computed before retries_ is raised below. Misses with 0, 1 or 2 retries behind them leave
    // one pending; with 3 the cell settles on no colours, after four requests in all. A hit sets
    // the count back to 0.
    retryPending_ = !field && retries_ < 3;
    if (field) {
        retries_ = 0;
    } else if (retries_ < 3) {
        // 1, 2, then 4 s: the cover may reach the disk meanwhile.
        const std::chrono::milliseconds delay(1000LL << retries_);
        ++retries_;
        retryTimer_ = home_.timers().start(delay, false, [this, live] {
            if (!live.expired()) {
                start();
            }
        });
    }
    // Sent for a miss as well, so listeners learn that loading has ended and can tell a pending
    // retry from a final answer.
    emit changed();
}

// Asked again and again by the idle gate. A std::exception while reading counts as "not running",
// so a state that cannot be read does not hold the gate shut.
bool HomeCells::catalogueSyncRunning() const
{
    try {
        if (graph_.isDisposed() || !graph_.librarySync().hasController()) {
            return false;
        }
        const LibrarySyncController& controller = graph_.librarySync().controller();
        return controller.hasActiveRun() || controller.state().status == LibrarySyncStatus::running;
    } catch (const std::exception&) {
        return false;
    }
}

// The first caller starts the gate and the others join it. The completer is not replaced
// afterwards, so a caller that comes after the gate has opened gets the answer already given.
QCoro::Task<bool> HomeCells::waitForCatalogueIdle()
{
    if (!catalogueIdle_) {
        catalogueIdle_.emplace();
        launchDetached(runCatalogueGate(this, *catalogueIdle_, catalogueAlive_, inputs_.catalogueStartupDelay),
                       QStringLiteral("Home catalogue idle gate"));
    }
    Completer<bool> idle = *catalogueIdle_;
    co_return co_await idle.wait();
}

void HomeCells::refreshNewReleases()
{
    if (newReleases_) {
        newReleases_->start();
    }
}

HomeCells::NewReleasesCell& HomeCells::newReleases()
{
    if (newReleases_) {
        return *newReleases_;
    }
    auto requests = std::make_shared<RequestHolder>();
    AppGraph* g = &graph_;
    HomeCells* home = this;
    LibraryDao* library = library_;
    // next() is called at each start, so a policy or account change during a load cancels the load
    // begun under the old one.
    auto compute = [home, g, library, requests]() {
        return computeNewReleases(home, g, library, requests->next());
    };
    auto cell = std::make_unique<NewReleasesCell>(QStringLiteral("homeNewReleasesProvider"), compute);
    NewReleasesCell* raw = cell.get();
    raw->onDispose([requests] { requests->cancel(); });
    QObject::connect(&graph_.integrations().policy(), &StateCell::changed, raw, [raw] { raw->start(); });
    QObject::connect(&graph_.integrations().accountScope(), &StateCell::changed, raw, [raw] { raw->start(); });
    newReleases_ = graph_.add(std::move(cell));
    newReleases_->start();
    return *newReleases_;
}

// trendingTrackResolverProvider with its match store, and the client the
// resolver reads through (kept while a run uses them).
struct HomeCells::TrendingResolver {
    // The order of these members matters. The resolver holds a plain pointer to the client and a
    // reference to the store, and members are destroyed from last to first, so the resolver goes
    // before what it uses.
    std::shared_ptr<SubsonicApiClient> client;
    QString scope;
    std::unique_ptr<ArtistTopTrackMatchStore> store;
    std::unique_ptr<ArtistTopTrackResolver> resolver;
};

// Hands out the current resolver while client and account scope are unchanged, and makes another
// otherwise. A run that holds the old shared pointer can finish with it, but its store is
// invalidated first.
std::shared_ptr<HomeCells::TrendingResolver> HomeCells::trendingResolverFor()
{
    std::shared_ptr<SubsonicApiClient> client = graph_.isDisposed() ? nullptr : graph_.subsonicApi();
    // Without an account the matches get a scope of their own, "signed-out", so they are not mixed
    // with those of an account.
    const QString scope = graph_.integrations().accountScope().value().value_or(QStringLiteral("signed-out"));
    if (trendingResolver_ && trendingResolver_->client == client && trendingResolver_->scope == scope) {
        return trendingResolver_;
    }
    if (trendingResolver_) {
        // Saves handed in before this are dropped.
        trendingResolver_->store->invalidate();
    }
    auto made = std::make_shared<TrendingResolver>();
    made->client = client;
    made->scope = scope;
    made->store = std::make_unique<ArtistTopTrackMatchStore>(scope, graph_.integrations().jsonCache(),
                                                             QString::fromLatin1(kTrendingMatchesNamespace),
                                                             std::chrono::seconds(14 * 86400));
    IntegrationJsonCache* cache = &graph_.integrations().jsonCache();
    made->store->setNamespaceClearer([cache](const QString& nameSpace) { cache->clear(nameSpace); });
    made->resolver = std::make_unique<ArtistTopTrackResolver>(client.get(), *library_,
                                                              &graph_.integrations().callRecorder(), *made->store);
    trendingResolver_ = made;
    return made;
}

// The reference holds until another client, another scope or a cleared cache replaces the
// resolver. Use it at once and do not keep it across a wait; runTrending() takes the shared
// pointer for that.
ArtistTopTrackResolver& HomeCells::trendingTrackResolver()
{
    return *trendingResolverFor()->resolver;
}

// Grants each manual refresh once. A pull that makes epoch 5 gives true on the first call and
// false on the second, since 5 is then recorded. An automatic refresh to epoch 6 gives false.
bool HomeCells::consumeManualTrendingRequest()
{
    const HomeTrendingRefresh state = trendingRefresh().value();
    if (!state.manual || state.epoch == lastConsumedManualEpoch_) {
        return false;
    }
    lastConsumedManualEpoch_ = state.epoch;
    return true;
}

HomeCells::TrendingCell& HomeCells::trending()
{
    if (trending_) {
        return *trending_;
    }
    // homeTrendingSyncRefreshBridgeProvider, started with the first chart.
    auto bridge = std::make_unique<StateCell>(QStringLiteral("homeTrendingSyncRefreshBridgeProvider"));
    LibrarySyncController& controller = graph_.librarySync().controller();
    // Noted before the connection, so a sync that had ended before the chart was made does not
    // refresh it a second time.
    const LibrarySyncStatus status = controller.state().status;
    trendingSyncEndedWell_ = status == LibrarySyncStatus::succeeded || status == LibrarySyncStatus::partial;
    QObject::connect(&controller, &LibrarySyncController::stateChanged, bridge.get(),
                     [this] { trendingSyncChanged(); });
    trendingBridge_ = graph_.add(std::move(bridge));

    auto cell = std::make_unique<TrendingCell>(QStringLiteral("homeTrendingProvider"));
    // invalidate() on this cell leads back here, so a restart from one of the connections below
    // gets a run number and a token of its own.
    cell->setRestart([this] { restartTrending(); });
    cell->onDispose([this] {
        ++trendingRun_;
        if (trendingCancel_) {
            trendingCancel_->cancel(QStringLiteral("Trending disposed"));
        }
    });
    TrendingCell* raw = cell.get();
    auto again = [raw] { raw->invalidate(); };
    QObject::connect(&trendingRefresh(), &StateCell::changed, raw, again);
    QObject::connect(&graph_.integrations().policy(), &StateCell::changed, raw, again);
    QObject::connect(&graph_.integrations().accountScope(), &StateCell::changed, raw, again);
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, raw, again);
    // Opening the screen while the chart waits for the idle gate fetches
    // it at once, in the foreground.
    QObject::connect(&trendingScreenOpen(), &StateCell::changed, raw, [this, raw] {
        if (trendingScreenOpen().value() && trendingWaitingForIdle_) {
            raw->invalidate();
        }
    });
    // Stored before restartTrending(), which returns at once while trending_ is null and would
    // leave the chart unloaded.
    trending_ = graph_.add(std::move(cell));
    restartTrending();
    return *trending_;
}

void HomeCells::restartTrending()
{
    if (disposed_ || !trending_ || trending_->isDisposed()) {
        return;
    }
    if (trendingCancel_) {
        trendingCancel_->cancel(QStringLiteral("Trending recomputed"));
    }
    CancellationToken cancel;
    trendingCancel_ = cancel;
    // Reset here because the overtaken run no longer can: setWaitingForIdle ignores a call whose
    // run number is old.
    trendingWaitingForIdle_ = false;
    const quint64 run = ++trendingRun_;
    // The run receives the resolver as a shared pointer, which keeps its client and store alive
    // even when an account change replaces trendingResolver_ meanwhile.
    launchDetached(runTrending(run, cancel, trendingResolverFor()), QStringLiteral("Home trending"));
}

// One numbered run of the chart, counted in running_ in the same way as runBuild() so that
// dispose() can wait for it.
QCoro::Task<void> HomeCells::runTrending(quint64 run, CancellationToken cancel,
                                         std::shared_ptr<TrendingResolver> resolver)
{
    ++running_;
    struct Leave {
        HomeCells* cells;
        ~Leave()
        {
            if (--cells->running_ == 0 && cells->idle_) {
                cells->idle_->complete();
            }
        }
    } leave{this};

    IntegrationCells& integrations = graph_.integrations();
    HomeTrendingContext context;
    // A forbidden feature or a missing account does not stop the run here. It goes ahead with
    // enabled = false and leaves the outcome to runHomeTrending().
    context.enabled = integrations.policy().value().allows(IntegrationFeature::deezerTrending)
        && integrations.accountScope().value().has_value();
    context.library = library_;
    context.catalog = &integrations.deezerCatalog();
    context.resolver = resolver->resolver.get();
    context.recorder = &integrations.callRecorder();
    context.cancel = cancel;
    context.isCurrent = [this, run] { return !disposed_ && trendingRun_ == run; };
    context.screenOpen = [this] { return trendingScreenOpen().value(); };
    context.waitIdle = [this] { return waitForCatalogueIdle(); };
    // Lets the handler in trending() know that the chart is held at the idle gate, so opening the
    // screen then restarts it. The number test keeps an older run from changing the flag of its
    // successor.
    context.setWaitingForIdle = [this, run](bool waiting) {
        if (trendingRun_ == run) {
            trendingWaitingForIdle_ = waiting;
        }
    };
    context.consumeManualRequest = [this] { return consumeManualTrendingRequest(); };
    TrendingCell* cell = trending_;
    std::function<bool()> isCurrent = context.isCurrent;
    context.publish = [cell, isCurrent](QList<ResolvedArtistTopTrack> rows) {
        if (isCurrent()) {
            cell->publish(std::move(rows));
        }
    };
    try {
        co_await runHomeTrending(std::move(context));
    } catch (...) {
        // The error of an overtaken, cancelled or disposed run is dropped, so it cannot take the
        // place of the newer run's rows.
        if (!disposed_ && trendingRun_ == run && !cancel.isCancelled()) {
            cell->fail(std::current_exception());
        }
    }
}

void HomeCells::trendingSyncChanged()
{
    if (disposed_ || !trendingBridge_ || trendingBridge_->isDisposed()) {
        return;
    }
    const LibrarySyncStatus status = graph_.librarySync().controller().state().status;
    const bool endedWell = status == LibrarySyncStatus::succeeded || status == LibrarySyncStatus::partial;
    // Looks for the step into a good end. From running to succeeded it is true; from succeeded to
    // partial it is false, unlike in librarySyncChanged(), because both count as ended well.
    const bool turned = endedWell && !trendingSyncEndedWell_;
    trendingSyncEndedWell_ = endedWell;
    if (!turned) {
        return;
    }
    const int epoch = trendingRefresh().value().epoch;
    // A refresh asked for meanwhile (a pull) makes the bridge step aside.
    auto follow = [](HomeCells* cells, std::weak_ptr<void> alive, int seen) -> QCoro::Task<void> {
        co_await nextTurn();
        if (alive.expired() || cells->disposed_ || cells->trendingRefresh().value().epoch != seen) {
            co_return;
        }
        // Cleared before the refresh is raised, since that can start the next run at once. The
        // refresh is not manual, so it uses up no manual request.
        cells->trendingTrackResolver().clearPendingSearches();
        cells->bumpTrendingRefresh(false);
    };
    launchDetached(follow(this, trendingBridge_->liveToken(), epoch), QStringLiteral("Trending library sync bridge"));
}

void HomeCells::integrationLibraryResultsRefreshed()
{
    if (newReleases_ && !newReleases_->isDisposed()) {
        newReleases_->start();
    }
}

void HomeCells::integrationLibraryCacheCleared()
{
    // The resolver is made again on its next use, over the cleared store.
    trendingResolver_.reset();
    // After the reset above: the restart asks trendingResolverFor(), which would return the old
    // resolver if it were still set.
    if (trending_ && !trending_->isDisposed()) {
        trending_->invalidate();
    }
}

QCoro::Task<void> HomeCells::clearTrendingMatches()
{
    // The local shared pointer keeps the store alive while clear() is awaited, even when the
    // resolver is replaced meanwhile. With no resolver made, the namespace is cleared in the JSON
    // cache directly.
    if (const std::shared_ptr<TrendingResolver> resolver = trendingResolver_) {
        co_await resolver->store->clear();
    } else {
        graph_.integrations().jsonCache().clear(QString::fromLatin1(kTrendingMatchesNamespace));
    }
}

namespace {

// The value a cell holds once it settled; its failure as it came.
template <typename Cell>
auto settledValue(QPointer<Cell> cell) -> QCoro::Task<std::decay_t<decltype(*cell->state().value)>>
{
    using Value = std::decay_t<decltype(*cell->state().value)>;
    // Also waits when the cell is not loading but has neither value nor error. settledAlbums()
    // tests the loading flag alone and would stop there.
    while (cell && (cell->state().loading || (!cell->state().value && !cell->state().error))) {
        co_await nextChangeOf(cell.data());
    }
    if (!cell) {
        co_return Value();
    }
    // An older value is preferred to an error. A cell that was destroyed during the wait has
    // already given an empty result above.
    if (cell->state().error && !cell->state().value) {
        std::rethrow_exception(cell->state().error);
    }
    co_return Value(*cell->state().value);
}

// Keeps the order of the rows. An id set that is not known keeps no row, the same result as an
// empty set.
template <typename Row>
QList<Row> withIdsIn(const QList<Row>& rows, const std::optional<QSet<QString>>& ids)
{
    QList<Row> kept;
    for (const Row& row : rows) {
        if (ids && ids->contains(row.id)) {
            kept.append(row);
        }
    }
    return kept;
}

QList<HomeArtworkWarmupTarget> oneOrNone(const std::optional<HomeArtworkWarmupTarget>& target)
{
    QList<HomeArtworkWarmupTarget> targets;
    if (target) {
        targets.append(*target);
    }
    return targets;
}

} // namespace

// Waits for the lists behind one section and turns their rows into artwork to load. Asking for a
// list makes it when needed, so the warm-up starts the loading as well. The random albums give one
// target at most, the other sections a list.
QCoro::Task<QList<HomeArtworkWarmupTarget>> HomeCells::warmupTargetsForSection(bool downloadedOnly, bool likedOnly,
                                                                               QString sectionId)
{
    const std::string id = sectionId.toStdString();
    if (id == "random_albums") {
        if (downloadedOnly) {
            const QList<AlbumsTableData> rows = co_await settledValue(QPointer(&downloadedRandomAlbums()));
            co_return oneOrNone(firstAlbumRowWarmupTarget(likedAlbumRowsOnly(rows, likedOnly)));
        }
        const QList<Album> albums = co_await settledValue(QPointer(&randomAlbums()));
        co_return oneOrNone(firstAlbumWarmupTarget(likedAlbumsOnly(albums, likedOnly)));
    }
    if (id == "recently_liked_albums") {
        QList<AlbumsTableData> rows = co_await settledValue(QPointer(&graph_.library().likedAlbumsRecent()));
        // The ids are read after the wait, so downloads that finished during it are counted.
        if (downloadedOnly) {
            rows = withIdsIn(rows, downloadedIds(true));
        }
        co_return albumRowWarmupTargets(rows);
    }
    if (id == "liked_tracks") {
        const QList<SongsTableData> rows = co_await settledValue(
            QPointer(downloadedOnly ? &downloadedLikedSongs() : &likedSongs()));
        co_return songWarmupTargets(rows);
    }
    if (id == "recently_added") {
        if (downloadedOnly) {
            const QList<AlbumsTableData> rows = co_await settledValue(QPointer(&downloadedRecentlyAddedAlbums()));
            co_return albumRowWarmupTargets(likedAlbumRowsOnly(rows, likedOnly));
        }
        const QList<Album> albums = co_await settledValue(QPointer(&recentlyAdded()));
        co_return albumWarmupTargets(likedAlbumsOnly(albums, likedOnly));
    }
    if (id == "recently_played") {
        const QList<AlbumsTableData> rows = co_await settledValue(
            QPointer(downloadedOnly ? &downloadedRecentlyPlayedAlbums() : &recentlyPlayedAlbums()));
        co_return albumRowWarmupTargets(likedAlbumRowsOnly(rows, likedOnly));
    }
    if (id == "most_played") {
        const QList<SongsTableData> rows = co_await settledValue(
            QPointer(downloadedOnly ? &downloadedMostPlayedSongs() : &mostPlayedSongs()));
        co_return songWarmupTargets(likedSongRowsOnly(rows, likedOnly));
    }
    if (id == "recently_played_tracks") {
        QList<SongsTableData> rows = co_await settledValue(QPointer(&recentlyPlayed()));
        if (downloadedOnly) {
            rows = withIdsIn(rows, downloadedIds(false));
        }
        co_return songWarmupTargets(likedSongRowsOnly(rows, likedOnly));
    }
    // There is no downloaded form of this list, so with that filter on the section falls through
    // to the empty result, as an unknown section id does.
    if (id == "frequent_albums" && !downloadedOnly) {
        const QList<Album> albums = co_await settledValue(QPointer(&frequentAlbums()));
        co_return albumWarmupTargets(likedAlbumsOnly(albums, likedOnly));
    }
    co_return {};
}

QCoro::Task<QList<HomeArtworkWarmupTarget>> HomeCells::collectWarmupTargets()
{
    PreferenceCells& preferences = graph_.preferences();
    const std::optional<QStringList> saved = preferences.homeSectionOrder().value();
    const QStringList order = HomeSectionIds::normalizeOrder(saved);
    // The saved order is passed along with the hidden ids, and it is the raw one, not the
    // normalized order from the line before.
    const QStringList hiddenIds = HomeSectionIds::normalizeHidden(preferences.homeSectionsHidden().value(), saved);
    const QSet<QString> hidden(hiddenIds.cbegin(), hiddenIds.cend());
    const bool downloadedOnly = preferences.downloadedOnlyFilter().value();
    const bool likedOnly = preferences.homeLikedOnlyFilter().value();
    HomeWarmupSectionTargets section = [this, downloadedOnly, likedOnly](QString id) {
        return warmupTargetsForSection(downloadedOnly, likedOnly, std::move(id));
    };
    QCoro::Task<QList<HomeArtworkWarmupTarget>> gathering = gatherHomeWarmupTargets(order, hidden, section);
    QList<HomeArtworkWarmupTarget> targets = co_await std::move(gathering);
    // The tracker is told the full set before the targets are returned, so it knows what to expect
    // when the first recordReady() comes in.
    warmupTracker_.expect(targets);
    co_return targets;
}

// Loads one cover into the image cache and ends early when its file is already there. Without a
// client it returns without an error, so one target cannot fail the warm-up that way.
QCoro::Task<void> HomeCells::warmArtworkCache(HomeArtworkWarmupTarget target)
{
    const std::shared_ptr<SubsonicApiClient> client = graph_.isDisposed() ? nullptr : graph_.subsonicApi();
    if (!client) {
        co_return;
    }
    CoverArtCache& cache = graph_.coverArt().coverArtCacheManager();
    CoverArtCacheStore& store = cache.store();
    co_await store.open();
    const QString key = target.cacheKey();
    if (const std::optional<CoverArtCacheEntry> entry = store.entry(key)) {
        // An index entry alone is not enough: when its file cannot be found, the cover is fetched
        // again under the same key.
        if (store.filePath(*entry)) {
            co_return;
        }
    }
    // The key is credential-free; the signed address is used for the fetch only.
    const QString url = client->coverArtUrl(target.coverArtId, target.size).toString();
    co_await cache.getFile(url, key);
}

HomeOnboardingWarmup HomeCells::onboardingWarmup()
{
    HomeOnboardingWarmup warmup;
    warmup.collect = [this] { return collectWarmupTargets(); };
    warmup.warm = [this](HomeArtworkWarmupTarget target) { return warmArtworkCache(std::move(target)); };
    AppGraph* g = &graph_;
    // Reads graph and network anew on each call, so a warm-up under way can notice that the device
    // went offline.
    warmup.mayRun = [g] { return !g->isDisposed() && g->networkType().value() != NetworkType::offline; };
    warmup.recordReady = [this](HomeArtworkWarmupTarget target) { warmupTracker_.recordReady(target); };
    return warmup;
}

// Returns without waiting for the work. The launched task and the session share the run object, so
// either may go first.
HomeOnboardingWarmupSession HomeCells::startOnboardingWarmup(HomeWarmupPrecache precache)
{
    auto run = std::make_shared<HomeOnboardingWarmupRun>();
    launchDetached(runHomeOnboardingWarmup(onboardingWarmup(), run, std::move(precache)),
                   QStringLiteral("Home onboarding warm-up"));
    return HomeOnboardingWarmupSession(run);
}

QCoro::Task<void> HomeCells::dispose()
{
    // Set before the cancels below: cancelled work may resume at once, and it looks at this flag
    // to decide whether it may still act.
    disposed_ = true;
    catalogueAlive_.cancel(QStringLiteral("Home disposed"));
    if (trendingCancel_) {
        trendingCancel_->cancel(QStringLiteral("Trending disposed"));
    }
    if (trendingResolver_) {
        // Matches still being saved belong to a graph that is going.
        trendingResolver_->store->invalidate();
    }
    if (buildCancel_) {
        buildCancel_->cancel(QStringLiteral("ListenBrainz discover disposed"));
    }
    if (colourFields_) {
        colourFields_->disposeAll();
    }
    // The slides go before the showcases because they hold shared pointers to them, which their
    // dispose handlers release.
    if (slides_) {
        slides_->disposeAll();
    }
    if (showcases_) {
        showcases_->disposeAll();
    }
    // The sampler has to finish before the worker is disposed, since its file store was built on
    // that worker.
    if (sampler_) {
        co_await sampler_->dispose();
    }
    if (colourWorker_) {
        co_await colourWorker_->dispose();
    }
    // Without this test the wait below would not end: with no run open, nobody is left to complete
    // idle_.
    if (running_ == 0) {
        co_return;
    }
    // There is no wait between the test of running_ and this line, so the last run cannot leave in
    // between without finding idle_ in place.
    idle_.emplace();
    co_await idle_->wait();
}

} // namespace tarlo
