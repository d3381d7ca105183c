/*
 * Works out which gate, if any, stands before the routed application: a library rebuild, the
 * onboarding or the first sync. Changes of the server configuration rebuild the upgrade service
 * and restart the asynchronous checks, whose results pass through the free functions into
 * three-state answers. An empty answer means "not known yet" and must not be read as false. Since
 * a coroutine can outlive the server or the session it began with, live tokens and a generation
 * counter are tested again after each suspension before shared state is used.
 */
#include "providers/session_gate_cells.h"
#include "common/operation_cancelled_exception.h"
#include "common/state_cell_wait.h"

#include "database/daos/app_settings_dao.h"
#include "features/downloads/data/cache_system_upgrade_service.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/watched_stream_cell.h"

#include <qcoro/qcorosignal.h>

namespace tarlo {

namespace {

// The version text of the package, once its cell has answered; a failed
// read is the caller's failure.
QCoro::Task<QString> packageVersionOf(AsyncCell<PackageInfo>* cell, std::weak_ptr<void> live)
{
    // A change signal need not mean the cell has finished, so the state is tested again after each
    // one. The token comes first in the condition because the cell may have been destroyed during
    // the wait.
    while (!live.expired() && cell->state().loading) {
        co_await nextChangeOf(cell);
    }
    if (live.expired()) {
        throw std::runtime_error("The package information went away");
    }
    if (!cell->state().value) {
        std::rethrow_exception(cell->state().error);
    }
    const QString version = cell->state().value->version;
    co_return version;
}

// A free coroutine that touches no object, so the epoch callback can still answer after the gates
// are gone.
QCoro::Task<std::optional<int>> noEpoch()
{
    co_return std::nullopt;
}

} // namespace

// The order of the tests matters. Signed out wins over an old failure of the check, giving false,
// and a failure wins over a value kept from an earlier run. A failed check counts as required
// rather than letting the user pass on an unknown state.
std::optional<bool> cacheUpgradeRequiredOf(bool configLoaded, bool signedIn, const AsyncValue<bool>& needed)
{
    if (!configLoaded) {
        return std::nullopt;
    }
    if (!signedIn) {
        return false;
    }
    if (needed.hasError()) {
        return true;
    }
    if (needed.hasValue()) {
        return *needed.value;
    }
    return std::nullopt;
}

std::optional<bool> onboardingRequiredOf(const AsyncValue<qint64>& version)
{
    if (version.hasError()) {
        return true;
    }
    if (!version.hasValue()) {
        return std::nullopt;
    }
    // Version 0, which a missing settings row also gives, requires onboarding; 1 and above do not.
    return *version.value < 1;
}

SessionRouteInputs sessionRouteInputsOf(bool configLoaded, bool signedIn, const AsyncValue<bool>& required,
                                        bool reloading)
{
    SessionRouteInputs inputs{.configLoaded = configLoaded, .signedIn = signedIn};
    // A pending retry counts as failed even while the cell is loading, whereas an error left from
    // before a fresh computation does not.
    if (required.retryPending || (!required.loading && required.hasError())) {
        inputs.requirementFailed = true;
    } else if (required.hasValue() && !(required.loading && reloading)) {
        // With an earlier answer of true and a computation under way, a refresh (reloading false)
        // still passes true on, while an input change leaves the field unset, as the old answer
        // belonged to other inputs.
        inputs.required = *required.value;
    }
    return inputs;
}

SessionGateCells::SessionGateCells(AppGraph& graph)
    : graph_(graph)
{
    AsyncCell<PackageInfo>* package = &graph_.packageInfo();
    std::weak_ptr<void> packageLive = package->liveToken();
    epoch_ = graph_.add(std::make_unique<AsyncCell<std::optional<int>>>(
        QStringLiteral("libraryCacheEpochProvider"), [package, packageLive]() -> QCoro::Task<std::optional<int>> {
            auto version = [package, packageLive]() { return packageVersionOf(package, packageLive); };
            co_return co_await libraryCacheEpochWithin(version);
        }));
    epoch_->start();

    serviceCell_ = graph_.add(std::make_unique<StateCell>(QStringLiteral("cacheSystemUpgradeServiceProvider")));
    // Raising the generation makes an epoch request still under way for the dropped service answer
    // none.
    serviceCell_->onDispose([this] {
        ++serviceGeneration_;
        service_.reset();
    });

    needed_ = graph_.add(std::make_unique<AsyncCell<bool>>(
        QStringLiteral("cacheSystemUpgradeNeededProvider"), [this]() -> QCoro::Task<bool> {
            // The local copy keeps this service alive across the await even if a server change
            // replaces service_ meanwhile.
            const std::shared_ptr<CacheSystemUpgradeService> service = service_;
            if (!service) {
                co_return false;
            }
            co_return co_await service->isLibraryCacheResetNeeded();
        }));

    required_ = graph_.add(std::make_unique<ValueCell<std::optional<bool>>>(
        QStringLiteral("cacheSystemUpgradeRequiredProvider"), std::nullopt));
    ServerConfigNotifier& config = graph_.serverConfigState();
    // Connected before the updateRequired() connection on the same signal. Qt calls slots in
    // connection order, so the check has been restarted for the new server before the requirement
    // is worked out from it.
    QObject::connect(&config, &ServerConfigNotifier::changed, serviceCell_,
                     [this] { rebuildServiceIfServerChanged(); });
    QObject::connect(needed_, &StateCell::changed, required_, [this] { updateRequired(); });
    QObject::connect(&config, &ServerConfigNotifier::changed, required_, [this] { updateRequired(); });
    // The configuration may already be loaded, in which case no change signal is due; these calls
    // take in the present state.
    rebuildServiceIfServerChanged();
    updateRequired();

    AppSettingsDao& settings = graph_.database().appSettingsDao();
    onboardingVersion_ = graph_.add(watchedStreamCell<qint64>(
        QStringLiteral("onboardingVersionProvider"), settings.watchSettingsRow(),
        [](const std::optional<AppSettingsTableData>& row) { return row ? row->onboardingVersion : qint64(0); },
        true));
    onboardingRequired_ = graph_.add(
        std::make_unique<ValueCell<std::optional<bool>>>(QStringLiteral("onboardingRequiredProvider"), std::nullopt));
    QObject::connect(onboardingVersion_, &StateCell::changed, onboardingRequired_,
                     [this] { updateOnboardingRequired(); });

    TarloDatabase* database = &graph_.database();
    ServerConfigNotifier* configState = &config;
    initialSyncRequired_ = graph_.add(std::make_unique<AsyncCell<bool>>(
        QStringLiteral("initialSyncRequiredProvider"), [database, configState]() -> QCoro::Task<bool> {
            // Read when the computation runs, not when the cell is made, so each restart uses the
            // current server. Signed out needs no first sync.
            const std::optional<ServerConfigModel> model = configState->model();
            if (!model) {
                co_return false;
            }
            // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
            InitialSyncModel initial{model->id, model->lastSynced};
            co_return co_await tarlo::initialSyncRequired(*database, std::move(initial));
        }));
    QObject::connect(&config, &ServerConfigNotifier::changed, initialSyncRequired_,
                     [this] { reloadInitialSyncRequired(); });
    reloadInitialSyncRequired();

    warningCell_ = graph_.add(std::make_unique<StateCell>(QStringLiteral("initialSyncCompletionWarningProvider")));
    warning_ = new InitialSyncCompletionWarningController(warningCell_);
    // Forwards the controller's changes, so whoever watches the cell in the graph hears about the
    // warning too.
    QObject::connect(warning_, &InitialSyncCompletionWarningController::changed, warningCell_, &StateCell::changed);
}

SessionGateCells::~SessionGateCells() = default;

void SessionGateCells::rebuildServiceIfServerChanged()
{
    if (serviceCell_->isDisposed()) {
        return;
    }
    ServerConfigNotifier& config = graph_.serverConfigState();
    // An unloaded configuration says nothing about being signed out, so no service is built from
    // it.
    if (!config.isLoaded()) {
        return;
    }
    const std::optional<qint64> id = config.model() ? config.model()->id : std::nullopt;
    // The outer optional tells "no service built yet" from "built for no id". The first loaded
    // configuration therefore builds a service even when signed out, and later changes that keep
    // the id leave it alone.
    if (serviceServerId_ && *serviceServerId_ == id) {
        return;
    }
    serviceServerId_ = id;
    // Each service remembers its own number: after a switch from generation 1 to 2, an epoch
    // request from the first service no longer matches and gets none.
    const quint64 generation = ++serviceGeneration_;
    service_ = std::make_shared<CacheSystemUpgradeService>(
        graph_.database(), id, [this, generation, alive = std::weak_ptr<void>(alive_)]() {
            // Tested before the captured this is used, because the service is shared and a holder
            // may keep it longer than the gates.
            if (alive.expired()) {
                return noEpoch();
            }
            return currentEpochFor(generation);
        });
    emit serviceCell_->changed();
    needed_->start();
}

QCoro::Task<std::optional<int>> SessionGateCells::currentLibraryCacheEpoch()
{
    // The pointer and token are copied into the coroutine, so nothing after a suspension reads a
    // member of this object.
    AsyncCell<std::optional<int>>* epoch = epoch_;
    const std::weak_ptr<void> epochLive = epoch->liveToken();
    while (!epochLive.expired() && epoch->state().loading) {
        co_await nextChangeOf(epoch);
    }
    if (epochLive.expired()) {
        co_return std::nullopt;
    }
    // Flattens two levels: a failed read has no outer value, and a successful one may hold an
    // empty epoch. Both come out as none.
    const std::optional<int> current = epoch->state().value.value_or(std::nullopt);
    co_return current;
}

QCoro::Task<std::optional<int>> SessionGateCells::currentEpochFor(quint64 serviceGeneration)
{
    const std::weak_ptr<void> alive = alive_;
    const std::optional<int> current = co_await currentLibraryCacheEpoch();
    // The token must be tested before the generation, which is a member and unreadable once the
    // object is gone.
    if (alive.expired() || serviceGeneration != serviceGeneration_) {
        co_return std::nullopt; // the service that asked is gone
    }
    if (waitForActiveRun_) {
        // A copy, because setActiveRunWaiter() may replace the member during the wait and destroy
        // the function whose coroutine is still running.
        const auto wait = waitForActiveRun_;
        co_await wait();
        // The wait is a second suspension, so the server may have changed again since the test
        // above.
        if (alive.expired() || serviceGeneration != serviceGeneration_) {
            co_return std::nullopt;
        }
    }
    co_return current;
}

void SessionGateCells::updateRequired()
{
    if (required_->isDisposed()) {
        return;
    }
    ServerConfigNotifier& config = graph_.serverConfigState();
    // Needs a stored id as well as a configuration, unlike sessionRoutePhase(), which goes by the
    // presence of a configuration alone.
    const bool signedIn = config.model() && config.model()->id;
    required_->setValue(cacheUpgradeRequiredOf(config.isLoaded(), signedIn, needed_->state()));
}

void SessionGateCells::updateOnboardingRequired()
{
    if (onboardingRequired_->isDisposed()) {
        return;
    }
    onboardingRequired_->setValue(onboardingRequiredOf(onboardingVersion_->state()));
}

// Does not wait; the outcome reaches cacheSystemUpgradeRequired() through the change signal of the
// check.
void SessionGateCells::recheckCacheSystemUpgrade()
{
    needed_->start();
}

QCoro::Task<bool> SessionGateCells::recheckCacheSystemUpgradeNow()
{
    AsyncCell<bool>* needed = needed_;
    const std::weak_ptr<void> live = needed->liveToken();
    needed->start();
    // Stops at a pending retry as well, so the caller gets the failure at once instead of waiting
    // through the retries.
    while (!live.expired() && needed->state().loading && !needed->state().retryPending) {
        co_await nextChangeOf(needed);
    }
    if (live.expired()) {
        // The gates went with the session: nothing is left to ask.
        throw OperationCancelledException(QStringLiteral("cache upgrade check"));
    }
    if (needed->state().hasError()) {
        std::rethrow_exception(needed->state().error);
    }
    if (!needed->state().hasValue()) {
        throw std::runtime_error("The cache upgrade check gave no answer");
    }
    const bool answer = *needed->state().value;
    co_return answer;
}

void SessionGateCells::reloadInitialSyncRequired()
{
    // Only what the answer depends on: a sync that rewrites other fields of
    // the configuration leaves the phase alone.
    ServerConfigNotifier& config = graph_.serverConfigState();
    const std::optional<ServerConfigModel> model = config.model();
    RequirementInputs inputs{config.isLoaded(), model.has_value(), model ? model->id : std::nullopt,
                             model ? model->lastSynced : std::nullopt};
    // Nothing is remembered on the first call, so it always computes. Later, a lastSynced going
    // from none to a date restarts the check, while a renamed server does not.
    if (requirementInputs_ && *requirementInputs_ == inputs) {
        return;
    }
    requirementInputs_ = inputs;
    // Set before the start, so a route phase read during the computation treats the old answer as
    // outdated.
    initialSyncReloading_ = true;
    initialSyncRequired_->start();
}

// For the same inputs with a possibly new answer: clearing the flag lets sessionRoutePhase() keep
// the earlier answer, so the route does not fall back to loading. The remembered inputs stay as
// they are.
void SessionGateCells::refreshInitialSyncRequired()
{
    initialSyncReloading_ = false;
    initialSyncRequired_->start();
}

SessionRoutePhase SessionGateCells::sessionRoutePhase() const
{
    ServerConfigNotifier& config = graph_.serverConfigState();
    return tarlo::sessionRoutePhase(sessionRouteInputsOf(config.isLoaded(), config.model().has_value(),
                                                         initialSyncRequired_->state(), initialSyncReloading_));
}

// Applies to epoch requests that reach the wait after this call; one already waiting goes on with
// its own copy. An empty function turns the waiting off.
void SessionGateCells::setActiveRunWaiter(std::function<QCoro::Task<void>()> waitForActiveRun)
{
    waitForActiveRun_ = std::move(waitForActiveRun);
}

} // namespace tarlo
