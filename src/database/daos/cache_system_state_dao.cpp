/*
 * Reads and writes one stored version number by handing readCacheEpoch and writeCacheEpoch to the
 * database as jobs; this class holds no SQL and no copy of the value, so each read goes to the
 * database.
 */
#include "database/daos/cache_system_state_dao.h"

#include "database/rules/cache_system_state_rules.h"
#include "database/tarlo_database.h"

namespace tarlo {

CacheSystemStateDao::CacheSystemStateDao(TarloDatabase& database)
    : database_(database)
{
}

QCoro::Task<std::optional<qint64>> CacheSystemStateDao::getCacheSystemVersion()
{
    auto job = [](Connection& connection) { return readCacheEpoch(connection); };
    co_return co_await database_.read(job);
}

QCoro::Task<void> CacheSystemStateDao::setCacheSystemVersion(qint64 version)
{
    auto job = [version](Connection& connection) { writeCacheEpoch(connection, version); };
    co_await database_.write(job);
}

const CacheSystemStateTable& CacheSystemStateDao::cacheSystemStateTable() const
{
    return database_.cacheSystemStateTable();
}

} // namespace tarlo
