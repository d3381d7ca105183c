/*
 * Holds what the maintenance methods share: the database, which is kept by reference and must
 * outlive the manager, and the optional replacements for paths, file checks and time.
 */
#include "features/downloads/data/rolling_cache_manager.h"

#include "database/daos/cache_dao.h"
#include "database/daos/song_identity_dao.h"

namespace tarlo {

RollingCacheManager::RollingCacheManager(TarloDatabase& database, std::optional<QString> cacheRoot,
                                         FileExists fileExists, Clock clock, DownloadRoots downloadRoots)
    : database_(database)
    , cacheRoot_(std::move(cacheRoot))
    , fileExists_(std::move(fileExists))
    , clock_(std::move(clock))
    , downloadRoots_(std::move(downloadRoots))
{
}

// UTC, like the file times the orphan sweep compares it with.
QDateTime RollingCacheManager::now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

QCoro::Task<void> RollingCacheManager::touch(QString songId)
{
    SongIdentityDao& identities = database_.songIdentityDao();
    // Resolved first, so an outdated id still marks the current row.
    const QString current = co_await identities.resolveCurrentSongId(songId);
    CacheDao& cache = database_.cacheDao();
    co_await cache.touchCachedTrack(current);
}

} // namespace tarlo
