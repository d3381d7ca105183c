#include "providers/session_gate_cells.h"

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
    while (!live.expired() && cell->state().loading) {
        co_await qCoro(cell, &StateCell::changed);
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

QCoro::Task<std::optional<int>> noEpoch()
{
    co_return std::nullopt;
}

} // namespace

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
    return *version.value < 1;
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
    serviceCell_->onDispose([this] {
        ++serviceGeneration_;
        service_.reset();
    });

    needed_ = graph_.add(std::make_unique<AsyncCell<bool>>(
        QStringLiteral("cacheSystemUpgradeNeededProvider"), [this]() -> QCoro::Task<bool> {
            const std::shared_ptr<CacheSystemUpgradeService> service = service_;
            if (!service) {
                co_return false;
            }
            co_return co_await service->isLibraryCacheResetNeeded();
        }));

    required_ = graph_.add(std::make_unique<ValueCell<std::optional<bool>>>(
        QStringLiteral("cacheSystemUpgradeRequiredProvider"), std::nullopt));
    ServerConfigNotifier& config = graph_.serverConfigState();
    QObject::connect(&config, &ServerConfigNotifier::changed, serviceCell_,
                     [this] { rebuildServiceIfServerChanged(); });
    QObject::connect(needed_, &StateCell::changed, required_, [this] { updateRequired(); });
    QObject::connect(&config, &ServerConfigNotifier::changed, required_, [this] { updateRequired(); });
    rebuildServiceIfServerChanged();
    updateRequired();

    AppSettingsDao settings(graph_.database());
    onboardingVersion_ = graph_.add(watchedStreamCell<qint64>(
        QStringLiteral("onboardingVersionProvider"), settings.watchSettingsRow(),
        [](const std::optional<AppSettingsTableData>& row) { return row ? row->onboardingVersion : qint64(0); },
        true));
    onboardingRequired_ = graph_.add(
        std::make_unique<ValueCell<std::optional<bool>>>(QStringLiteral("onboardingRequiredProvider"), std::nullopt));
    QObject::connect(onboardingVersion_, &StateCell::changed, onboardingRequired_,
                     [this] { updateOnboardingRequired(); });
}

SessionGateCells::~SessionGateCells() = default;

void SessionGateCells::rebuildServiceIfServerChanged()
{
    if (serviceCell_->isDisposed()) {
        return;
    }
    ServerConfigNotifier& config = graph_.serverConfigState();
    if (!config.isLoaded()) {
        return;
    }
    const std::optional<qint64> id = config.model() ? config.model()->id : std::nullopt;
    if (serviceServerId_ && *serviceServerId_ == id) {
        return;
    }
    serviceServerId_ = id;
    const quint64 generation = ++serviceGeneration_;
    service_ = std::make_shared<CacheSystemUpgradeService>(
        graph_.database(), id, [this, generation, alive = std::weak_ptr<void>(alive_)]() {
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
    AsyncCell<std::optional<int>>* epoch = epoch_;
    const std::weak_ptr<void> epochLive = epoch->liveToken();
    while (!epochLive.expired() && epoch->state().loading) {
        co_await qCoro(epoch, &StateCell::changed);
    }
    if (epochLive.expired()) {
        co_return std::nullopt;
    }
    const std::optional<int> current = epoch->state().value.value_or(std::nullopt);
    co_return current;
}

QCoro::Task<std::optional<int>> SessionGateCells::currentEpochFor(quint64 serviceGeneration)
{
    const std::weak_ptr<void> alive = alive_;
    const std::optional<int> current = co_await currentLibraryCacheEpoch();
    if (alive.expired() || serviceGeneration != serviceGeneration_) {
        co_return std::nullopt; // the service that asked is gone
    }
    if (waitForActiveRun_) {
        const auto wait = waitForActiveRun_;
        co_await wait();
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

void SessionGateCells::recheckCacheSystemUpgrade()
{
    needed_->start();
}

void SessionGateCells::setActiveRunWaiter(std::function<QCoro::Task<void>()> waitForActiveRun)
{
    waitForActiveRun_ = std::move(waitForActiveRun);
}

} // namespace tarlo
