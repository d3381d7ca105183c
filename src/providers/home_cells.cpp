#include "providers/home_cells.h"

#include "api/listenbrainz_api_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/home/data/listenbrainz_discover_feed.h"
#include "features/library/presentation/library_sync_controller.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

// One turn of the event loop, through the launcher so a failure is logged.
QCoro::Task<void> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

HomeCells::HomeCells(AppGraph& graph, Inputs inputs)
    : graph_(graph)
    , inputs_(std::move(inputs))
{
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    library_ = std::make_unique<LibraryDao>(graph_.database());
    cache_ = std::make_unique<CacheDao>(graph_.database());

    // The bridge: a library sync that ends well makes the feed match the
    // weekly cache again.
    auto bridge = std::make_unique<StateCell>(QStringLiteral("listenBrainzLibrarySyncRefreshBridgeProvider"));
    LibrarySyncController& controller = graph_.librarySync().controller();
    lastSyncStatus_ = controller.state().status;
    QObject::connect(&controller, &LibrarySyncController::stateChanged, bridge.get(),
                     [this] { librarySyncChanged(); });
    bridge_ = graph_.add(std::move(bridge));

    auto stream = std::make_unique<DiscoverStreamCell>(QStringLiteral("listenBrainzDiscoverStreamProvider"));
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
    lastKey_ = key;
    rebuild();
}

void HomeCells::rebuild()
{
    if (buildCancel_) {
        buildCancel_->cancel(QStringLiteral("ListenBrainz discover rebuilt"));
    }
    CancellationToken cancel;
    buildCancel_ = cancel;
    const quint64 build = ++build_;
    launchDetached(runBuild(build, cancel), QStringLiteral("ListenBrainz discover"));
}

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

void HomeCells::bumpEpoch()
{
    ValueCell<int>& epoch = graph_.integrations().listenBrainzDiscoverRefreshEpoch();
    epoch.setValue(epoch.value() + 1);
}

void HomeCells::refreshListenBrainzDiscover()
{
    state_.rematchPending = false;
    state_.lastResolved.reset();
    bumpEpoch();
}

void HomeCells::refreshListenBrainzDiscoverAfterTokenValidation()
{
    state_.skipIdleDelay = true;
    state_.lastResolved.reset();
    bumpEpoch();
}

void HomeCells::librarySyncChanged()
{
    if (disposed_ || bridge_->isDisposed()) {
        return;
    }
    const LibrarySyncStatus status = graph_.librarySync().controller().state().status;
    const std::optional<LibrarySyncStatus> previous = lastSyncStatus_;
    lastSyncStatus_ = status;
    const bool endedWell = status == LibrarySyncStatus::succeeded || status == LibrarySyncStatus::partial;
    if (!endedWell || previous == status) {
        return;
    }
    AppSettingsCell& settings = graph_.appSettings();
    if (!settings.hasModel() || !settings.model().listenBrainzTokenValid()) {
        return;
    }
    const int epoch = graph_.integrations().listenBrainzDiscoverRefreshEpoch().value();
    const std::weak_ptr<void> live = bridge_->liveToken();
    auto follow = [](HomeCells* cells, std::weak_ptr<void> alive, int seen) -> QCoro::Task<void> {
        co_await nextTurn();
        // A refresh that came first is not followed by a second one.
        if (alive.expired() || cells->disposed_
            || cells->graph_.integrations().listenBrainzDiscoverRefreshEpoch().value() != seen) {
            co_return;
        }
        cells->state_.rematchPending = true;
        cells->bumpEpoch();
    };
    launchDetached(follow(this, live, epoch), QStringLiteral("ListenBrainz library sync bridge"));
}

QCoro::Task<void> HomeCells::runBuild(quint64 build, CancellationToken cancel)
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

    AppGraph& graph = graph_;
    IntegrationCells& integrations = graph.integrations();
    const AppSettingsModel model = graph.appSettings().model();
    ListenBrainzDiscoverFeedInputs inputs;
    inputs.context.state = &state_;
    inputs.context.listenBrainz = &integrations.listenBrainzApiClient();
    inputs.context.subsonic = graph.subsonicApi();
    inputs.context.library = library_.get();
    inputs.context.cache = cache_.get();
    AppGraph* g = &graph;
    inputs.context.identityGeneration = [g]() -> qint64 {
        return g->isDisposed() ? 0 : g->queue().songIdentityGeneration().value();
    };
    inputs.context.now = [g] { return g->now(); };
    inputs.context.cancel = cancel;
    inputs.context.isCurrent = [this, build, cancel] { return !cancel.isCancelled() && !disposed_ && build_ == build; };
    ValueCell<IntegrationPolicy>* policy = &integrations.policy();
    inputs.featureAllowed = [policy] { return policy->value().allows(IntegrationFeature::listenBrainzWeeklyPlaylists); };
    inputs.epoch = integrations.listenBrainzDiscoverRefreshEpoch().value();
    inputs.tokenValid = model.listenBrainzTokenValid();
    inputs.userName = model.listenBrainzUserName();
    inputs.offline = graph.networkType().value() == NetworkType::offline;
    inputs.idleDelay = inputs_.discoverIdleDelay;
    SecureExternalScrobbleCredentialStore* credentials = &integrations.externalScrobbleCredentials();
    inputs.readToken = [credentials] { return credentials->readListenBrainzToken(); };
    TarloDatabase* database = &graph.database();
    inputs.updateListenBrainz = [database](bool tokenValid, std::optional<bool> enabled,
                                           std::optional<QString> userName, bool clearUserName) -> QCoro::Task<void> {
        AppSettingsDao settings(*database);
        co_await settings.updateListenBrainz(tokenValid, enabled, std::move(userName), clearUserName);
    };
    inputs.syncState = [this] { return listenBrainzDiscoverStartupSyncState(); };
    std::shared_ptr<ReachabilityTimerSource> timers = inputs_.timers;
    inputs.wait = [timers, cancel](std::chrono::milliseconds delay) { return waitOrCancel(timers, delay, cancel); };

    DiscoverStreamCell* cell = stream_;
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
    if (failure && isCurrent()) {
        AppLogger::debug(QStringLiteral("ListenBrainz discover failed: %1").arg(errorText(failure)));
        cell->fail(failure);
    }
}

QCoro::Task<void> HomeCells::dispose()
{
    disposed_ = true;
    if (buildCancel_) {
        buildCancel_->cancel(QStringLiteral("ListenBrainz discover disposed"));
    }
    if (running_ == 0) {
        co_return;
    }
    idle_.emplace();
    co_await idle_->wait();
}

} // namespace tarlo
