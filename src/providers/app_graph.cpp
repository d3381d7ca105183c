/*
 * Builds the cells and services the application runs on, owns them and takes them down in a fixed
 * order. The constructor makes the core, network, usage, server, reconciliation and audio parts;
 * other groups are made by their accessor on first use. Parts follow each other through property
 * bindings and `changed` signals, so a new server model reaches the client and the reachability
 * checks without a direct call. Cells are disposed in the reverse of the order they were added.
 * dispose() is the awaited exit that lets pending writes land; the destructor alone waits for
 * nothing.
 */
#include "providers/app_graph.h"

#include "features/mixes/data/personal_radio_notifier.h"

#include "features/mixes/data/same_vibes_notifier.h"

#include "features/mixes/data/instant_mix_notifier.h"
#include "features/player/data/deferred_queue_restore_controller.h"
#include "features/library/data/artist_playback_controller.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/required_hook.h"
#include "common/error_description.h"
#include "common/lifetime_guard.h"
#include "common/operation_cancelled_exception.h"
#include "common/network_connections.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/data/eq_repository.h"
#include "features/equalizer/data/eq_controller.h"
#include "database/database_errors.h"
#include "database/tables/app_settings_table.h"
#include "database/tarlo_database.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "api/models/capabilities_json.h"
#include "common/network_usage_meter.h"
#include "common/task_timeout.h"
#include "database/daos/network_usage_dao.h"
#include "database/daos/server_dao.h"
#include "features/server/data/active_server_client.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_credential_store.h"
#include "features/server/data/server_data_reset_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/server/domain/session_transition.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/server/domain/server_reachability_controller.h"
#include "providers/appearance_cells.h"
#include "providers/artist_playback_resolver_provider.h"
#include "providers/cover_art_cells.h"
#include "providers/download_cells.h"
#include "providers/home_cells.h"
#include "providers/artist_catalogue_cells.h"
#include "providers/update_cells.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/library/data/android_background_sync.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "audio/mpv_backend/mpv_library.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/playback_volume.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "providers/playback_engine_assembly.h"
#include "providers/playback_state_cells.h"
#include "providers/mix_cells.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "providers/queue_cells.h"
#include "providers/rolling_cache_cells.h"
#include "providers/session_gate_cells.h"
#include "providers/session_services.h"
#include "providers/setup_highlights_provider.h"
#include "providers/watch_rereads.h"
#include "features/player/data/linux_tarlo_playback_handler.h"
#include "features/player/data/playback_warnings.h"
#include "providers/integration_cells.h"
#include "features/player/data/scrobble_service.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/playlist_search_cells.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/network_cells.h"
#include "providers/preference_cells.h"
#include "providers/platform_network_connections.h"

#include <QCoreApplication>
#include <QPointer>

namespace tarlo {

namespace {

// libmpv may still be loading off the UI thread when the first attempt
// starts; a library that failed to load was logged then, and the engine
// build meets the same failure.
QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> buildEngineAfterAudioLibrary(AppGraph& graph)
{
    // The library loads once per process: a graph that went while it loaded
    // (a later graph's start is what completes the load) must not be touched.
    const QPointer<const QObject> alive(&graph);
    try {
        co_await MpvLibrary::whenLoaded().wait();
    } catch (...) {
    }
    // This test has to come before isDisposed(): `graph` is a plain reference, and once the graph
    // is destroyed even asking it a question would touch freed memory. Only the QPointer can tell
    // that case apart.
    if (!alive) {
        throw ContextGoneException();
    }
    if (graph.isDisposed()) {
        // Exit began: no assembly is made now, no engine built.
        throw std::runtime_error("The playback engine is not built after exit began.");
    }
    co_return co_await graph.engineAssembly().build();
}

// Keyring calls that answer end in moments and get a second to do so; one
// still waiting then is cancelled, so that a keyring that never answers does
// not hold the exit. `wait` gives a new wait for the same work each call.
QCoro::Task<void> awaitCancellingKeyring(std::function<QCoro::Task<void>()> wait, SecureCredentialStore* keyring,
                                         QString work)
{
    // A catch handler may not contain co_await, so the flag carries the outcome out of the try
    // block. A failure of the work counts like a timeout here: both lead on to the cancellation
    // and the second wait.
    bool ended = false;
    try {
        co_await withTimeout(wait(), std::chrono::seconds(1), work);
        ended = true;
    } catch (...) {
    }
    if (ended) {
        co_return;
    }
    if (keyring) {
        keyring->cancelPending();
    }
    // Gives the work time to unwind after the cancellation. With the first second this holds the
    // caller for about five seconds at most, and a failure is logged rather than thrown, so the
    // exit goes on to its next step.
    try {
        co_await withTimeout(wait(), std::chrono::seconds(4), work);
    } catch (...) {
        AppLogger::warning(work + QStringLiteral(" still running at exit"));
    }
}

// Gives lambdas that are not coroutines themselves a task to return when there is nothing to wait
// for.
QCoro::Task<void> finishedTask()
{
    co_return;
}

} // namespace

// ---- settings stream ----

AppSettingsCell::AppSettingsCell(TarloDatabase& database, SettingsRepository& repository, QObject* parent)
    : StateCell(QStringLiteral("appSettingsProvider"), parent)
    , repository_(repository)
    , model_(AppSettingsModel::defaults())
{
    // The watch only says the row may have changed; the repository reads
    // it, credentials included.
    std::function<int(Connection&)> query = [](Connection&) { return 0; };
    watch_ = database.watch<int>(WatchedTables{AppSettingsTable::info()}, query);
    // A read begun before a commit is dropped when it lands: no writer, nor
    // anyone who follows the stream, sees the old row after its own write.
    rereads_ = new WatchRereads(*watch_,
                                WatchRereads::Hooks{
                                    .outdated = [this] { ++generation_; },
                                    .reread =
                                        [this] {
                                            // refresh() runs load() up to its first suspension, so
                                            // a read still under way is already counted when the
                                            // next line looks. The waiters are then left for
                                            // load() to settle, and are settled here only if no
                                            // read is outstanding.
                                            refresh();
                                            settleCurrentWaiters();
                                        },
                                },
                                this);
    // A failing watch marks the cell as failing but leaves the last model in place, so readers
    // keep their values while the error is shown.
    connect(watch_.get(), &WatchQuery::failed, this, [this] {
        error_ = watch_->failure();
        failing_.setValue(true);
        emit changed();
    });
    // Raising the generation turns a read still running into an outdated one. waitForCurrent()
    // callers are released here because no reread will follow. waitForReads() callers are left
    // alone: load() releases them when the last read has really ended.
    onDispose([this] {
        ++generation_;
        watch_.reset();
        // The list is emptied before anyone is completed, so a waiter that resumes at once and
        // waits again joins a new list instead of changing the one being walked.
        for (const Completer<Unit>& waiter : std::exchange(currentWaiters_, {})) {
            waiter.complete();
        }
    });
}

AppSettingsCell::~AppSettingsCell()
{
    // Called here, while this class's members still exist: the dispose callback set in the
    // constructor uses them, and by the time the base destructor runs they are gone.
    dispose();
}

void AppSettingsCell::refresh()
{
    if (isDisposed()) {
        return;
    }
    // Of overlapping reads only the latest may publish: with reads 4 and 5 running, read 4 finds
    // generation_ at 5 when it lands and drops its result, whichever of them finishes first.
    launchDetached(load(++generation_), QStringLiteral("Settings read"));
}

QCoro::Task<void> AppSettingsCell::waitForReads()
{
    // Counts running reads, outdated ones included, because they too use the repository. A reread
    // that is only queued does not count, which is the difference from waitForCurrent().
    if (readsRunning_ == 0) {
        co_return;
    }
    Completer<Unit> idle;
    readWaiters_.push_back(idle);
    co_await idle.wait();
}

bool AppSettingsCell::current() const
{
    // A queued reread means a commit was seen whose row is not read yet, so the model is already
    // out of date. A disposed cell counts as current, since nobody should wait for a read that
    // will not come.
    return isDisposed() || (readsRunning_ == 0 && !rereads_->rereadQueued());
}

void AppSettingsCell::settleCurrentWaiters()
{
    if (!current()) {
        return;
    }
    for (const Completer<Unit>& waiter : std::exchange(currentWaiters_, {})) {
        waiter.complete();
    }
}

QCoro::Task<void> AppSettingsCell::waitForCurrent()
{
    if (current()) {
        co_return;
    }
    // The wait ends after a failed read too: it promises that no read is outstanding, not that the
    // last one succeeded. Callers that need to know must look at the failure state.
    Completer<Unit> settled;
    currentWaiters_.push_back(settled);
    co_await settled.wait();
}

QCoro::Task<void> AppSettingsCell::load(quint64 generation)
{
    // Taken before the first suspension, so that after the await its expiry tells whether the cell
    // was disposed in the meantime.
    std::weak_ptr<void> live = liveToken();
    std::optional<AppSettingsModel> model;
    std::exception_ptr failure;
    // Counted before the first suspension: whoever calls refresh() and then asks current() or
    // waitForReads() must find this read already running.
    ++readsRunning_;
    try {
        model = co_await repository_.loadSettings();
    } catch (...) {
        failure = std::current_exception();
    }
    // The graph awaits running reads before it lets the repository go, so
    // this object is still here.
    if (--readsRunning_ == 0) {
        // These waiters are released before the disposal and generation tests below. The exit
        // waits for reads on a cell it has already disposed, so an early return placed above this
        // would leave that wait pending for good.
        for (const Completer<Unit>& waiter : std::exchange(readWaiters_, {})) {
            waiter.complete();
        }
    }
    if (live.expired()) {
        co_return;
    }
    // An outdated read publishes neither its model nor its failure. It may still be the last one
    // running, so the waiters get their chance to settle.
    if (generation != generation_) {
        settleCurrentWaiters();
        co_return;
    }
    if (model) {
        error_ = {};
        // Together: a binding that reads both sees the first model at once,
        // even when it equals the defaults.
        Qt::beginPropertyUpdateGroup();
        hasModel_.setValue(true);
        failing_.setValue(false);
        model_.setValue(*model);
        Qt::endPropertyUpdateGroup();
    } else {
        // Not retryable: a database failure. The last model stays.
        error_ = failure;
        failing_.setValue(true);
        AppLogger::warning(QStringLiteral("Settings read failed: ") + typeNameOf(failure));
    }
    emit changed();
    settleCurrentWaiters();
}

// ---- server cell rules ----

int maxConnectionsPerHostFor(NetworkType type)
{
    switch (type) {
    case NetworkType::wifi:
        return 24;
    case NetworkType::other:
        return 12;
    case NetworkType::cellular:
        return 8;
    // Offline shares the last return with values outside the enumeration, and so gets the smallest
    // limit, 4.
    case NetworkType::offline:
        break;
    }
    return 4;
}

QString serverHostListOf(const std::optional<ServerConfigModel>& model)
{
    if (!model) {
        return {};
    }
    QStringList addresses{model->url};
    if (model->alternateUrl) {
        addresses << *model->alternateUrl;
    }
    QStringList hosts;
    for (const QString& address : addresses) {
        // Scheme, port, path and letter case drop out here, so editing only those leaves the list,
        // and whatever is bound to it, unchanged. An address in which QUrl finds no host adds
        // nothing.
        const QString host = QUrl(address.trimmed()).host().toLower();
        if (!host.isEmpty()) {
            hosts << host;
        }
    }
    return hosts.join(QLatin1Char(','));
}

QSet<QString> serverHostsOf(const QString& hostList)
{
    QSet<QString> hosts;
    // SkipEmptyParts matters for the empty list: without it the split yields one empty part, and
    // the set would hold an empty host instead of nothing. A host named by both addresses appears
    // once.
    for (const QString& host : hostList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        hosts.insert(host);
    }
    return hosts;
}

bool capabilitiesSupportSonicSimilarity(const std::optional<QString>& capabilitiesJson)
{
    try {
        return tryParseJsonObject(capabilitiesJson,
                                  [](const ServerCapabilities& c) { return c.supportsSonicSimilarity(); });
    } catch (...) {
        // Members of the wrong kind: no answer, not a failure of the request.
        return false;
    }
}

// ---- graph ----

AppGraph::AppGraph(Overrides overrides, std::vector<StateContainerObserver*> observers, QObject* parent)
    : QObject(parent)
    , overrides_(std::move(overrides))
    , observers_(std::move(observers))
{
    // The order is a dependency chain. The network cells bind to the settings, the usage meter
    // reads the network type, the server client reports to the meter, reconciliation reads the
    // reachability controller, and the audio cells connect to the API cell. Moving a step up would
    // use a pointer that is not set yet.
    buildCoreCells();
    buildNetworkCells();
    buildUsageCells();
    buildServerCells();
    buildReconciliationCells();
    buildAudioCells();
}

AppGraph::~AppGraph()
{
    // A graph left without dispose() still stops every cell; only the
    // awaited parts (closing its own database) are not waited for.
    session_.reset();
    disposeGroupFamilies();
    // Last added goes first: a cell is added after the cells it reads, so it stops while they are
    // still there.
    for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
        (*it)->dispose();
    }
    // Freed by hand in the destructor body, while the graph's other members exist; the cells'
    // callbacks capture `this` and reach into them.
    cells_.clear();
}

void AppGraph::startBackgroundServices()
{
    if (backgroundStarted_ || disposed_) {
        return;
    }
    // Set before the calls below, so a call that comes back here returns at once. It is never
    // cleared: after a sign-out the services are restarted by the invalidateSessionProviders step,
    // not by this method.
    backgroundStarted_ = true;
    // The download cells first, as the start-up always made them: the cells
    // they read come before them.
    DownloadCells& transfers = downloads();
    integrations().startScrobbleService();
    librarySync().startController();
    transfers.startService();
}

void AppGraph::startSessionServices()
{
    if (disposed_) {
        return;
    }
    startBackgroundServices();
    // Keeps a SessionServices that already exists, so repeated starts are harmless; only
    // stopSessionServices() makes room for a new one.
    if (!session_) {
        session_ = std::make_unique<SessionServices>(*this);
    }
}

void AppGraph::stopSessionServices()
{
    session_.reset();
}

QDateTime AppGraph::now() const
{
    return overrides_.clock ? overrides_.clock() : QDateTime::currentDateTimeUtc();
}

void AppGraph::adopt(std::unique_ptr<StateCell> cell)
{
    // The cell has two owners on paper, its QObject parent and cells_. That does not free it
    // twice: the destructor clears cells_ first, and a QObject that is deleted removes itself from
    // its parent.
    cell->setParent(this);
    adoptMember(*cell);
    cells_.push_back(std::move(cell));
}

void AppGraph::adoptMember(StateCell& cell)
{
    // Cells registered here are announced to the observers but not put in cells_, so whoever owns
    // them must also dispose them. The observers are plain pointers that are called at disposal,
    // and therefore have to stay valid until the last cell has gone.
    cell.disposedHook = [this](const QString& name) {
        for (StateContainerObserver* observer : observers_) {
            observer->didDisposeCell(name);
        }
    };
    for (StateContainerObserver* observer : observers_) {
        observer->didAddCell(cell.name());
    }
}

QStringList AppGraph::liveCells() const
{
    QStringList names;
    for (const auto& cell : cells_) {
        if (!cell->isDisposed()) {
            names << cell->name();
        }
    }
    return names;
}

void AppGraph::buildCoreCells()
{
    auto databaseCell = std::make_unique<StateCell>(QStringLiteral("tarloDatabaseProvider"));
    // database_ is a borrowed pointer in both cases. Only a database made here also sits in
    // ownDatabase_, and that is the one dispose() closes; an override is left open for its owner.
    if (overrides_.database) {
        database_ = overrides_.database;
    } else {
        ownDatabase_ = std::make_unique<TarloDatabase>();
        database_ = ownDatabase_.get();
    }
    add(std::move(databaseCell));

    // One secure store for every secret of the graph: its calls queue one
    // after another, and the keyring sees one client.
    std::unique_ptr<CredentialBackend> backend;
    if (overrides_.credentialBackend) {
        backend = overrides_.credentialBackend();
    } else {
        backend = std::make_unique<QtKeychainCredentialBackend>();
    }
    credentials_ = std::make_unique<SecureCredentialStore>(std::move(backend));

    auto repositoryCell = std::make_unique<StateCell>(QStringLiteral("settingsRepositoryProvider"));
    // With an override the DAO pointer, the store and ownSettingsRepository_ stay null, and
    // dispose() then skips the wait for the repository's loads.
    if (overrides_.settingsRepository) {
        settingsRepository_ = overrides_.settingsRepository;
    } else {
        settingsDao_ = &database_->appSettingsDao();
        settingsStore_ = std::make_unique<AppSettingsDaoStore>(*settingsDao_);
        ownSettingsRepository_ = std::make_unique<SettingsRepository>(*settingsStore_, *credentials_);
        settingsRepository_ = ownSettingsRepository_.get();
    }
    add(std::move(repositoryCell));

    appSettings_ = add(std::make_unique<AppSettingsCell>(*database_, *settingsRepository_));

    auto eqRepositoryCell = std::make_unique<StateCell>(QStringLiteral("eqRepositoryProvider"));
    eqDao_ = &database_->eqDao();
    eqRepository_ = std::make_unique<EqRepository>(*eqDao_);
    add(std::move(eqRepositoryCell));

    appLocale_ = add(std::make_unique<ValueCell<std::optional<QString>>>(QStringLiteral("appLocaleProvider")));
    // The binding holds a plain pointer. The settings cell was added earlier and so is disposed
    // after this one.
    AppSettingsCell* settings = appSettings_;
    // Reading the property inside the binding registers it as a dependency, so the locale follows
    // the settings without a signal connection.
    appLocale_->setBinding([settings] { return settings->property().value().appLocale(); });

    packageInfo_ = add(std::make_unique<AsyncCell<PackageInfo>>(QStringLiteral("packageInfoProvider"),
                                                                []() -> QCoro::Task<PackageInfo> {
                                                                    co_return PackageInfo{
                                                                        QCoreApplication::applicationName(),
                                                                        QCoreApplication::applicationVersion(),
                                                                        QString()};
                                                                }));
    packageInfo_->start();
}

void AppGraph::buildNetworkCells()
{
    auto connectivityCell = std::make_unique<StateCell>(QStringLiteral("connectivityProvider"));
    if (overrides_.connectivity) {
        connectivity_ = overrides_.connectivity;
    } else {
        ownConnectivity_ = std::make_unique<PlatformNetworkConnections>();
        connectivity_ = ownConnectivity_.get();
    }
    // Set once by hand, because the signal connected below reports only later changes.
    connections_.setValue(connectivity_->connections());
    // The reader can be an override that outlives the graph. The connection is therefore cut when
    // the cell is disposed, not left until the graph object itself is destroyed.
    const auto connection = connect(connectivity_, &NetworkConnectionReader::connectionsChanged, this,
                                    [this] { connections_.setValue(connectivity_->connections()); });
    connectivityCell->onDispose([connection] { QObject::disconnect(connection); });
    add(std::move(connectivityCell));

    networkType_ = add(std::make_unique<ValueCell<NetworkType>>(QStringLiteral("networkTypeProvider"),
                                                                 NetworkType::other));
    networkType_->setBinding([this] { return networkTypeForConnections(connections_.value()); });

    // The platform's flag, asked again on every connectivity report. Where
    // the platform has no such flag it stays none and the type decides.
    nativeNetworkMetered_ = add(std::make_unique<ValueCell<std::optional<bool>>>(
        QStringLiteral("nativeNetworkMeteredProvider"), std::nullopt));
    nativeNetworkMetered_->setValue(readMeteredFlag());
    const auto meteredConnection = connect(connectivity_, &NetworkConnectionReader::connectionsChanged, this,
                                           [this] { nativeNetworkMetered_->setValue(readMeteredFlag()); });
    nativeNetworkMetered_->onDispose([meteredConnection] { QObject::disconnect(meteredConnection); });

    backgroundSyncUnmeteredOnly_ =
        add(std::make_unique<ValueCell<bool>>(QStringLiteral("backgroundSyncUnmeteredOnlyProvider"), true));
    AppSettingsCell* settings = appSettings_;
    backgroundSyncUnmeteredOnly_->setBinding(
        [settings] { return settings->property().value().backgroundSyncUnmeteredOnly(); });

    syncNetworkPolicy_ =
        add(std::make_unique<ValueCell<SyncNetworkPolicy>>(QStringLiteral("syncNetworkPolicyProvider")));
    auto* unmeteredOnly = backgroundSyncUnmeteredOnly_;
    auto* metered = nativeNetworkMetered_;
    auto* type = networkType_;
    // The three inputs are read as plain arguments on each evaluation, none of them behind a
    // condition, so a change in any one of them recomputes the policy.
    syncNetworkPolicy_->setBinding([unmeteredOnly, metered, type] {
        return SyncNetworkPolicy::resolve(unmeteredOnly->bindable().value(), metered->bindable().value(),
                                          type->bindable().value());
    });
}

void AppGraph::buildUsageCells()
{
    auto cell = std::make_unique<StateCell>(QStringLiteral("networkUsageMeterProvider"));
    ValueCell<NetworkType>* type = networkType_;
    // The database owns the store; the meter only borrows it.
    std::shared_ptr<NetworkUsageStore> store(std::shared_ptr<void>(), &database_->networkUsageDao());
    // The store pointer was made with an empty owner, so dropping it frees nothing, and the
    // database has to outlive the meter. The network type is asked through a lambda rather than
    // passed as a value, since it changes over the meter's life.
    networkUsageMeter_ = std::make_unique<NetworkUsageMeter>(std::move(store), [type] { return type->value(); },
                                                             overrides_.clock);
    networkUsageMeter_->startPrune();
    // dispose() awaits the last write itself; a graph only destroyed still
    // starts it.
    cell->onDispose([this] {
        if (!awaitingDisposal_) {
            networkUsageMeter_->dispose();
        }
    });
    add(std::move(cell));
}

SubsonicApiClientOptions AppGraph::clientOptionsFor(NetworkType type)
{
    SubsonicApiClientOptions options;
    options.maxConnectionsPerHost = maxConnectionsPerHostFor(type);
    // Requests may still finish after the client's cell has gone, so both callbacks test this
    // token before they touch the meter or the graph. Without a cell the empty weak_ptr counts as
    // expired: usage is not recorded and the similarity question is answered with false.
    std::weak_ptr<void> live = subsonicApiCell_ ? subsonicApiCell_->liveToken() : std::weak_ptr<void>{};
    NetworkUsageMeter* meter = networkUsageMeter_.get();
    // Tagged with the network the client was built for.
    options.reportNetworkUsage = [live, meter, type](NetworkUsageCategory category, qint64 bytes,
                                                     const QString& operation) {
        if (!live.expired()) {
            meter->record(category, bytes, type,
                          operation.isEmpty() ? std::nullopt : std::optional<QString>(operation));
        }
    };
    options.readSupportsSonicSimilarity = [this, live] {
        // Looked up when asked instead of stored in the options, so capabilities that arrive after
        // the client was built count as well. The token stands first in the condition, which keeps
        // `this` untouched once the cell has gone.
        return !live.expired() && capabilitiesSupportSonicSimilarity(
                                      serverModel_.value() ? serverModel_.value()->capabilitiesJson : std::nullopt);
    };
    return options;
}

void AppGraph::buildServerCells()
{
    serverDao_ = &database_->serverDao();
    serverCredentials_ = std::make_unique<ServerCredentialStore>(*credentials_);
    serverConfigRepository_ = std::make_unique<ServerConfigRepository>(*database_, *serverCredentials_);

    auto stateCell = std::make_unique<StateCell>(QStringLiteral("serverConfigStateProvider"));
    ServerConfigNotifier::Hooks hooks{
        // Only a sign-out that exists can be running.
        .waitForSignOut = [this]() -> QCoro::Task<void> {
            SignOutService* running = overrides_.signOut ? overrides_.signOut : signOut_.get();
            if (running) {
                co_await running->waitForSignOut();
            }
        },
        .resumeStartupSync = [this] {
            if (!disposed_) {
                librarySync().controller().requestStartupSync();
            }
        },
        // Started by the start-up sequence and stopped by a sign-out: the
        // next sign-in starts it again. A graph whose owner never started
        // playback is left without an engine.
        .ensurePlaybackStarted = [this] {
            if (!disposed_ && audioBootstrap_ && audioBootstrap_->hasBeenStarted()) {
                audioBootstrap_->ensureStarted();
            }
        },
    };
    serverConfigNotifier_ =
        std::make_unique<ServerConfigNotifier>(*serverConfigRepository_, *serverDao_, std::move(hooks));
    connect(serverConfigNotifier_.get(), &ServerConfigNotifier::changed, stateCell.get(),
            [this] { serverModel_.setValue(serverConfigNotifier_->model()); });
    // Started only after the connection above: the task runs at once up to its first suspension,
    // and a change it reports in that stretch would otherwise be missed.
    launchDetached(serverConfigNotifier_->load(), QStringLiteral("Server configuration read"));
    // From this disposal on serverConfigNotifier_ is null while other parts still live, which is
    // why storeFingerprint and the exit's serverWork test it before use.
    stateCell->onDispose([this] { serverConfigNotifier_.reset(); });
    add(std::move(stateCell));

    // A selection: dependants rebuild only when a connection field changes.
    serverTransportConfig_ = add(std::make_unique<ValueCell<std::optional<ServerTransportConfig>>>(
        QStringLiteral("serverTransportConfigProvider")));
    serverTransportConfig_->setBinding([this] { return serverTransportConfigOf(serverModel_.value()); });

    auto addressCell = std::make_unique<StateCell>(QStringLiteral("activeServerAddressProvider"));
    // The client and the reachability controller both refer to this address. Its cell is added
    // before theirs, so the reverse disposal frees it last of the three.
    activeServerAddress_ = std::make_unique<ActiveServerAddress>();
    addressCell->onDispose([this] { activeServerAddress_.reset(); });
    add(std::move(addressCell));

    auto apiCell = std::make_unique<StateCell>(QStringLiteral("subsonicApiProvider"));
    // Must be set before clientOptionsFor() is called on the next line: the options take their
    // liveness token from this cell, and without it their callbacks would stay silent for the life
    // of the client.
    subsonicApiCell_ = apiCell.get();
    activeServerClient_ = std::make_unique<ActiveServerClient>(*activeServerAddress_, clientOptionsFor(networkType_->value()));
    StateCell* api = apiCell.get();
    connect(activeServerClient_.get(), &ActiveServerClient::clientChanged, api, [api] { emit api->changed(); });
    connect(serverTransportConfig_, &StateCell::changed, api, [this] {
        // Disposing the cell resets the client but does not yet destroy the cell object, so this
        // slot can still be called with no client left.
        if (activeServerClient_) {
            activeServerClient_->setConfig(serverTransportConfig_->value());
        }
    });
    connect(networkType_, &StateCell::changed, api, [this] {
        if (activeServerClient_) {
            // The options are rebuilt as a whole because the usage callback has the network type
            // captured in it. Going from wifi to cellular lowers the connection limit from 24 to 8
            // and also books the traffic under the new type.
            activeServerClient_->setOptions(clientOptionsFor(networkType_->value()));
        }
    });
    // Closing without force: requests under way may finish.
    apiCell->onDispose([this] { activeServerClient_.reset(); });
    add(std::move(apiCell));
    // The configuration may already be set, and `changed` does not fire again for a value that was
    // there before the connection. It is handed over last, so that the clientChanged signal it may
    // cause finds its listener.
    activeServerClient_->setConfig(serverTransportConfig_->value());

    auto reachabilityCell = std::make_unique<StateCell>(QStringLiteral("serverReachabilityControllerProvider"));
    ServerReachabilityController::Inputs inputs{
        .activeAddress = activeServerAddress_.get(),
        .network = connectivity_,
        .timers = overrides_.timers ? overrides_.timers : systemReachabilityTimerSource(),
        .probe = serverAddressProbe(),
        .storeFingerprint = [this](ServerFingerprint fingerprint) -> QCoro::Task<void> {
            if (!serverConfigNotifier_) {
                return finishedTask();
            }
            return serverConfigNotifier_->saveServerFingerprint(std::move(fingerprint));
        },
        // The periodic home re-check runs only while the server is in use.
        .isInActiveUse = [this] { return serverInActiveUse(); },
    };
    // Adds the stored fingerprint to a copy. It reaches the reachability controller alone, and the
    // transport configuration that the client follows stays as it was.
    auto reachabilityConfig = [this]() -> std::optional<ServerTransportConfig> {
        std::optional<ServerTransportConfig> config = serverTransportConfig_->value();
        if (config && serverModel_.value()) {
            config->storedFingerprint = decodeServerFingerprint(serverModel_.value()->capabilitiesJson);
        }
        return config;
    };
    serverReachability_ = std::make_unique<ServerReachabilityController>(std::move(inputs), reachabilityConfig(),
                                                                         activeServerClient_->ping());
    connectReachability(*activeServerClient_, *serverReachability_);
    StateCell* reachability = reachabilityCell.get();
    connect(serverReachability_.get(), &ServerReachabilityController::stateChanged, reachability,
            [reachability] { emit reachability->changed(); });
    // Listens to the notifier, not to the transport cell, because a new fingerprint changes only
    // the capabilities in the model. The slot that sets serverModel_ was connected to this signal
    // earlier, and Qt calls slots in connection order, so the configuration is built from the new
    // model.
    connect(serverConfigNotifier_.get(), &ServerConfigNotifier::changed, reachability, [this, reachabilityConfig] {
        if (serverReachability_) {
            serverReachability_->setConfig(reachabilityConfig());
        }
    });
    reachabilityCell->onDispose([this] { serverReachability_.reset(); });
    add(std::move(reachabilityCell));

    // The host list is the selection: the set is recomputed only when it changes.
    serverHostList_.setBinding([this] { return serverHostListOf(serverModel_.value()); });
    serverHosts_ = add(std::make_unique<ValueCell<QSet<QString>>>(QStringLiteral("serverHostsProvider")));
    serverHosts_->setBinding([this] { return serverHostsOf(serverHostList_.value()); });

    serverUserIsAdmin_ = add(std::make_unique<AsyncCell<bool>>(
        QStringLiteral("serverUserIsAdminProvider"),
        [this]() -> QCoro::Task<bool> {
            // The shared pointer keeps this client alive over the await, even when a new
            // configuration replaces it in the meantime. No client, or a request that fails, gives
            // false, so editing stays off while the status is unknown.
            const std::shared_ptr<SubsonicApiClient> client = subsonicApi();
            if (!client) {
                co_return false;
            }
            try {
                co_return co_await client->isAdminUser(client->authConfig().username);
            } catch (...) {
                AppLogger::info(QStringLiteral("Server admin status unavailable; station editing is disabled."));
            }
            co_return false;
        },
        nullptr, AsyncCell<bool>::RetryPolicy{}));
    AsyncCell<bool>* admin = serverUserIsAdmin_;
    // Another client can mean another user or server, so the question is put again on each change;
    // the call below asks for the first time.
    connect(activeServerClient_.get(), &ActiveServerClient::clientChanged, admin, [admin] { admin->start(); });
    admin->start();
}

void AppGraph::buildReconciliationCells()
{
    networkReconciling_ = add(std::make_unique<NetworkReconcilingController>());
    NetworkReconciliation::Inputs inputs{
        .connectivity = connectivity_,
        .reconciling = networkReconciling_,
        .askMeteredAgain = [this]() -> QCoro::Task<void> {
            // The flag is read synchronously from the backend: asking again is
            // reading it now.
            if (!disposed_) {
                nativeNetworkMetered_->setValue(readMeteredFlag());
            }
            return finishedTask();
        },
        .reachability = [this]() -> ReachabilityAccess {
            // With no server configured, no controller or a disposed graph, the caller gets an
            // access object whose functions are left unset.
            if (disposed_ || !serverReachability_ || !serverTransportConfig_->value()) {
                return {};
            }
            // The access object may be kept over an await, during which the cell's disposal frees
            // the controller. Each function therefore goes through the QPointer and has an answer
            // ready for the case that it has gone.
            QPointer<ServerReachabilityController> controller = serverReachability_.get();
            ReachabilityAccess access;
            access.lastCheckedAt = [controller]() -> std::optional<QDateTime> {
                return controller ? controller->state().lastCheckedAt : std::nullopt;
            };
            access.requestCheck = [controller]() -> QCoro::Task<void> {
                return controller ? controller->requestCheck() : finishedTask();
            };
            access.isOnline = [controller] {
                return controller && controller->state().status == ServerReachabilityStatus::online;
            };
            return access;
        },
    };
    networkReconciliation_ = add(std::make_unique<NetworkReconciliation>(std::move(inputs)));
}

AppearanceCells& AppGraph::appearance()
{
    // The pattern of the group accessors below: built at the first call, then kept. A group nobody
    // asks for is never built, and the plain pointer tests elsewhere, such as `if (downloads_)`,
    // rely on that to see whether there is anything to stop. Calling an accessor only to check
    // would create the group.
    if (!appearance_) {
        AppearanceCells::Inputs inputs;
        if (overrides_.clock) {
            inputs.options.now = overrides_.clock;
        }
        inputs.timers = overrides_.timers;
        inputs.platformIsDark = overrides_.platformIsDark;
        appearance_ = std::make_unique<AppearanceCells>(*this, std::move(inputs));
    }
    return *appearance_;
}

PreferenceCells& AppGraph::preferences()
{
    if (!preferences_) {
        preferences_ = std::make_unique<PreferenceCells>(*this);
    }
    return *preferences_;
}

IntegrationCells& AppGraph::integrations()
{
    if (!integrations_) {
        integrations_ = std::make_unique<IntegrationCells>(*this);
    }
    return *integrations_;
}

PlaybackEngineAssembly& AppGraph::engineAssembly()
{
    if (!engineAssembly_) {
        // What it reads is made first, so that it outlives the assembly at exit.
        rollingCache();
        integrations();
        coverArt();
        PlaybackEngineAssembly::Inputs inputs;
        inputs.timers = overrides_.timers;
        engineAssembly_ = add(std::make_unique<PlaybackEngineAssembly>(*this, std::move(inputs)));
    }
    return *engineAssembly_;
}

PlaybackStateCells& AppGraph::playbackState()
{
    if (!playbackState_) {
        playbackState_ = std::make_unique<PlaybackStateCells>(*this);
    }
    return *playbackState_;
}

PlaybackAdjustmentController& AppGraph::playbackAdjustments()
{
    if (playbackAdjustments_) {
        return *playbackAdjustments_;
    }
    AppSettingsCell* settings = appSettings_;
    SettingsRepository* repository = settingsRepository_;
    PlaybackAdjustmentController::Inputs inputs{
        .currentSettings = [settings]() -> std::optional<SavedPlaybackAdjustments> {
            // Until a row has been read the cell holds defaults. Returning none keeps those from
            // being taken for values the user saved.
            return settings->hasModel() ? std::optional(settings->model().savedPlaybackAdjustments()) : std::nullopt;
        },
        .loadSettings = [repository]() -> QCoro::Task<SavedPlaybackAdjustments> {
            // This read goes past the settings cell, so the cell's own count does not include it;
            // dispose() waits for such reads through the repository's waitForLoads().
            co_return (co_await repository->loadSettings()).savedPlaybackAdjustments();
        },
        .handler = [this] { return audioHandler(); },
        .write = [repository](PlaybackAdjustments values, std::optional<QList<PlaybackPreset>> presets,
                              std::optional<QString> selected) {
            return repository->savePlaybackAdjustments(values, std::move(presets), std::move(selected));
        },
        .timers = overrides_.timers,
    };
    playbackAdjustments_ = add(std::make_unique<PlaybackAdjustmentController>(std::move(inputs)));
    PlaybackAdjustmentController* controller = playbackAdjustments_;
    connect(audioHandlerState_, &StateCell::changed, controller, [controller] { controller->engineChanged(); });
    connect(settings, &StateCell::changed, controller, [controller, settings] {
        // Changes are also emitted for failures, and before the first model there is nothing saved
        // to pass on.
        if (settings->hasModel()) {
            controller->settingsChanged(settings->model().savedPlaybackAdjustments());
        }
    });
    return *playbackAdjustments_;
}

EqController& AppGraph::equalizer()
{
    if (equalizer_) {
        return *equalizer_;
    }
    equalizer_ = add(std::make_unique<EqController>(EqController::Inputs{
        .repository = eqRepository_.get(),
        .handler = [this] { return audioHandler(); },
    }));
    EqController* controller = equalizer_;
    // Connected before build() is launched, so an engine that appears while the equalizer is still
    // loading is not missed.
    connect(audioHandlerState_, &StateCell::changed, controller, [controller] { controller->engineChanged(); });
    launchDetached(controller->build(), QStringLiteral("Loading the equalizer"));
    return *equalizer_;
}

EqCapabilities AppGraph::equalizerCapabilities() const
{
    // A running engine answers for itself. Without one the fixed answer below stands in, and it
    // may differ from what a handler reports later, so callers should ask again when the handler
    // changes.
    if (const auto handler = audioHandler()) {
        return handler->equalizerCapabilities();
    }
    // The desktop's one audio back end is libmpv, which has the equalizer.
    return EqCapabilities{true, std::nullopt};
}

QueueCells& AppGraph::queue()
{
    if (!queue_) {
        queue_ = std::make_unique<QueueCells>(*this);
    }
    return *queue_;
}

ArtistPlaybackResolver artistPlaybackResolverOf(AppGraph& graph)
{
    // The resolver keeps references into the graph, so it must not outlive it. librarySync() is
    // called right here and builds that group at once, whereas the downloads are passed as a
    // function.
    return artistPlaybackResolverOver(ArtistPlaybackResolverDeps{
        .database = graph.database(),
        .librarySync = graph.librarySync(),
        .syncNetworkPolicy = graph.syncNetworkPolicy(),
        // Made only when a publication checks its local copies.
        .downloads = [&graph]() -> DownloadCells& { return graph.downloads(); },
    });
}

ArtistPlaybackController& AppGraph::artistPlayback()
{
    if (!artistPlayback_) {
        QueueController* queueController = &queue().controller();
        RetainedArtistQueue* retained = &queue().retainedArtistQueue();
        PlaybackStateCells& playback = playbackState();
        ArtistPlaybackController::Inputs inputs{
            .queue = queueController,
            .retained = retained,
            .resolver = [this] { return artistPlaybackResolverOf(*this); },
            .currentIndex = [&playback] { return playback.playerState().value().currentIndex; },
        };
        artistPlayback_ = std::make_unique<ArtistPlaybackController>(std::move(inputs));
        ArtistPlaybackController* controller = artistPlayback_.get();
        QObject::connect(&queue().regularQueueReplacementEpoch(), &StateCell::changed, controller,
                         [controller] { controller->onQueueReplaced(); });
        // A mix session that begins or stops took the queue over.
        RecommendationSessionCoordinator& session = mixes().recommendationSession();
        // The last generation seen is kept so that status changes within one mix session are
        // ignored: going from 3 to 3 does nothing, from 3 to 4 reports one replacement. It is
        // shared state because the slot's captures are const.
        auto mixGeneration = std::make_shared<qint64>(session.status().generation);
        QObject::connect(&session, &RecommendationSessionCoordinator::statusChanged, controller,
                         [controller, &session, mixGeneration] {
                             if (session.status().generation != *mixGeneration) {
                                 *mixGeneration = session.status().generation;
                                 controller->onQueueReplaced();
                             }
                         });
        auto& dropped = playback.queueSongsDropped();
        QObject::connect(&dropped, &StateCell::changed, controller, [controller, &dropped] {
            if (dropped.latest()) {
                controller->retainDroppedSongs(*dropped.latest());
            }
        });
        // Only the step from no station to a station counts. While the radio plays, further player
        // changes report nothing, and when it ends the flag falls back, so the next start is
        // reported again.
        auto radio = std::make_shared<bool>(playback.playerState().value().radioStation.has_value());
        QObject::connect(&playback.playerState(), &StateCell::changed, controller, [controller, &playback, radio] {
            const bool now = playback.playerState().value().radioStation.has_value();
            if (now && !*radio) {
                controller->onRadioStarted();
            }
            *radio = now;
        });
        // Compares keys rather than clients, since a client may be replaced without its key
        // changing, and that must not be reported as another server. Having no client counts as a
        // key of its own, so losing the client is reported too.
        auto identity = std::make_shared<QString>(subsonicApi() ? subsonicApi()->identityKey() : QString());
        QObject::connect(subsonicApiCell_, &StateCell::changed, controller, [this, controller, identity] {
            const QString now = subsonicApi() ? subsonicApi()->identityKey() : QString();
            if (now != *identity) {
                *identity = now;
                controller->onServerIdentityChanged();
            }
        });
    }
    return *artistPlayback_;
}

ArtistCatalogueCells& AppGraph::artistCatalogue()
{
    if (!artistCatalogue_) {
        artistCatalogue_ = std::make_unique<ArtistCatalogueCells>(*this);
    }
    return *artistCatalogue_;
}

MixCells& AppGraph::mixes()
{
    if (!mixes_) {
        mixes_ = std::make_unique<MixCells>(*this, overrides_.serverSeedLookup);
    }
    return *mixes_;
}

RollingCacheCells& AppGraph::rollingCache()
{
    if (!rollingCache_) {
        rollingCache_ = std::make_unique<RollingCacheCells>(*this);
    }
    return *rollingCache_;
}

SessionGateCells& AppGraph::sessionGates()
{
    if (!sessionGates_) {
        sessionGates_ = std::make_unique<SessionGateCells>(*this);
    }
    return *sessionGates_;
}

SetupHighlightCells& AppGraph::setupHighlights()
{
    if (!setupHighlights_) {
        setupHighlights_ = std::make_unique<SetupHighlightCells>(SetupHighlightCells::Deps{
            .database = database(),
            .appSettings = appSettings(),
            .packageInfo = packageInfo(),
            .onboardingRequired = sessionGates().onboardingRequired(),
            .adopt = [this](std::unique_ptr<StateCell> cell) { adopt(std::move(cell)); },
        });
    }
    return *setupHighlights_;
}

SessionTransitionController& AppGraph::sessionTransitions()
{
    if (!sessionTransitions_) {
        sessionTransitions_ = std::make_unique<SessionTransitionController>();
    }
    return *sessionTransitions_;
}

SignOutService& AppGraph::signOutService()
{
    if (overrides_.signOut) {
        return *overrides_.signOut;
    }
    // The steps test disposed_ and the group pointers when they run, not when they are wired, so a
    // group made later is still stopped. The steps that stop something leave a missing group
    // alone, while those that clear stored work or caches go through the accessors and build it if
    // needed.
    if (!signOut_) {
        // Every step is wired here; what the desktop has no part for is a
        // named no-op.
        SessionTeardownActions actions{
            .cancelApiRequests = [this]() -> QCoro::Task<void> {
                if (const std::shared_ptr<SubsonicApiClient> client = subsonicApi()) {
                    client->close(true);
                }
                co_return;
            },
            // Only a controller that exists has anything to stop.
            .cancelLibrarySync = [this]() -> QCoro::Task<void> {
                if (!disposed_ && librarySync_ && librarySync_->hasController()) {
                    co_await librarySync_->controller().stopForSignOut();
                }
            },
            .clearBackgroundSyncWork = [this](ServerConfigModel stored) -> QCoro::Task<void> {
                if (!disposed_) {
                    co_await librarySync().backgroundSyncReconciler().clearServerWork(std::move(stored));
                }
            },
            .stopDownloads = [this]() -> QCoro::Task<void> {
                if (!disposed_ && downloads_) {
                    co_await downloads_->downloadService().stopAndWait();
                }
            },
            .resetPlayback = [this]() -> QCoro::Task<void> {
                // No null test is needed, as the constructor makes the bootstrap. The
                // ensurePlaybackStarted hook of the server configuration starts playback again at
                // the next sign-in.
                co_await audioBootstrap_->stopPlaybackInitialization();
            },
            // The mixes end with their errors and notices, and no failed
            // playback action of the old session is shown in the next; the
            // player overlays belong to the root view, which closes them
            // when it leaves the shell. Only cells that exist hold anything.
            .resetTransientUi = [this]() -> QCoro::Task<void> {
                if (!disposed_ && mixes_) {
                    InstantMixNotifier& instantMix = mixes_->instantMix();
                    // Stopping comes before the clearing, here and for the second mix, so that
                    // whatever a stopping mix leaves behind is cleared as well.
                    instantMix.stop();
                    instantMix.clearError();
                    instantMix.clearSnackbar();
                    SameVibesNotifier& sameVibes = mixes_->sameVibes();
                    sameVibes.stop();
                    sameVibes.clearError();
                    sameVibes.clearSnackbar();
                    mixes_->personalRadio().stop();
                }
                if (!disposed_ && queue_) {
                    queue_->resetPlaybackActionErrors();
                }
                co_return;
            },
            .dismissDownloadNotification = platformNoOp<QCoro::Task<void>()>("download notification"),
            .dismissSyncNotification = platformNoOp<QCoro::Task<void>()>("sync notification"),
            .clearCoverArtCache = [this]() -> QCoro::Task<void> {
                if (!disposed_) {
                    co_await coverArt().clearCoverArtCaches();
                }
            },
            .clearIntegrationLibraryCache = [this]() -> QCoro::Task<void> {
                if (!disposed_) {
                    co_await integrations().clearIntegrationLibraryCache();
                }
            },
            .invalidateSessionProviders = [this]() -> QCoro::Task<void> {
                if (disposed_) {
                    co_return;
                }
                // The download service was stopped for the sign-out: the next
                // session gets it started afresh, and its liked songs are
                // downloaded once more. The feedback service keeps nothing of
                // a session: it reads the client and credentials per use. The
                // artwork accent seeds live above the graph: the root view's
                // state drops them as the sign-out ends.
                if (downloads_) {
                    downloads_->restartAfterSignOut();
                }
                // A scrobble service that never ran must not come into being through a restart;
                // its first start belongs to startBackgroundServices().
                if (integrations_ && integrations_->scrobbleServiceStarted()) {
                    co_await integrations_->scrobbleService().restartForNextSession();
                }
            },
        };
        // Passing these arguments also builds the integration, transition and data reset parts if
        // they are missing, and the data reset in turn builds the rolling cache.
        signOut_ = std::make_unique<SessionLifecycleService>(*database_, *serverConfigRepository_,
                                                             integrations().externalScrobbleCredentials(),
                                                             sessionTransitions(), serverDataReset(),
                                                             std::move(actions));
    }
    return *signOut_;
}

ServerDataResetService& AppGraph::serverDataReset()
{
    if (!serverDataReset_) {
        // The folders the app itself writes audio to; the user's own
        // download folder is spared by the reset.
        QStringList audioRoots{rollingCache().manager().directory()};
        try {
            audioRoots.prepend(DownloadCells::applicationStorageRoot());
        } catch (...) {
            // A download folder that cannot be made holds nothing to delete.
        }
        ServerDataResetService::CoverArtReset coverArtReset = [this]() -> QCoro::Task<void> {
            if (disposed_) {
                co_return;
            }
            co_await coverArt().clearCoverArtCaches();
            // The empty set names nothing to keep, so the reset also covers the artwork that
            // clearing the caches does not address.
            co_await coverArt().permanentArtworkStore().retainOnly({});
        };
        serverDataReset_ = std::make_unique<ServerDataResetService>(*database_, std::move(audioRoots),
                                                                    std::move(coverArtReset), overrides_.clock);
    }
    return *serverDataReset_;
}

LibraryCells& AppGraph::library()
{
    if (!library_) {
        library_ = std::make_unique<LibraryCells>(*this, LibraryCells::Inputs{
            // Downloaded-only sections follow the download cells once they exist.
            .downloadedAlbumIds = [this]() -> std::optional<QSet<QString>> {
                // None means not known, either because the downloads group is not made or because
                // its ids are not read yet. An empty set would say that nothing is downloaded. The
                // pointer is used directly, so that opening the library does not build the
                // downloads.
                if (!downloads_ || !downloads_->downloadedContentIds().state().value) {
                    return std::nullopt;
                }
                return downloads_->downloadedContentIds().state().value->albumIds;
            },
        });
    }
    return *library_;
}

LibrarySyncCells& AppGraph::librarySync()
{
    if (!librarySync_) {
        librarySync_ = std::make_unique<LibrarySyncCells>(*this);
    }
    return *librarySync_;
}

PlaylistSearchCells& AppGraph::playlistSearch()
{
    if (!playlistSearch_) {
        playlistSearch_ = std::make_unique<PlaylistSearchCells>(*this);
    }
    return *playlistSearch_;
}

CoverArtCells& AppGraph::coverArt()
{
    if (!coverArt_) {
        coverArt_ = std::make_unique<CoverArtCells>(*this);
    }
    return *coverArt_;
}

DownloadCells& AppGraph::downloads()
{
    if (!downloads_) {
        downloads_ = std::make_unique<DownloadCells>(*this);
        // The other half of the library's downloadedAlbumIds input: it tells the library to ask
        // again. A library that does not exist yet is not built for this, since it asks for the
        // present ids once it is made.
        connect(&downloads_->downloadedContentIds(), &StateCell::changed, this, [this] {
            if (library_) {
                library_->downloadedContentChanged();
            }
        });
    }
    return *downloads_;
}

UpdateCells& AppGraph::updates()
{
    if (!updates_) {
        UpdateCells::Inputs inputs;
        inputs.channel = overrides_.updateChannel;
        inputs.endpoints = overrides_.updateEndpoints;
        // Assigned only when given, so that otherwise the check already in Inputs stays in force.
        if (overrides_.updateCheck) {
            inputs.check = overrides_.updateCheck;
        }
        updates_ = std::make_unique<UpdateCells>(*this, inputs);
    }
    return *updates_;
}

HomeCells& AppGraph::home()
{
    if (!home_) {
        std::function<QCoro::Task<LibrarySyncState>()> refreshSync = overrides_.homeRefreshSync;
        if (!refreshSync) {
            // The sync controller is looked up for each refresh, so this default builds nothing
            // until the first refresh is asked for.
            refreshSync = [this] { return librarySync().controller().syncNow(); };
        }
        home_ = std::make_unique<HomeCells>(*this, HomeCells::Inputs{
            .timers = overrides_.timers,
            .coverColourTint = overrides_.coverColourTint,
            .refreshSync = std::move(refreshSync),
        });
    }
    return *home_;
}

DiagnosticsCells& AppGraph::diagnostics()
{
    if (!diagnostics_) {
        diagnostics_ = std::make_unique<DiagnosticsCells>(*this, overrides_.diagnostics);
    }
    return *diagnostics_;
}

void AppGraph::disposeGroupFamilies()
{
    // Both dispose() and the destructor come through here before they walk cells_. A graph that is
    // disposed and then destroyed runs this twice, so each of these calls has to stand being
    // repeated.
    if (artistCatalogue_) {
        artistCatalogue_->dispose();
    }
    if (playlistSearch_) {
        playlistSearch_->disposeFamilies();
    }
    if (library_) {
        library_->disposeFamilies();
    }
    if (librarySync_) {
        librarySync_->disposeFamilies();
    }
    if (downloads_) {
        downloads_->disposeFamilies();
    }
    if (coverArt_) {
        coverArt_->disposeFamilies();
    }
    if (updates_) {
        updates_->disposeFamilies();
    }
}

std::optional<bool> AppGraph::readMeteredFlag() const
{
    // The desktop has no metered-network channel: the flag stays none and
    // the network type alone decides.
    if (overrides_.meteredFlag) {
        return overrides_.meteredFlag();
    }
    return std::nullopt;
}

void AppGraph::buildAudioCells()
{
    // A handler that goes ends its policy listener before its disposal.
    audioHandlerState_ = add(std::make_unique<AudioHandlerStateController>(
        [this](std::shared_ptr<TarloPlaybackHandler> handler) -> QCoro::Task<void> {
            // The raw pointer must be taken before the return below moves the handler away. The
            // assembly needs it only to recognise which handler is going.
            if (engineAssembly_) {
                engineAssembly_->forgetHandler(handler.get());
            }
            return disposeTarloPlaybackHandlerAsync(std::move(handler));
        }));
    AudioBootstrapController::Inputs inputs;
    inputs.handlers = audioHandlerState_;
    inputs.gate = overrides_.attemptGate;
    inputs.timers = overrides_.timers;
    if (overrides_.audioBootstrapTimeout) {
        inputs.timing.attemptTimeout = *overrides_.audioBootstrapTimeout;
    }
    if (overrides_.audioBootstrapRetryDelay) {
        inputs.timing.retryDelay = *overrides_.audioBootstrapRetryDelay;
    }
    if (overrides_.engineInitializer) {
        inputs.initializer = overrides_.engineInitializer;
    } else {
        inputs.initializer = [this]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            return buildEngineAfterAudioLibrary(*this);
        };
    }
    audioBootstrap_ = add(std::make_unique<AudioBootstrapController>(std::move(inputs)));

    // A queue restore that found no playback source is tried again once a
    // handler and a server client both exist, and on every change of either.
    auto restoreCell = std::make_unique<StateCell>(QStringLiteral("deferredQueueRestoreControllerProvider"));
    // The cell itself holds no state; it is the context object of both connections, so these end
    // with it.
    StateCell* restore = restoreCell.get();
    connect(audioHandlerState_, &StateCell::changed, restore, [this] { retryDeferredQueueRestore(); });
    connect(subsonicApiCell_, &StateCell::changed, restore, [this] { retryDeferredQueueRestore(); });
    add(std::move(restoreCell));
    // Tried once by hand, since the connections above report only later changes.
    retryDeferredQueueRestore();

    TarloDatabase* database = database_;
    PlaybackVolumeController::Inputs volume{
        .write = [database](double playback, double lastAudible) -> QCoro::Task<void> {
            AppSettingsDao& dao = database->appSettingsDao();
            co_await dao.setDesktopVolumes(playback, lastAudible);
        },
        .handler = [this] { return audioHandler(); },
        .timers = overrides_.timers,
    };
    playbackVolume_ = add(std::make_unique<PlaybackVolumeController>(std::move(volume)));
}

void AppGraph::retryDeferredQueueRestore()
{
    if (disposed_) {
        return;
    }
    // Made at the first retry and then kept. Its inputs look up the handler and the client each
    // time, so a replaced one is seen without rewiring.
    if (!deferredRestore_) {
        deferredRestore_ = std::make_unique<DeferredQueueRestoreController>(DeferredQueueRestoreController::Inputs{
            .handler = [this] { return audioHandler(); },
            .hasClient = [this] { return subsonicApi() != nullptr; },
        });
    }
    deferredRestore_->retry();
}

bool AppGraph::serverInActiveUse() const
{
    if (disposed_) {
        return false;
    }
    // Tests the pointers instead of calling librarySync(): being asked whether the server is in
    // use must not create a sync controller.
    if (librarySync_ && librarySync_->hasController()) {
        const LibrarySyncController& sync = librarySync_->controller();
        // A sync in the background does not count as use; the question then falls through to the
        // player.
        if (sync.isForeground() && sync.state().status == LibrarySyncStatus::running) {
            return true;
        }
    }
    if (const std::shared_ptr<TarloPlaybackHandler> handler = audioHandler()) {
        // Loading and buffering count even when `playing` is false, because the player is then
        // still fetching. A paused song that has finished loading does not count.
        const PlaybackSnapshot playback = handler->playbackSnapshot();
        return playback.playing || playback.isLoading || playback.processingState == ProcessingState::loading ||
               playback.processingState == ProcessingState::buffering;
    }
    return false;
}

std::shared_ptr<TarloPlaybackHandler> AppGraph::audioHandler() const
{
    // Null until the audio cells, the last step of the constructor, are built. Callbacks wired
    // earlier, such as the reachability question about active use, may ask before that.
    return audioHandlerState_ ? audioHandlerState_->handler() : nullptr;
}

std::shared_ptr<SubsonicApiClient> AppGraph::subsonicApi() const
{
    // Null before the server cells are built and after the client's cell is disposed. Callers get
    // a shared pointer, so a client they hold survives being replaced.
    return activeServerClient_ ? activeServerClient_->client() : nullptr;
}

QCoro::Task<void> AppGraph::dispose()
{
    // A second call returns at once and does not wait for the first to finish, so only the first
    // caller learns when the exit is complete.
    if (disposed_) {
        co_return;
    }
    // Set before the first await: the hooks and timers that run during the waits below test it,
    // and so start no sync, playback or queue restore while things are being taken down.
    disposed_ = true;
    // Tells the usage meter's cell to leave the meter alone when it is disposed below; the last
    // write is awaited there by name instead.
    awaitingDisposal_ = true;
    stopSessionServices();
    // An attempt still building the engine is stale from here on: when the
    // engines below go, its failure is dropped without a log.
    if (audioBootstrap_) {
        audioBootstrap_->dispose();
    }
    if (artistPlayback_) {
        artistPlayback_->dispose();
    }
    // The song stops where the exit found it: the waits below (a sync that a
    // settings page started, say) may take long, and the place saved when the
    // engine goes is the one reached at the exit, not wherever playback got
    // to meanwhile.
    const std::shared_ptr<TarloPlaybackHandler> handler = audioHandler();
    // The shared pointer keeps the handler alive over the pause. After five seconds the exit goes
    // on without it, as it does after any failure.
    if (handler && handler->playbackSnapshot().playing) {
        try {
            co_await withTimeout(handler->pause(), std::chrono::seconds(5), QStringLiteral("Pause at exit"));
        } catch (...) {
            AppLogger::warning(QStringLiteral("Pause at exit failed. ") + errorText(std::current_exception()));
        }
    }
    // What must end before the cells go: a pending volume write, and the
    // engine with its libmpv decks.
    co_await playbackVolume_->flush();
    // A settings page's last save lands before anything it uses goes.
    try {
        // Unlike the pause and the equalizer flush this wait has no time limit, because these are
        // the user's own saves. A failed save is logged and does not stop the exit.
        co_await settingsWrites_.waitForAll();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Settings writes at exit failed. ") + errorText(std::current_exception()));
    }
    // A speed or pitch change still waiting for its delayed write is kept.
    if (playbackAdjustments_) {
        co_await playbackAdjustments_->flushScheduled();
    }
    // The last equalizer drag and draft land; a store that never ends does
    // not hold the exit.
    if (equalizer_) {
        try {
            co_await withTimeout(equalizer_->flush(), std::chrono::seconds(5), QStringLiteral("Equalizer flush"));
        } catch (...) {
            AppLogger::warning(QStringLiteral("Equalizer flush at exit failed. ") + errorText(std::current_exception()));
        }
    }
    if (engineAssembly_) {
        co_await engineAssembly_->disposeEngines();
    }
    // The disposal callback given in buildAudioCells() still uses engineAssembly_, so the handler
    // has to go before the loop below disposes the cells.
    co_await audioHandlerState_->detach();
    // The server configuration's reads use the repository the cells free;
    // one that never ends does not hold the exit for ever. The watch goes
    // first: a row written later in the exit must not start a read that
    // outlives the repository.
    serverConfigNotifier_->stopWatching();
    // Used twice, here and again after the cells are disposed. Disposal frees the notifier, so the
    // second use may find none and then ends at once. Each call makes a new wait, as
    // awaitCancellingKeyring() needs two.
    std::function<QCoro::Task<void>()> serverWork = [this] {
        return serverConfigNotifier_ ? serverConfigNotifier_->waitForWork() : finishedTask();
    };
    co_await awaitCancellingKeyring(serverWork, credentials_.get(), QStringLiteral("Server configuration reads"));
    // The weekly-playlist builds end before their database does.
    if (home_) {
        co_await home_->dispose();
    }
    // Transfers and recovery end before their database does.
    if (downloads_) {
        co_await downloads_->dispose();
    }
    // Sync runs, the star dispatcher and the rebuilds end before the database.
    if (librarySync_) {
        co_await librarySync_->dispose();
    }
    if (playbackState_) {
        co_await playbackState_->disposeLyrics();
    }
    disposeGroupFamilies();
    // Disposed cells are stopped but not freed: the objects stay in cells_ until the destructor,
    // which is why the settings cell can still be asked about its reads below.
    for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
        (*it)->dispose();
    }
    // The usage totals are written before the database closes, and no
    // settings read still uses the repository when it goes.
    co_await networkUsageMeter_->flush();
    // Works on a cell that is already disposed, because load() releases its read waiters before it
    // looks whether the cell still lives.
    std::function<QCoro::Task<void>()> settingsReads = [this] { return appSettings_->waitForReads(); };
    co_await awaitCancellingKeyring(settingsReads, credentials_.get(), QStringLiteral("Settings reads"));
    // Reads made straight through the repository (the adjustments, looks
    // and playback pages) end before it goes.
    if (ownSettingsRepository_) {
        // Only a repository made by this graph is waited for, as only that one is freed below. An
        // override stays with its owner.
        SettingsRepository* repository = ownSettingsRepository_.get();
        std::function<QCoro::Task<void>()> repositoryReads = [repository] { return repository->waitForLoads(); };
        co_await awaitCancellingKeyring(repositoryReads, credentials_.get(), QStringLiteral("Settings repository reads"));
    }
    // A reload the exit's own steps asked for (a sign-out, stored capabilities).
    co_await awaitCancellingKeyring(serverWork, credentials_.get(), QStringLiteral("Server configuration reads"));
    // The secure store stays until the graph goes: the server's credential
    // store still refers to it.
    ownSettingsRepository_.reset();
    // Taken down in the reverse of how it was built: the repository refers to the store, the store
    // to the DAO, and the DAO belongs to the database that closes next.
    settingsStore_.reset();
    settingsDao_ = nullptr;
    // The database closes last, after the syncs, downloads and usage totals that write to it have
    // ended.
    if (ownDatabase_) {
        co_await ownDatabase_->close();
    }
    co_return;
}

} // namespace tarlo
