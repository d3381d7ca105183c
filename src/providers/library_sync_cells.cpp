/*
 * Builds the library sync objects on first use and wires them to the app graph. Building and
 * starting are separate steps for the sync controller and the annotation dispatcher: reading one
 * leaves it idle, and its start method connects the signals that may begin a run. Server and
 * settings changes reach the engine holder first, whose cell then tells the started controller
 * whether an engine is present. Callbacks handed out carry raw pointers, so many first test a
 * cell's live token or the graph's disposed flag. Teardown runs from the users to the used:
 * rebuilds, dispatcher, controller, engine.
 */
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"

#include "common/operation_cancelled_exception.h"
#include "features/cache/data/library_cache_reset_service.h"
#include "features/downloads/data/cache_system_upgrade_service.h"
#include "features/downloads/data/download_service.h"
#include "database/daos/library_sync_dao.h"
#include "database/database_errors.h"
#include "database/tarlo_database.h"
#include "features/library/data/android_background_sync.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/app_graph.h"
#include "providers/async_value.h"
#include "api/subsonic_api_client.h"
#include "features/server/data/server_config_repository.h"
#include "providers/cover_art_cells.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "providers/network_cells.h"
#include "providers/session_gate_cells.h"
#include "providers/update_cells.h"
#include "common/detached_task.h"

#include <memory>

namespace tarlo {

namespace {

// The model the engine follows: none while there is no client.
std::optional<ServerConfigModel> engineServerOf(AppGraph& graph)
{
    if (!graph.subsonicApi()) {
        return std::nullopt;
    }
    return graph.serverConfigState().model();
}

// Hands on only the id, address, username and password. No model gives no configuration, which is
// how a signed-out state reaches the star sync.
std::optional<StarSyncDispatchController::Configuration> dispatchConfigurationOf(
    const std::optional<ServerConfigModel>& model)
{
    if (!model) {
        return std::nullopt;
    }
    return StarSyncDispatchController::Configuration{model->id, model->url, model->username, model->password};
}

bool graphGone(AppGraph* graph, const std::weak_ptr<void>& live)
{
    // The order counts: an expired token ends the test before the raw graph pointer is touched.
    return live.expired() || graph->isDisposed();
}

// The queue's relink of outside copies. A graph on its way out relinks
// nothing, and says so, so that the likes the starred sync would clear stay.
QCoro::Task<void> relinkThroughQueue(AppGraph* graph, std::weak_ptr<void> live, QStringList songIds)
{
    if (graphGone(graph, live)) {
        // Thrown inside the coroutine, so it surfaces where the task is awaited. A plain return
        // would look like a finished relink.
        throw SyncCancelledException();
    }
    co_await graph->queue().relinkExternalCopies(std::move(songIds));
}

// The epoch as its cell answers it; a first sync records it.
QCoro::Task<std::optional<qint64>> libraryCacheEpochFor(AppGraph* graph, std::weak_ptr<void> live)
{
    if (graphGone(graph, live)) {
        co_return std::nullopt;
    }
    const std::optional<int> epoch = co_await graph->sessionGates().currentLibraryCacheEpoch();
    // A missing epoch stays missing and does not turn into 0; an epoch of 3 comes back as the
    // 64-bit value 3.
    if (!epoch) {
        co_return std::nullopt;
    }
    co_return static_cast<qint64>(*epoch);
}

// Tells the three holders of song ids about a move: the engine's revision, the queue's generation
// and the playback handler. Both counters move before the only suspension, so they are already new
// while the handler is still at work. The parameters are taken by value because a coroutine keeps
// its own copies, whereas a reference could dangle once it suspends.
QCoro::Task<void> applyAliasesToEngine(AppGraph* graph, std::weak_ptr<void> live, LibrarySyncEngineCell* engine,
                                       QHash<QString, QString> moved)
{
    if (graphGone(graph, live)) {
        co_return;
    }
    // Caches keyed by song id drop what they learnt; so do the weekly
    // playlists' matches, keyed by the graph's identity generation.
    engine->bumpSongIdentityRevision();
    ValueCell<qint64>& generation = graph->queue().songIdentityGeneration();
    // A disposed generation cell is skipped by itself; the handler below still gets the aliases.
    // Otherwise the number just moves on, from 4 to 5 say, and its change is what counts, not its
    // size.
    if (!generation.isDisposed()) {
        generation.setValue(generation.value() + 1);
    }
    // The local shared pointer keeps the handler alive until the awaited call is done, even if the
    // graph lets go of it meanwhile.
    const std::shared_ptr<TarloPlaybackHandler> handler = graph->audioHandler();
    if (handler) {
        co_await handler->applySongIdentityAliases(std::move(moved));
    }
}

// Reads the ReplayGain tags of the queued songs again.
QCoro::Task<void> refreshQueuedReplayGainOf(AppGraph* graph, std::weak_ptr<void> live)
{
    if (graphGone(graph, live)) {
        co_return;
    }
    // Held locally for the length of the await. With no handler there is no queue to refresh and
    // the task simply ends.
    const std::shared_ptr<TarloPlaybackHandler> handler = graph->audioHandler();
    if (handler) {
        co_await handler->refreshQueueMetadata();
    }
}

QCoro::Task<void> refreshAfterLongAbsence(AppGraph* graph, std::weak_ptr<void> live, bool signedIn)
{
    if (graphGone(graph, live)) {
        co_return;
    }
    // The update answer is dropped whether or not anyone is signed in; only the network
    // reconciliation below depends on a session.
    graph->updates().invalidateUpdate();
    if (signedIn) {
        co_await graph->networkReconciliation().reconcile();
    }
}

// The controller comes as a raw pointer, so the token of its cell is tested before the first use.
// An expired token counts as no run left to wait for.
QCoro::Task<void> waitForRunOf(LibrarySyncController* controller, std::weak_ptr<void> live)
{
    if (live.expired()) {
        co_return;
    }
    co_await controller->waitForActiveRun();
}

} // namespace

// Maps Qt's application state to the lifecycle state the sync controller takes. Suspended becomes
// paused; the other three keep their names, with Active as resumed.
AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only by a value outside the four cases. It counts as resumed, so an unknown state
    // does not put the sync in the background.
    return AppLifecycleState::resumed;
}

RequiredLibraryRebuildCell::RequiredLibraryRebuildCell(std::unique_ptr<RequiredLibraryRebuildController> controller)
    : StateCell(QStringLiteral("requiredLibraryRebuildControllerProvider"))
    , controller_(std::move(controller))
{
    // Passes the controller's state changes on as the cell's own signal, so watchers need to know
    // only the cell.
    connect(controller_.get(), &RequiredLibraryRebuildController::stateChanged, this, &StateCell::changed);
    RequiredLibraryRebuildController* raw = controller_.get();
    // The hook borrows the pointer while controller_ keeps ownership: disposing the cell stops the
    // controller but does not free it, so references to it stay valid until the cell itself is
    // destroyed.
    onDispose([raw] { raw->dispose(); });
}

RequiredLibraryRebuildCell::~RequiredLibraryRebuildCell() = default;

// Rebuild members are made on demand, one key per reason, with the reason's integer value as the
// key. The first callback makes a member, the second hands it to the graph. Both callbacks hold
// pointers or references into this object and the graph, so neither may move.
LibrarySyncCells::LibrarySyncCells(AppGraph& graph)
    : graph_(graph)
    , rebuilds_([this](const int& reason) { return makeRebuild(static_cast<RequiredLibraryRebuildReason>(reason)); },
                [&graph](RequiredLibraryRebuildCell& cell) { graph.adoptMember(cell); })
{
}

LibrarySyncCells::~LibrarySyncCells()
{
    // The destructor body runs before the members are destroyed, so the rebuild cells end while
    // the sync controller their operations came from still exists.
    rebuilds_.disposeAll();
}

// Makes the engine holder once and returns the same one afterwards. The holder outlives engine
// changes: callers keep a pointer to it and ask it for the current engine, which can be absent.
LibrarySyncEngineCell& LibrarySyncCells::engine()
{
    if (engine_) {
        return *engine_;
    }
    // The cell is made before the holder because the callbacks below need its live token. It joins
    // the graph only after the holder exists.
    auto cell = std::make_unique<StateCell>(QStringLiteral("librarySyncEngineProvider"));
    const std::weak_ptr<void> live = cell->liveToken();
    AppGraph* g = &graph_;
    LibrarySyncEngineSources sources{
        .relinkExternalCopies = [g, live](QStringList ids) { return relinkThroughQueue(g, live, std::move(ids)); }};
    // Gives no client once the cell or the graph is gone, the same answer as when nobody is signed
    // in.
    sources.readClient = [g, live]() -> std::shared_ptr<SubsonicApiClient> {
        return live.expired() || g->isDisposed() ? nullptr : g->subsonicApi();
    };
    ValueCell<SyncNetworkPolicy>* policy = &graph_.syncNetworkPolicy();
    // The cell is looked up once but its value is read at each call, so a policy changed later is
    // seen without building the engine anew. Network type and foreground work the same way.
    sources.readPolicy = [policy] { return policy->value(); };
    ValueCell<NetworkType>* type = &graph_.networkType();
    sources.readNetworkType = [type] { return type->value(); };
    // The qualifier is needed: the local variable of the same name is already in scope in its own
    // initialiser and would hide the method. This call also creates the foreground cell if nobody
    // has asked for it yet.
    ValueCell<bool>* foreground = &this->foreground();
    sources.isForeground = [foreground] { return foreground->value(); };
    sources.applySongIdentityAliases = [g, live](QHash<QString, QString> moved) -> QCoro::Task<void> {
        if (graphGone(g, live)) {
            co_return;
        }
        // Matches learnt under the old ids go now, not at the run's end: a
        // run that fails later has moved these ids all the same.
        ValueCell<qint64>& generation = g->queue().songIdentityGeneration();
        // The generation may be disposed before the graph is. The handler is told about the new
        // ids in that case too.
        if (!generation.isDisposed()) {
            generation.setValue(generation.value() + 1);
        }
        // The engine is held until it has taken the new ids.
        if (const std::shared_ptr<TarloPlaybackHandler> handler = g->audioHandler()) {
            co_await handler->applySongIdentityAliases(std::move(moved));
        }
    };
    // No snapshot means that the graph is going or that there is no playback handler; the reader
    // cannot tell the two apart.
    sources.readPlaybackSnapshot = [g, live]() -> std::optional<PlaybackSnapshot> {
        if (live.expired() || g->isDisposed()) {
            return std::nullopt;
        }
        const std::shared_ptr<TarloPlaybackHandler> handler = g->audioHandler();
        if (!handler) {
            return std::nullopt;
        }
        return handler->playbackSnapshot();
    };
    engine_ = std::make_unique<LibrarySyncEngineCell>(std::move(sources));
    engineCell_ = graph_.add(std::move(cell));

    LibrarySyncEngineCell* engine = engine_.get();
    StateCell* owner = engineCell_;
    // Feeds the holder the current database, repository, server and interval in one go, whichever
    // of the signals below fired. Reading the lot each time means that the order in which the
    // client and the server model change does not matter.
    auto follow = [g, engine, owner] {
        if (owner->isDisposed() || g->isDisposed()) {
            return;
        }
        engine->update(&g->database(), &g->serverConfigRepository(), engineServerOf(*g),
                       g->appSettings().model().syncIntervalMinutes());
        // Emitted after the update, so a listener that asks the holder for its engine sees the new
        // one. The started controller relies on this.
        emit owner->changed();
    };
    // The cell is the context object of these connections, so Qt cuts them when the cell is
    // destroyed.
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, follow);
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, owner, follow);
    QObject::connect(&graph_.appSettings(), &StateCell::changed, owner, follow);
    // Connecting does not replay earlier changes; without this first call the holder would stay
    // empty until a setting or the session next changed.
    follow();
    return *engine_;
}

// Builds the controller with its sources, hooks and server signal but does not start it;
// startController does that. The engine holder is made along the way, so engine_ is set once this
// has returned.
LibrarySyncController& LibrarySyncCells::controller()
{
    if (controller_) {
        return *controller_;
    }
    LibrarySyncEngineCell* engine = &this->engine();
    auto cell = std::make_unique<StateCell>(QStringLiteral("librarySyncControllerProvider"));
    AppGraph* g = &graph_;
    // The engine is passed as a callback, not as a pointer, because the holder can replace or drop
    // it when the server or the interval changes.
    controller_ = std::make_unique<LibrarySyncController>(
        graph_.database(), [engine] { return engine->engine(); }, graph_.serverConfigState().model(),
        graph_.appSettings().model().syncIntervalMinutes());
    controller_->setClock([g] { return g->now(); });
    LibrarySyncController::StartupSources startup;
    ValueCell<NetworkType>* type = &graph_.networkType();
    startup.readNetworkType = [type] { return type->value(); };
    startup.readReachability = [g] {
        // A disposed graph reads as offline, so a late question gets an answer without touching
        // the reachability controller.
        return g->isDisposed() ? ServerReachabilityStatus::offline : g->serverReachability().state().status;
    };
    // Once per session the server's extensions are asked again; a late
    // answer of an older session is dropped.
    LibrarySyncController* sync = controller_.get();
    const std::weak_ptr<void> live = cell->liveToken();
    startup.recheckCapabilities = [g, sync, live]() -> QCoro::Task<void> {
        const std::shared_ptr<SubsonicApiClient> client =
            live.expired() || g->isDisposed() ? nullptr : g->subsonicApi();
        if (!client) {
            co_return;
        }
        // Remembered before the request goes out. If it is 7 here and 8 when the answer arrives,
        // the answer belongs to the earlier session and must not be saved over the capabilities of
        // the current server.
        const qint64 session = sync->sessionGeneration();
        ServerCapabilities capabilities = co_await client->getOpenSubsonicExtensions();
        // The token is tested first, since the raw graph and controller pointers may be used only
        // while it holds.
        if (live.expired() || g->isDisposed() || sync->sessionGeneration() != session) {
            co_return;
        }
        co_await g->serverConfigRepository().saveCapabilities(std::move(capabilities));
    };
    controller_->setStartupSources(std::move(startup));
    // Before a manual sync on the home Wi-Fi over the outside address, the
    // home address is tried first.
    auto externalActive = [g] {
        return !g->isDisposed() && g->activeServerAddress().role() == ServerAddressRole::external;
    };
    LibrarySyncController::HomeCheck home;
    home.shouldCheck = [g, type, externalActive] {
        const std::optional<ServerTransportConfig> config = g->serverTransportConfig().value();
        // All of these must hold. With a single address, off Wi-Fi, or with the home address
        // already in use, a manual sync goes ahead without the extra check.
        return config && config->hasSecondAddress() && externalActive() && type->value() == NetworkType::wifi;
    };
    home.recheckNow = [g]() -> QCoro::Task<void> {
        if (!g->isDisposed()) {
            co_await g->serverReachability().recheckNow();
        }
    };
    home.externalActive = externalActive;
    controller_->setHomeCheck(std::move(home));
    // Foreground unless the toolkit has said otherwise.
    const bool foreground = !applicationState_ || *applicationState_ == Qt::ApplicationActive ||
                            *applicationState_ == Qt::ApplicationInactive;
    // Inactive counts as foreground as well: a window that has merely lost focus keeps the
    // foreground behaviour, while Hidden and Suspended do not.
    controller_->setForeground(foreground);
    // The cell has to be stored before the next two calls: installRunHooks takes its live token
    // from controllerCell_, and publishForeground reads the controller made above.
    controllerCell_ = graph_.add(std::move(cell));
    installRunHooks();
    publishForeground();

    LibrarySyncController* controller = controller_.get();
    StateCell* owner = controllerCell_;
    QObject::connect(controller, &LibrarySyncController::stateChanged, owner, &StateCell::changed);
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, [g, controller, owner] {
        if (owner->isDisposed() || g->isDisposed()) {
            return;
        }
        const ServerConfigNotifier& config = g->serverConfigState();
        // A failed read without a model says nothing about the session: it
        // is not a sign-out.
        if (config.error() && !config.model()) {
            return;
        }
        // Reached with a model, or with none and no error. The latter is a real sign-out and is
        // passed on as an empty model.
        controller->onServerConfigChanged(config.model());
    });
    // The cache-upgrade check reads the epoch only once no run is left.
    const std::weak_ptr<void> controllerLive = controllerCell_->liveToken();
    // Registered with the token of the stored cell, so the session gates can keep the callback
    // longer than the controller lives.
    graph_.sessionGates().setActiveRunWaiter(
        [controller, controllerLive] { return waitForRunOf(controller, controllerLive); });
    return *controller_;
}

void LibrarySyncCells::startController()
{
    // Comes before the checks because it sets controllerCell_ and engine_, which the lines below
    // use without a null test.
    LibrarySyncController& made = controller();
    if (controllerStarted_ || disposed_ || controllerCell_->isDisposed()) {
        return;
    }
    // Set before the connections are made, so a second call cannot connect the signals twice.
    controllerStarted_ = true;
    AppGraph* g = &graph_;
    LibrarySyncController* controller = &made;
    LibrarySyncEngineCell* engine = engine_.get();
    ValueCell<NetworkType>* type = &graph_.networkType();
    StateCell* owner = controllerCell_;
    // What may begin a run reaches the controller only from its start: a
    // controller that was only read stays idle.
    // The engine cell emits after each update: a new or gone engine.
    auto enginepresent = std::make_shared<bool>(engine->engine() != nullptr);
    // The engine cell also emits when only the interval changed, so presence is compared with the
    // last seen value. Present to present passes nothing on; present to absent calls
    // onEngineChanged(false) once. The last value sits in a shared pointer because the lambda
    // outlives this call and has to write to it.
    QObject::connect(engineCell_, &StateCell::changed, owner, [engine, controller, owner, enginePresent = enginepresent] {
        const bool present = engine->engine() != nullptr;
        if (!owner->isDisposed() && present != *enginePresent) {
            *enginePresent = present;
            controller->onEngineChanged(present);
        }
    });
    auto lastType = std::make_shared<NetworkType>(type->value());
    QObject::connect(type, &StateCell::changed, owner, [type, controller, owner, lastType] {
        const NetworkType next = type->value();
        if (!owner->isDisposed() && next != *lastType) {
            // Copied before the stored value is overwritten, since the controller wants both ends
            // of the change: going from Wi-Fi to offline passes exactly that pair.
            const NetworkType previous = *lastType;
            *lastType = next;
            controller->onNetworkTypeChanged(previous, next);
        }
    });
    // Not compared with an earlier value here: each emitted state is passed on, even if its status
    // is the same as before.
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, owner,
                     [controller, owner](const ServerReachabilityState& state) {
                         if (!owner->isDisposed()) {
                             controller->onReachabilityChanged(state.status);
                         }
                     });
    // The settings cell emits for settings of any kind. An interval that stays at 60 is ignored;
    // 60 to 15 makes one call with 15.
    auto lastInterval = std::make_shared<qint64>(graph_.appSettings().model().syncIntervalMinutes());
    QObject::connect(&graph_.appSettings(), &StateCell::changed, owner, [g, controller, owner, lastInterval] {
        const qint64 minutes = g->appSettings().model().syncIntervalMinutes();
        if (!owner->isDisposed() && minutes != *lastInterval) {
            *lastInterval = minutes;
            controller->onIntervalChanged(minutes);
        }
    });
    // The first sync's end arms the interval timer and the start-up sync.
    AsyncCell<bool>* required = &graph_.sessionGates().initialSyncRequired();
    auto lastRequired = std::make_shared<std::optional<bool>>(required->state().value);
    QObject::connect(required, &StateCell::changed, owner, [required, controller, owner, lastRequired] {
        const AsyncValue<bool>& next = required->state();
        // Unsettled answers are skipped and leave lastRequired alone. The sequence true, loading,
        // false therefore gives a single call with true as the previous value and false as the
        // next, and the passing reload is not taken for a change.
        if (owner->isDisposed() || !next.value || next.loading) {
            return;
        }
        const std::optional<bool> previous = *lastRequired;
        *lastRequired = next.value;
        if (previous != next.value) {
            controller->onInitialSyncRequiredChanged(previous, *next.value);
        }
    });
    // Worked out again because the application state may have changed since the controller was
    // built: while it is idle, applicationStateChanged only records the state.
    controller_->setForeground(!applicationState_ || *applicationState_ == Qt::ApplicationActive ||
                               *applicationState_ == Qt::ApplicationInactive);
    publishForeground();
    // Comes last, so that the signals are connected and the foreground flag is right before a
    // first run can begin.
    controller_->start();
}

// Gives the controller the calls it makes around a run. Needs controllerCell_ and engine_ to be
// set, so controller() calls it only after both. The hooks share the controller cell's token and
// turn into no-ops or empty answers once that has expired.
void LibrarySyncCells::installRunHooks()
{
    AppGraph* g = &graph_;
    const std::weak_ptr<void> live = controllerCell_->liveToken();
    LibrarySyncEngineCell* engine = engine_.get();
    controller_->setRunHooks({
        .readLibraryCacheEpoch = [g, live] { return libraryCacheEpochFor(g, live); },
        .applySongIdentityAliases =
            [g, live, engine](QHash<QString, QString> moved) {
                return applyAliasesToEngine(g, live, engine, std::move(moved));
            },
        .bumpSongIdentityRevision =
            [g, live, engine] {
                if (!graphGone(g, live)) {
                    engine->bumpSongIdentityRevision();
                }
            },
        .refreshQueuedReplayGain = [g, live] { return refreshQueuedReplayGainOf(g, live); },
        .afterLongAbsence = [g, live](bool signedIn) { return refreshAfterLongAbsence(g, live, signedIn); },
    });
}

// Starts as true, so the engine counts as in the foreground until a controller publishes something
// else. Made on first use because the engine needs it before there is a controller.
ValueCell<bool>& LibrarySyncCells::foreground()
{
    if (!foreground_) {
        foreground_ =
            graph_.add(std::make_unique<ValueCell<bool>>(QStringLiteral("librarySyncForegroundProvider"), true));
    }
    return *foreground_;
}

void LibrarySyncCells::publishForeground()
{
    ValueCell<bool>& cell = foreground();
    // Copies the controller's own view and does not work it out anew. Without a controller the
    // cell keeps the value it has.
    if (controller_ && !cell.isDisposed()) {
        cell.setValue(controller_->isForeground());
    }
}

void LibrarySyncCells::applicationStateChanged(Qt::ApplicationState state)
{
    if (disposed_ || graph_.isDisposed()) {
        return;
    }
    // Recorded before the idle check below, otherwise a change that arrives before the start would
    // be lost to startController.
    applicationState_ = state;
    // An idle controller takes the latest state when it starts.
    if (!controller_ || !controllerStarted_ || controllerCell_->isDisposed()) {
        return;
    }
    // The controller must take the new state first, since the publish after it reads the result
    // back from the controller.
    controller_->onLifecycleStateChanged(appLifecycleStateOf(state));
    publishForeground();
}

StateCell& LibrarySyncCells::controllerCell()
{
    // Called for its side effect: it makes the cell if there is none yet.
    controller();
    return *controllerCell_;
}

// Publishes the sync operation ledger of the current server. The cell is made once; what it
// watches is swapped by followLedgerServer whenever the server id changes.
LibrarySyncCells::LedgerCell& LibrarySyncCells::operationLedger()
{
    if (!ledger_) {
        ledger_ = graph_.add(std::make_unique<LedgerCell>(QStringLiteral("librarySyncOperationLedgerProvider")));
        // Ends the database watch together with the cell, as nobody could receive its rows any
        // more.
        ledger_->onDispose([this] { ledgerWatch_.reset(); });
        QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, ledger_,
                         [this] { followLedgerServer(); });
        // Loads the ledger for the server that is already set, because the connection above
        // reports only later changes.
        followLedgerServer();
    }
    return *ledger_;
}

void LibrarySyncCells::followLedgerServer()
{
    if (ledger_->isDisposed() || graph_.isDisposed()) {
        return;
    }
    const std::optional<ServerConfigModel>& model = graph_.serverConfigState().model();
    const std::optional<qint64> id = model ? model->id : std::nullopt;
    // A change that keeps the server id, such as a new address, leaves the running watch in place.
    // From 4 to 4 returns here; from 4 to 5 goes on and replaces the watch.
    if (ledgerServerId_ && *ledgerServerId_ == id) {
        return;
    }
    ledgerServerId_ = id;
    // The old watch goes before anything new is published, so rows of the previous server cannot
    // land in the cell after the switch.
    ledgerWatch_.reset();
    if (!id) {
        // Without an id there is nothing to query. The empty ledger replaces the rows of the
        // server just left, which would otherwise stay on show.
        ledger_->publish({});
        return;
    }
    auto watch = graph_.database().librarySyncDao().watchOperationLedger(*id);
    auto* source = watch.get();
    LedgerCell* cell = ledger_;
    // The watch is both the sender and the captured pointer, so the pointer is valid whenever this
    // runs. An update without a value publishes nothing and keeps the last rows.
    QObject::connect(source, &WatchQuery::updated, cell, [cell, source] {
        if (source->value()) {
            cell->publish(*source->value());
        }
    });
    QObject::connect(source, &WatchQuery::failed, cell, [cell, source] {
        // The watch reports errors as text; wrapping it in a DatabaseException lets readers of the
        // cell handle it like other database failures.
        cell->fail(std::make_exception_ptr(DatabaseException(source->errorText())));
    });
    // Moving the owner does not move the object, so the source pointer captured above stays right.
    ledgerWatch_ = std::move(watch);
}

AndroidBackgroundSyncReconciler& LibrarySyncCells::backgroundSyncReconciler()
{
    if (!reconciler_) {
        AppGraph* g = &graph_;
        // Enters the provider in the graph only; the reconciler itself is owned here and is not
        // tied to this cell's disposal.
        graph_.add(std::make_unique<StateCell>(QStringLiteral("androidBackgroundSyncReconcilerProvider")));
        reconciler_ = std::make_unique<AndroidBackgroundSyncReconciler>(
            graph_.database(), std::make_unique<AndroidBackgroundSyncScheduler>(), [g] { return g->now(); });
    }
    return *reconciler_;
}

// Builds the dispatcher and the star sync controller on top of it, both idle until
// startAnnotationDispatcher.
AnnotationSyncDispatcher& LibrarySyncCells::annotationDispatcher()
{
    if (dispatcher_) {
        return *dispatcher_;
    }
    auto cell = std::make_unique<StateCell>(QStringLiteral("annotationSyncDispatcherProvider"));
    const std::weak_ptr<void> live = cell->liveToken();
    AppGraph* g = &graph_;
    AnnotationSyncDispatcher::ApiReader api = [g, live]() -> std::shared_ptr<SubsonicApiClient> {
        return live.expired() || g->isDisposed() ? nullptr : g->subsonicApi();
    };
    AnnotationSyncDispatcher::IdentityReader scope = [g, live]() -> std::optional<QString> {
        if (live.expired() || g->isDisposed()) {
            return std::nullopt;
        }
        const std::optional<ServerConfigModel>& model = g->serverConfigState().model();
        if (!model) {
            return std::nullopt;
        }
        const QString id = model->id ? QString::number(*model->id) : QString();
        // Identity in the form id|url|username. With id 3 it starts "3|", and without an id it
        // starts with the bar. The password is left out, so changing it keeps the same identity.
        return id + QLatin1Char('|') + model->url + QLatin1Char('|') + model->username;
    };
    ValueCell<NetworkType>* type = &graph_.networkType();
    // Looks only at the device's network type; whether the server answers is reported separately
    // through the reachability signal.
    std::function<bool()> online = [type] { return type->value() != NetworkType::offline; };
    AnnotationSyncDispatcherOptions options;
    options.clock = [g] { return g->now(); };
    dispatcher_ = std::make_unique<AnnotationSyncDispatcher>(graph_.database(), std::move(api), std::move(scope),
                                                             std::move(online), std::move(options));
    // Made after the dispatcher because it is built on a reference to it.
    dispatchController_ = std::make_unique<StarSyncDispatchController>(*dispatcher_);
    AnnotationSyncDispatcher* dispatcher = dispatcher_.get();
    // Has to be added while the cell is still held here, before it is moved into the graph below.
    cell->onDispose([dispatcher] { dispatcher->dispose(); });
    dispatcherCell_ = graph_.add(std::move(cell));

    return *dispatcher_;
}

void LibrarySyncCells::startAnnotationDispatcher()
{
    // Makes sure that the dispatcher, its controller and dispatcherCell_ exist before the checks
    // read them.
    annotationDispatcher();
    if (dispatcherStarted_ || disposed_ || dispatcherCell_->isDisposed()) {
        return;
    }
    dispatcherStarted_ = true;
    AppGraph* g = &graph_;
    // Runs begin on reachability and sign-in changes only from the start.
    StarSyncDispatchController* starSync = dispatchController_.get();
    StateCell* owner = dispatcherCell_;
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, owner,
                     [starSync, owner](const ServerReachabilityState& state) {
                         if (!owner->isDisposed()) {
                             // Only online counts as reachable; every other status is passed as
                             // false.
                             starSync->reachabilityChanged(state.status == ServerReachabilityStatus::online);
                         }
                     });
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, [g, starSync, owner] {
        if (!owner->isDisposed() && !g->isDisposed()) {
            starSync->configurationChanged(dispatchConfigurationOf(g->serverConfigState().model()));
        }
    });
    // Gives the star sync the present configuration by hand, since the signal reports only later
    // changes. It comes before the start, so the dispatcher does not begin with the star sync
    // unaware of who is signed in.
    dispatchController_->configurationChanged(dispatchConfigurationOf(graph_.serverConfigState().model()));
    dispatcher_->start();
}

std::shared_ptr<RequiredLibraryRebuildCell> LibrarySyncCells::rebuild(RequiredLibraryRebuildReason reason)
{
    const int key = static_cast<int>(reason);
    // Returns the member for this reason, made through makeRebuild if there is none. How long the
    // family holds it is steered by the controller's keptAliveChanged signal.
    std::shared_ptr<RequiredLibraryRebuildCell> cell = rebuilds_.get(key);
    // A run that began while the member was made holds it from now on.
    if (!disposed_ && cell->controller().isKeptAlive()) {
        rebuilds_.keep(key);
    }
    return cell;
}

// Collects what a rebuild needs as callbacks and builds the controller around them. Taking the
// sync operations calls controller(), so this can create the sync controller, though it does not
// start it.
std::unique_ptr<RequiredLibraryRebuildCell> LibrarySyncCells::makeRebuild(RequiredLibraryRebuildReason reason)
{
    AppGraph* g = &graph_;
    ValueCell<SyncNetworkPolicy>* policy = &graph_.syncNetworkPolicy();
    TarloDatabase* database = &graph_.database();
    // Both resets leave downloads alone; the upgrade's is the same reset,
    // done on behalf of the cache-system upgrade.
    auto resetCaches = [g, database]() -> QCoro::Task<void> {
        LibraryCacheResetService::Operations operations;
        operations.clearCoverArtCaches = [g]() -> QCoro::Task<void> {
            if (!g->isDisposed()) {
                co_await g->coverArt().clearCoverArtCaches();
            }
        };
        operations.clearIntegrationLibraryCache = [g]() -> QCoro::Task<void> {
            if (!g->isDisposed()) {
                co_await g->integrations().clearIntegrationLibraryCache();
            }
        };
        // The service lives in the coroutine's frame, so it lasts until the awaited reset has
        // finished.
        LibraryCacheResetService reset(*database, std::move(operations));
        co_await reset.reset();
    };
    RequiredLibraryRebuildController::Inputs in{
        .database = &graph_.database(),
        .readServer = [g]() -> std::optional<ServerConfigModel> {
            return g->isDisposed() ? std::nullopt : g->serverConfigState().model();
        },
        .readReachability = [g] {
            return g->isDisposed() ? ServerReachabilityStatus::offline : g->serverReachability().state().status;
        },
        .readNetworkPolicy = [policy] { return policy->value(); },
        .sync = RequiredLibraryRebuildController::syncOperationsOf(controller()),
        .resetLibraryCache = resetCaches,
        .resetLibraryCacheForUpgrade = resetCaches,
        .recordLibraryCacheEpoch = [g]() -> QCoro::Task<void> {
            const std::shared_ptr<CacheSystemUpgradeService> service =
                g->isDisposed() ? nullptr : g->sessionGates().cacheSystemUpgradeService();
            // Without a service no epoch is recorded, and the task still ends normally.
            if (service) {
                co_await service->markCurrentEpoch();
            }
        },
        .recheckCacheUpgradeNeeded = [g]() -> QCoro::Task<bool> {
            if (g->isDisposed()) {
                // Throws where the neighbouring callbacks return quietly: either boolean would be
                // a real answer, and false would read as no upgrade being needed.
                throw OperationCancelledException(QStringLiteral("cache upgrade check"));
            }
            co_return co_await g->sessionGates().recheckCacheSystemUpgradeNow();
        },
        .readLibraryCacheEpoch = [g]() -> QCoro::Task<std::optional<qint64>> {
            if (g->isDisposed()) {
                co_return std::nullopt;
            }
            const std::optional<int> epoch = co_await g->sessionGates().currentLibraryCacheEpoch();
            if (!epoch) {
                co_return std::nullopt;
            }
            co_return qint64(*epoch);
        },
        .invalidateInitialSyncRequired = [g] {
            if (!g->isDisposed()) {
                g->sessionGates().refreshInitialSyncRequired();
            }
        },
        .showInitialSyncCompletionWarning = [g] {
            if (!g->isDisposed()) {
                g->sessionGates().initialSyncCompletionWarning().show();
            }
        },
        .readoptPermanentDownloads = [g](bool adoptAllRecognised) {
            if (g->isDisposed()) {
                return;
            }
            DownloadService* service = &g->downloads().downloadService();
            // The callback returns at once and the re-adoption goes on by itself, so the rebuild
            // does not wait for it.
            launchDetached(service->readoptOnce(adoptAllRecognised), QStringLiteral("permanent download re-adoption"));
        },
        .signOut = [g](bool clearServerData) -> QCoro::Task<void> {
            co_await g->signOutService().signOut(clearServerData);
        },
        .reloadServerConfig = [g]() -> QCoro::Task<void> {
            co_await g->serverConfigState().reload();
        },
    };
    auto controller = std::make_unique<RequiredLibraryRebuildController>(reason, std::move(in));
    // Taken before the controller is moved into the cell. The object stays at the same address, so
    // the connections below can use the pointer.
    RequiredLibraryRebuildController* raw = controller.get();
    auto cell = std::make_unique<RequiredLibraryRebuildCell>(std::move(controller));
    RequiredLibraryRebuildCell* owner = cell.get();
    // Held by the family while a run or a cancel-and-sign-out is in flight.
    const int key = static_cast<int>(reason);
    QObject::connect(raw, &RequiredLibraryRebuildController::keptAliveChanged, owner, [this, key](bool kept) {
        // Teardown empties the family itself, so a controller that lets go during it must not
        // change the family again.
        if (disposed_) {
            return;
        }
        if (kept) {
            rebuilds_.keep(key);
        } else {
            rebuilds_.release(key);
        }
    });
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, [raw, owner] {
        if (!owner->isDisposed()) {
            // The new model is not passed along; the controller can fetch it through its
            // readServer callback.
            raw->onServerConfigChanged();
        }
    });
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, owner,
                     [raw, owner](const ServerReachabilityState& state) {
                         if (!owner->isDisposed()) {
                             raw->onReachabilityChanged(state.status);
                         }
                     });
    QObject::connect(policy, &StateCell::changed, owner, [raw, owner, policy] {
        if (!owner->isDisposed()) {
            raw->onNetworkPolicyChanged(policy->value());
        }
    });
    return cell;
}

QCoro::Task<void> LibrarySyncCells::dispose()
{
    if (disposed_) {
        co_return;
    }
    // Set before the first suspension, so the start methods and the keep-alive handler already see
    // it while the teardown is waiting. A second call returns at once and does not wait for the
    // first to finish.
    disposed_ = true;
    // Rebuilds go first because they work through the sync controller. That in turn reads its
    // engine from the holder, which is why the holder is disposed last.
    rebuilds_.disposeAll();
    if (dispatcher_) {
        co_await dispatcher_->shutdown();
    }
    if (controller_) {
        co_await controller_->dispose();
    }
    if (engine_) {
        co_await engine_->dispose();
    }
    co_return;
}

// Ends the rebuild members only. It leaves disposed_ as it is and does not touch the dispatcher,
// the controller or the engine, whose end is awaited in dispose().
void LibrarySyncCells::disposeFamilies()
{
    rebuilds_.disposeAll();
}

} // namespace tarlo
