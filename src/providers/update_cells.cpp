/*
 * Decides when to look for an application update, from which source, and hands out the cells and
 * services that carry the answer. The settings and the build channel give the effective source; a
 * change of it, of the update policy or of the settings' loaded state restarts the shared update
 * cell, whose loader is runCheck(). A forced check leaves a one-time request that the next run
 * consumes. The update and dismissal cells are held weakly here and live as long as their callers
 * keep them, while the remaining cells belong to the graph. The radio station actions are also
 * kept here and rebuilt when the API client changes.
 */
#include "providers/update_cells.h"
#include "common/state_cell_wait.h"

#include "database/daos/local_radio_station_dao.h"
#include "database/daos/match_flow_dao.h"
#include "features/integrations/domain/integration_settings_port.h"
#include "features/integrations/domain/update_source.h"
#include "features/library/data/radio_station_actions.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_cells.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/settings/data/update_check_store.h"
#include "common/network_usage_meter.h"
#include "features/settings/data/update_installer.h"
#include "features/settings/data/update_repository.h"
#include "features/settings/data/update_service.h"

#include <qcoro/qcorosignal.h>

#include <QCoreApplication>
#include <QJsonObject>

namespace tarlo {

namespace {

// The parts of the policy the update check reads.
struct UpdatePolicyPart {
    // Without this even a forced check does not run.
    bool allowed = false;
    // Needed only by checks that nobody forced.
    bool automatic = false;
    // Lets the policy listener in update() ignore policy changes that touch neither flag.
    bool operator==(const UpdatePolicyPart&) const = default;
};

UpdatePolicyPart updatePolicyPartOf(const IntegrationPolicy& policy)
{
    return {policy.isGroupAllowed(IntegrationService::updates),
            policy.isFeatureEnabled(IntegrationFeature::updatesAutomatic)};
}

// The reader is taken by value so that the frame owns it: the default reader is itself a coroutine
// lambda whose captures must last until it ends.
QCoro::Task<std::optional<QString>> readDismissedUpdate(std::function<QCoro::Task<QVariantMap>()> read)
{
    if (!read) {
        co_return std::nullopt;
    }
    const QVariantMap state = co_await read();
    const QVariant value = state.value(QStringLiteral("dismissedUpdate"));
    // A missing key gives an invalid QVariant, so it ends here too, as does a stored number: both
    // mean that no update was dismissed.
    if (value.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    co_return value.toString();
}

// Takes ownership of `made`, which must come from new. The graph only gets a reference; when the
// last holder lets go, the deleter disposes the cell before freeing it.
template <typename Cell>
std::shared_ptr<Cell> sharedMember(AppGraph& graph, Cell* made)
{
    std::shared_ptr<Cell> cell(made, [](Cell* member) {
        member->dispose();
        delete member;
    });
    graph.adoptMember(*cell);
    return cell;
}

} // namespace

// channel_ is computed from the member inputs_, since the parameter has been moved from by then.
// Members are initialised in declaration order, so inputs_ has to be declared ahead of channel_.
UpdateCells::UpdateCells(AppGraph& graph, Inputs inputs)
    : graph_(graph)
    , inputs_(std::move(inputs))
    , channel_(normalizeUpdateChannel(inputs_.channel))
{
    // Without endpoints there is no client, and updateService() then returns null.
    if (inputs_.endpoints) {
        // The download client serves an injected check's offers too.
        ExternalHttpOptions httpOptions;
        httpOptions.usageCategory = NetworkUsageCategory::updates;
        client_ = graph_.integrations().httpClientFactory().createExternalHttpClient(IntegrationService::updates,
                                                                                     httpOptions);
        // An injected check is kept as it is; the repository is wired only when there is none.
        if (!inputs_.check) {
            wireRepository();
        }
    }
    AppSettingsCell* settings = &graph_.appSettings();
    source_ = graph_.add(
        std::make_unique<ValueCell<UpdateSource>>(QStringLiteral("updateSourceProvider"), UpdateSource::quillmarsh));
    // The settings are read through their bindable property, so the binding is evaluated again
    // when they change.
    source_->setBinding([settings] {
        return updateSourceFromDisabledIntegrations(settings->property().value().disabledIntegrations());
    });
    effective_ = graph_.add(std::make_unique<ValueCell<UpdateSource>>(QStringLiteral("effectiveUpdateSourceProvider")));
    ValueCell<UpdateSource>* chosen = source_;
    const QString channel = channel_;
    // The chosen source is passed through the channel, and the result is what the checks, the host
    // label and the update service use.
    effective_->setBinding([chosen, channel] { return tarlo::effectiveUpdateSource(chosen->bindable().value(), channel); });
    availability_ = graph_.add(std::make_unique<AsyncCell<UpdateSourceAvailability>>(
        QStringLiteral("updateSourceAvailabilityProvider"),
        [channel]() -> QCoro::Task<UpdateSourceAvailability> { co_return updateSourceAvailabilityFor(channel); }));
    // The channel is fixed for the lifetime of this object, so a single load is enough.
    availability_->start();
    host_ = graph_.add(std::make_unique<ValueCell<QString>>(QStringLiteral("updateHostProvider")));
    ValueCell<UpdateSource>* effective = effective_;
    host_->setBinding(
        [effective] { return serviceHostLabel(IntegrationService::updates, effective->bindable().value()); });

    matchFlowDao_ = &graph_.database().matchFlowDao();
    // This cell carries only a name; the DAO itself is reached through matchFlowDao_.
    graph_.add(std::make_unique<StateCell>(QStringLiteral("matchFlowDaoProvider")));

    stations_ = &graph_.database().localRadioStationDao();
    auto radioCell = std::make_unique<StateCell>(QStringLiteral("radioStationActionsProvider"));
    radioCell_ = radioCell.get();
    graph_.add(std::move(radioCell));
    // Needs stations_ and radioCell_, both set above. The first build is done directly because the
    // connection below reports only later client changes.
    rebuildRadioActions();
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, radioCell_, [this] { rebuildRadioActions(); });
    radioCell_->onDispose([this] { radioActions_.reset(); });

    graph_.add(std::make_unique<StateCell>(QStringLiteral("batteryOptimizationServiceProvider")));
}

UpdateCells::~UpdateCells() = default;

void UpdateCells::wireRepository()
{
    UpdateCheckStore::Options storeOptions;
    storeOptions.stateFile = inputs_.checkStateFile;
    store_ = std::make_unique<UpdateCheckStore>(storeOptions);
    UpdateCheckStore* store = store_.get();
    ExternalHttpClient* client = client_.get();
    const UpdateEndpoints endpoints = *inputs_.endpoints;
    const std::optional<QString> channel = inputs_.channel;
    // The repository keeps nothing between checks: one per check follows
    // the effective source as it is then.
    inputs_.check = [this, store, client, endpoints, channel](bool forced) -> QCoro::Task<std::optional<UpdateInfo>> {
        UpdateRepository::Options options;
        options.client = client;
        options.store = store;
        options.source = effective_->value();
        options.endpoints = endpoints;
        options.channel = channel;
        options.appVersion = QCoreApplication::applicationVersion();
        auto repository = std::make_shared<UpdateRepository>(options);
        co_return co_await repository->checkForUpdate(forced);
    };
    // An injected reader wins; otherwise the dismissal state comes from the same store the checks
    // use.
    if (!inputs_.readCheckState) {
        inputs_.readCheckState = [store]() -> QCoro::Task<QVariantMap> {
            co_return qJsonFromOrderedJson(store->readState()).toObject().toVariantMap();
        };
    }
}

void UpdateCells::rebuildRadioActions()
{
    const std::shared_ptr<SubsonicApiClient> client = graph_.subsonicApi();
    // A signal that leaves the client the same keeps the current actions object, so pointers to it
    // stay valid.
    if (radioActions_ && radioClient_ == client.get()) {
        return;
    }
    std::weak_ptr<void> live = radioCell_->liveToken();
    AppGraph* graph = &graph_;
    radioClient_ = client.get();
    // The callback may run after the radio cell is gone, so it captures the graph and a weak token
    // instead of this, and does nothing once the token has expired.
    radioActions_ = std::make_unique<RadioStationActions>(*stations_, client, [graph, live] {
        if (!live.expired()) {
            graph->library().reloadRadioStations();
        }
    });
}

QCoro::Task<std::optional<UpdateInfo>> UpdateCells::runCheck()
{
    // While the settings load nothing is decided, and a forced request waits.
    if (!graph_.appSettings().hasModel()) {
        co_return std::nullopt;
    }
    // Consuming clears the request, so one request forces one run. It is spent even when the
    // policy refuses the check below.
    const bool forced = forceCheck_.consume();
    const UpdatePolicyPart part = updatePolicyPartOf(graph_.integrations().policy().value());
    // With updates allowed but automatic checks off, an ordinary start returns nothing, while a
    // forced one goes on to check(true).
    if (!part.allowed || !(forced || part.automatic) || !inputs_.check) {
        co_return std::nullopt;
    }
    // The check wired above is a coroutine lambda, whose captures live in the closure and not in
    // its frame. This copy keeps the closure alive until the await ends.
    const auto check = inputs_.check->function();
    co_return co_await check(forced);
}

QCoro::Task<UpdateCells::ForcedCheckResult> UpdateCells::forcedCheck()
{
    co_return co_await settledCheck(startForcedCheck());
}

UpdateCells::ForcedCheckStart UpdateCells::startForcedCheck()
{
    ForcedCheckStart started;
    // Must come before the request: update() starts a newly made cell by itself, and that first
    // run could consume the request and leave the start below unforced.
    started.cell = update();
    // Mirrors the conditions under which runCheck() reaches a forced check, so the caller can tell
    // "no update found" from "not checked".
    started.checked = hasCheck() && graph_.appSettings().hasModel() &&
                      graph_.integrations().policy().value().isGroupAllowed(IntegrationService::updates);
    forceCheck_.request();
    // Read before start() moves the generation on: with the cell at 3, settledCheck() waits for 4
    // or later and so doesn't take the earlier run's answer.
    started.generation = started.cell->generation() + 1;
    started.cell->start();
    return started;
}

QCoro::Task<UpdateCells::ForcedCheckResult> UpdateCells::settledCheck(ForcedCheckStart started)
{
    // The frame's shared pointer keeps the cell alive through the waits, even if every other
    // holder lets go.
    const std::shared_ptr<UpdateCell> cell = std::move(started.cell);
    // The generation started here, or a later one, settling.
    while (cell->state().loading || cell->generation() < started.generation) {
        co_await nextChangeOf(cell.get());
    }
    if (cell->state().hasError()) {
        std::rethrow_exception(cell->state().error);
    }
    ForcedCheckResult result;
    result.checked = started.checked;
    // The outer optional says whether the cell has a value, the inner one whether that value is an
    // update; both must be set.
    if (cell->state().value && *cell->state().value) {
        result.update = **cell->state().value;
    }
    co_return result;
}

UpdateService* UpdateCells::updateService()
{
    if (!client_) {
        return nullptr;
    }
    const UpdateSource source = effective_->value();
    // A service is bound to one source. When the effective source has changed, the old service is
    // destroyed here, so callers should ask again instead of keeping the pointer.
    if (!service_ || service_->source() != source) {
        UpdateService::Options options;
        options.client = client_.get();
        options.source = source;
        // The dereference holds because client_ is created only when endpoints are given.
        options.endpoints = *inputs_.endpoints;
        NetworkUsageMeter* meter = &graph_.networkUsageMeter();
        options.recordUsage = [meter](qint64 bytes) { meter->record(NetworkUsageCategory::updates, bytes); };
        service_ = std::make_unique<UpdateService>(options);
    }
    return service_.get();
}

UpdateInstaller& UpdateCells::updateInstaller()
{
    if (!installer_) {
        installer_ = std::make_unique<UpdateInstaller>();
    }
    return *installer_;
}

void UpdateCells::invalidateUpdate()
{
    // With no holder there is nothing to refresh; the next update() makes a new cell and starts
    // it.
    if (const std::shared_ptr<UpdateCell> held = update_.lock()) {
        held->start();
    }
}

std::shared_ptr<UpdateCells::UpdateCell> UpdateCells::update()
{
    if (auto existing = update_.lock()) {
        return existing;
    }
    auto cell = sharedMember(graph_, new UpdateCell(QStringLiteral("updateProvider"), [this] { return runCheck(); }));
    UpdateCell* raw = cell.get();
    // The cell is both receiver and raw capture: the connection ends with it, and capturing the
    // shared pointer instead would keep the cell alive through its own connection.
    QObject::connect(effective_, &StateCell::changed, raw, [raw] { raw->start(); });
    // Remembers whether a model was there, so only a flip restarts the check: going from false to
    // true does, a later settings edit with the model still present does not.
    auto loaded = std::make_shared<bool>(graph_.appSettings().hasModel());
    QObject::connect(&graph_.appSettings(), &StateCell::changed, raw, [this, raw, loaded] {
        if (graph_.appSettings().hasModel() != *loaded) {
            *loaded = graph_.appSettings().hasModel();
            raw->start();
        }
    });
    auto part = std::make_shared<UpdatePolicyPart>(updatePolicyPartOf(graph_.integrations().policy().value()));
    QObject::connect(&graph_.integrations().policy(), &StateCell::changed, raw, [this, raw, part] {
        const UpdatePolicyPart now = updatePolicyPartOf(graph_.integrations().policy().value());
        if (now != *part) {
            *part = now;
            raw->start();
        }
    });
    // Stored before the start, so a call to update() made while the first run begins finds this
    // cell and doesn't make a second one.
    update_ = cell;
    raw->start();
    return cell;
}

std::shared_ptr<UpdateCells::DismissedCell> UpdateCells::dismissedUpdate()
{
    if (auto existing = dismissed_.lock()) {
        return existing;
    }
    std::function<QCoro::Task<QVariantMap>()> read;
    if (inputs_.readCheckState) {
        read = inputs_.readCheckState->function();
    }
    auto cell = sharedMember(graph_, new DismissedCell(QStringLiteral("dismissedUpdateProvider"),
                                                       [read] { return readDismissedUpdate(read); }));
    dismissed_ = cell;
    cell->start();
    return cell;
}

// Disposes the cells while callers may still hold them; the memory goes with the last holder,
// whose deleter calls dispose() once more, so dispose() has to bear a second call.
void UpdateCells::disposeFamilies()
{
    if (auto cell = update_.lock()) {
        cell->dispose();
    }
    if (auto cell = dismissed_.lock()) {
        cell->dispose();
    }
}

QCoro::Task<void> UpdateCells::selectUpdateSource(UpdateSource source, IntegrationSettingsPort& settings)
{
    // The store learns the new source first: the settings write can change effective_ and so start
    // a check, which should find the store already switched. If this step throws, the setting
    // stays as it was. Without a store, as with an injected check, only the setting is written.
    if (UpdateCheckStore* store = store_.get()) {
        co_await store->setSourceIdentity(updateSourceIdentity(source, channel_));
    }
    co_await settings.setUpdateSource(source);
}

} // namespace tarlo
