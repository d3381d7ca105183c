#include "providers/library_sync_cells.h"

#include "features/cache/data/library_cache_reset_service.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/presentation/library_sync_controller.h"
#include "features/library/presentation/required_library_rebuild_controller.h"
#include "features/player/data/tarlo_playback_handler.h"
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/app_graph.h"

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

std::optional<StarSyncDispatchController::Configuration> dispatchConfigurationOf(
    const std::optional<ServerConfigModel>& model)
{
    if (!model) {
        return std::nullopt;
    }
    return StarSyncDispatchController::Configuration{model->id, model->url, model->username, model->password};
}

} // namespace

RequiredLibraryRebuildCell::RequiredLibraryRebuildCell(std::unique_ptr<RequiredLibraryRebuildController> controller)
    : StateCell(QStringLiteral("requiredLibraryRebuildControllerProvider"))
    , controller_(std::move(controller))
{
    connect(controller_.get(), &RequiredLibraryRebuildController::stateChanged, this, &StateCell::changed);
    RequiredLibraryRebuildController* raw = controller_.get();
    onDispose([raw] { raw->dispose(); });
}

RequiredLibraryRebuildCell::~RequiredLibraryRebuildCell() = default;

LibrarySyncCells::LibrarySyncCells(AppGraph& graph)
    : graph_(graph)
    , rebuilds_([this](const int& reason) { return makeRebuild(static_cast<RequiredLibraryRebuildReason>(reason)); },
                [&graph](RequiredLibraryRebuildCell& cell) { graph.adoptMember(cell); })
{
}

LibrarySyncCells::~LibrarySyncCells()
{
    rebuilds_.disposeAll();
}

LibrarySyncEngineCell& LibrarySyncCells::engine()
{
    if (engine_) {
        return *engine_;
    }
    auto cell = std::make_unique<StateCell>(QStringLiteral("librarySyncEngineProvider"));
    const std::weak_ptr<void> live = cell->liveToken();
    AppGraph* g = &graph_;
    LibrarySyncEngineSources sources;
    sources.readClient = [g, live]() -> std::shared_ptr<SubsonicApiClient> {
        return live.expired() || g->isDisposed() ? nullptr : g->subsonicApi();
    };
    ValueCell<SyncNetworkPolicy>* policy = &graph_.syncNetworkPolicy();
    sources.readPolicy = [policy] { return policy->value(); };
    ValueCell<NetworkType>* type = &graph_.networkType();
    sources.readNetworkType = [type] { return type->value(); };
    sources.isForeground = [] { return true; };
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
    auto follow = [g, engine, owner] {
        if (owner->isDisposed() || g->isDisposed()) {
            return;
        }
        engine->update(&g->database(), &g->serverConfigRepository(), engineServerOf(*g),
                       g->appSettings().model().syncIntervalMinutes());
        emit owner->changed();
    };
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, follow);
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, owner, follow);
    QObject::connect(&graph_.appSettings(), &StateCell::changed, owner, follow);
    follow();
    return *engine_;
}

LibrarySyncController& LibrarySyncCells::controller()
{
    if (controller_) {
        return *controller_;
    }
    LibrarySyncEngineCell* engine = &this->engine();
    auto cell = std::make_unique<StateCell>(QStringLiteral("librarySyncControllerProvider"));
    AppGraph* g = &graph_;
    controller_ = std::make_unique<LibrarySyncController>(
        graph_.database(), [engine] { return engine->engine(); }, graph_.serverConfigState().model(),
        graph_.appSettings().model().syncIntervalMinutes());
    controller_->setClock([g] { return g->now(); });
    LibrarySyncController::StartupSources startup;
    ValueCell<NetworkType>* type = &graph_.networkType();
    startup.readNetworkType = [type] { return type->value(); };
    startup.readReachability = [g] {
        return g->isDisposed() ? ServerReachabilityStatus::offline : g->serverReachability().state().status;
    };
    controller_->setStartupSources(std::move(startup));
    controllerCell_ = graph_.add(std::move(cell));

    LibrarySyncController* controller = controller_.get();
    StateCell* owner = controllerCell_;
    QObject::connect(controller, &LibrarySyncController::stateChanged, owner, &StateCell::changed);
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, [g, controller, owner] {
        if (!owner->isDisposed() && !g->isDisposed()) {
            controller->onServerConfigChanged(g->serverConfigState().model());
        }
    });
    // The engine cell emits after each update: a new or gone engine.
    auto enginepresent = std::make_shared<bool>(engine->engine() != nullptr);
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
            const NetworkType previous = *lastType;
            *lastType = next;
            controller->onNetworkTypeChanged(previous, next);
        }
    });
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, owner,
                     [controller, owner](const ServerReachabilityState& state) {
                         if (!owner->isDisposed()) {
                             controller->onReachabilityChanged(state.status);
                         }
                     });
    auto lastInterval = std::make_shared<qint64>(graph_.appSettings().model().syncIntervalMinutes());
    QObject::connect(&graph_.appSettings(), &StateCell::changed, owner, [g, controller, owner, lastInterval] {
        const qint64 minutes = g->appSettings().model().syncIntervalMinutes();
        if (!owner->isDisposed() && minutes != *lastInterval) {
            *lastInterval = minutes;
            controller->onIntervalChanged(minutes);
        }
    });
    controller_->start();
    return *controller_;
}

StateCell& LibrarySyncCells::controllerCell()
{
    controller();
    return *controllerCell_;
}

AnnotationSyncDispatcher& LibrarySyncCells::annotationDispatcher()
{
    if (dispatcher_) {
        return *dispatcher_;
    }
    auto cell = std::make_unique<StateCell>(QStringLiteral("annotationSyncDispatcherProvider"));
    const std::weak_ptr<void> live = cell->liveToken();
    AppGraph* g = &graph_;
    AnnotationSyncDispatcher::ApiReader api = [g, live]() -> SubsonicApiClient* {
        return live.expired() || g->isDisposed() ? nullptr : g->subsonicApi().get();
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
        return id + QLatin1Char('|') + model->url + QLatin1Char('|') + model->username;
    };
    ValueCell<NetworkType>* type = &graph_.networkType();
    std::function<bool()> online = [type] { return type->value() != NetworkType::offline; };
    AnnotationSyncDispatcherOptions options;
    options.clock = [g] { return g->now(); };
    dispatcher_ = std::make_unique<AnnotationSyncDispatcher>(graph_.database(), std::move(api), std::move(scope),
                                                             std::move(online), std::move(options));
    dispatchController_ = std::make_unique<StarSyncDispatchController>(*dispatcher_);
    AnnotationSyncDispatcher* dispatcher = dispatcher_.get();
    cell->onDispose([dispatcher] { dispatcher->dispose(); });
    dispatcherCell_ = graph_.add(std::move(cell));

    StarSyncDispatchController* starSync = dispatchController_.get();
    StateCell* owner = dispatcherCell_;
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, owner,
                     [starSync, owner](const ServerReachabilityState& state) {
                         if (!owner->isDisposed()) {
                             starSync->reachabilityChanged(state.status == ServerReachabilityStatus::online);
                         }
                     });
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, owner, [g, starSync, owner] {
        if (!owner->isDisposed() && !g->isDisposed()) {
            starSync->configurationChanged(dispatchConfigurationOf(g->serverConfigState().model()));
        }
    });
    dispatchController_->configurationChanged(dispatchConfigurationOf(graph_.serverConfigState().model()));
    dispatcher_->start();
    return *dispatcher_;
}

InitialSyncCompletionWarningController& LibrarySyncCells::initialSyncCompletionWarning()
{
    if (!initialSyncWarning_) {
        initialSyncWarning_ = std::make_unique<InitialSyncCompletionWarningController>();
    }
    return *initialSyncWarning_;
}

std::shared_ptr<RequiredLibraryRebuildCell> LibrarySyncCells::rebuild(RequiredLibraryRebuildReason reason)
{
    const int key = static_cast<int>(reason);
    std::shared_ptr<RequiredLibraryRebuildCell> cell = rebuilds_.get(key);
    // A run that began while the member was made holds it from now on.
    if (!disposed_ && cell->controller().isKeptAlive()) {
        rebuilds_.keep(key);
    }
    return cell;
}

std::unique_ptr<RequiredLibraryRebuildCell> LibrarySyncCells::makeRebuild(RequiredLibraryRebuildReason reason)
{
    AppGraph* g = &graph_;
    RequiredLibraryRebuildController::Inputs in;
    in.database = &graph_.database();
    in.readServer = [g]() -> std::optional<ServerConfigModel> {
        return g->isDisposed() ? std::nullopt : g->serverConfigState().model();
    };
    in.readReachability = [g] {
        return g->isDisposed() ? ServerReachabilityStatus::offline : g->serverReachability().state().status;
    };
    ValueCell<SyncNetworkPolicy>* policy = &graph_.syncNetworkPolicy();
    in.readNetworkPolicy = [policy] { return policy->value(); };
    in.sync = RequiredLibraryRebuildController::syncOperationsOf(controller());
    TarloDatabase* database = &graph_.database();
    in.resetLibraryCache = [database]() -> QCoro::Task<void> {
        LibraryCacheResetService reset(*database, {});
        co_await reset.reset();
    };
    in.signOut = [g](bool clearServerData) -> QCoro::Task<void> {
        co_await g->signOutService().signOut(clearServerData);
    };
    in.reloadServerConfig = [g]() -> QCoro::Task<void> {
        co_await g->serverConfigState().reload();
    };
    InitialSyncCompletionWarningController* warning = &initialSyncCompletionWarning();
    in.showInitialSyncCompletionWarning = [warning] { warning->show(); };
    auto controller = std::make_unique<RequiredLibraryRebuildController>(reason, std::move(in));
    RequiredLibraryRebuildController* raw = controller.get();
    auto cell = std::make_unique<RequiredLibraryRebuildCell>(std::move(controller));
    RequiredLibraryRebuildCell* owner = cell.get();
    // Held by the family while a run or a cancel-and-sign-out is in flight.
    const int key = static_cast<int>(reason);
    QObject::connect(raw, &RequiredLibraryRebuildController::keptAliveChanged, owner, [this, key](bool kept) {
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
    disposed_ = true;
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

void LibrarySyncCells::disposeFamilies()
{
    rebuilds_.disposeAll();
}

} // namespace tarlo
