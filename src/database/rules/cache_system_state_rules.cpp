/*
 * Derives one number, the epoch, from an app version and keeps it in cache_system_state, in the
 * single row with id 1. Writing replaces the former value through the conflict on id.
 */
#include "database/rules/cache_system_state_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/semver.h"

namespace tarlo {

qint64 cacheEpochOf(const QString& appVersion)
{
    const QString release = appVersion.section(QLatin1Char('+'), 0, 0);
    const QStringList parts = release.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        throw InvalidAppVersionException();
    }
    const std::optional<qint64> major = parseDecimalDigits(parts[0]);
    const std::optional<qint64> minor = parseDecimalDigits(parts[1]);
    // A minor below 1000 keeps the epochs of different major.minor pairs apart, and the limit on
    // major leaves room for the product and the added minor in a qint64. "2.15.3+7" gives 2 * 1000
    // + 15 = 2015; patch and build do not change it.
    if (!major || !minor || *minor >= 1000 || *major > std::numeric_limits<qint64>::max() / 1000 - 1) {
        throw InvalidAppVersionException();
    }
    return *major * 1000 + *minor;
}

void writeCacheEpoch(Connection& connection, qint64 epoch)
{
    CachedStatement upsertLease = connection.cached(QStringLiteral(
        "INSERT INTO cache_system_state (id, cache_system_version) VALUES (1, ?) "
        "ON CONFLICT (id) DO UPDATE SET cache_system_version = excluded.cache_system_version"));
    Statement& upsert = *upsertLease;
    upsert.bindInt64(1, epoch);
    upsert.run();
}

std::optional<qint64> readCacheEpoch(Connection& connection)
{
    return connection.queryInt64(QStringLiteral("SELECT cache_system_version FROM cache_system_state WHERE id = 1"));
}

} // namespace tarlo
