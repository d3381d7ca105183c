#include "features/downloads/data/cache_system_upgrade_service.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "database/daos/cache_system_state_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/server_dao.h"
#include "features/downloads/data/rolling_cache_files.h"

#include <memory>

namespace tarlo {

namespace {

// The task of a capturing lambda reads its captures while it runs: the
// function is owned by the task that runs it, so a time-out that leaves the
// task running on its own frees nothing it still reads.
QCoro::Task<QString> runOwned(std::shared_ptr<std::function<QCoro::Task<QString>()>> function)
{
    co_return co_await (*function)();
}

} // namespace

QCoro::Task<std::optional<int>> libraryCacheEpochWithin(std::function<QCoro::Task<QString>()> appVersion,
                                                        std::chrono::milliseconds timeout)
{
    try {
        // After a time-out the version task runs on to its end; the closure
        // travels with that task instead of dying with this frame.
        QCoro::Task<QString> pending =
            runOwned(std::make_shared<std::function<QCoro::Task<QString>()>>(std::move(appVersion)));
        const QString version = co_await withTimeout(std::move(pending), timeout);
        co_return libraryCacheEpochOf(version);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Library cache epoch unavailable: ") + typeNameOf(std::current_exception())
                           + QStringLiteral("."));
        co_return std::nullopt;
    }
}

CacheSystemUpgradeService::CacheSystemUpgradeService(TarloDatabase& database, std::optional<qint64> signedInServerId,
                                                     std::function<QCoro::Task<std::optional<int>>()> currentEpoch)
    : database_(database)
    , serverId_(signedInServerId)
    , currentEpoch_(std::move(currentEpoch))
{
}

QCoro::Task<bool> CacheSystemUpgradeService::libraryIsPopulated()
{
    if (!serverId_) {
        co_return false;
    }
    ServerDao& servers = database_.serverDao();
    const auto server = co_await servers.getActiveServer();
    if (!server || server->id != *serverId_) {
        co_return false;
    }
    if (server->lastSynced) {
        co_return true;
    }
    LibrarySyncDao& sync = database_.librarySyncDao();
    const auto state = co_await sync.ensureSyncState(*serverId_);
    const bool usable = state.currentGeneration > 0 && state.initialCatalogUsableAt;
    co_return state.lastCatalogSyncedAt.has_value() || usable;
}

QCoro::Task<bool> CacheSystemUpgradeService::isLibraryCacheResetNeeded()
{
    const std::optional<int> current = co_await currentEpoch_();
    if (!current) {
        co_return false;
    }
    CacheSystemStateDao& state = database_.cacheSystemStateDao();
    const auto stored = co_await state.getCacheSystemVersion();
    if (stored == qint64(*current)) {
        co_return false;
    }
    const bool populated = co_await libraryIsPopulated();
    if (populated) {
        co_return true;
    }
    co_await state.setCacheSystemVersion(*current);
    co_return false;
}

QCoro::Task<void> CacheSystemUpgradeService::markCurrentEpoch()
{
    const std::optional<int> current = co_await currentEpoch_();
    if (!current) {
        co_return;
    }
    co_await database_.cacheSystemStateDao().setCacheSystemVersion(*current);
}

} // namespace tarlo
