#include "features/cache/data/library_cache_reset_service.h"

#include "database/daos/cache_dao.h"
#include "database/daos/cached_file_paths.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"

namespace tarlo {

LibraryCacheResetService::LibraryCacheResetService(TarloDatabase& database, QStringList rollingRoots,
                                                   Step clearCoverArtCaches, Step clearIntegrationLibraryCache)
    : database_(database)
    , rollingRoots_(std::move(rollingRoots))
    , clearCoverArtCaches_(std::move(clearCoverArtCaches))
    , clearIntegrationLibraryCache_(std::move(clearIntegrationLibraryCache))
{
}

QCoro::Task<void> LibraryCacheResetService::reset()
{
    CacheDao cache(database_);
    const QList<CachedTracksTableData> all = co_await cache.getAllCachedTracks();
    QStringList paths;
    QStringList songIds;
    for (const auto& row : all) {
        if (row.cacheType == CacheType::rolling) {
            paths << row.filePath;
            songIds << row.songId;
        }
    }
    // Each file with its ".part" and ".mime" companions; a file that cannot
    // be deleted is skipped.
    deleteCachedFiles(paths, rollingRoots_);
    if (!songIds.isEmpty()) {
        co_await cache.deleteCachedTracks(songIds, true);
    }
    if (clearCoverArtCaches_) {
        co_await clearCoverArtCaches_();
    }
    co_await LibraryDao(database_).resetLibraryCache();
    if (clearIntegrationLibraryCache_) {
        co_await clearIntegrationLibraryCache_();
    }
}

} // namespace tarlo
