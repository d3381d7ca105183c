/*
 * Clears the cached library in a fixed order: rolling files on disk, their rows, cover art, the
 * library tables and last the integration's cache. The rows are read first because they supply the
 * paths and song ids for the two deletions. Each step is awaited before the next, so an exception
 * from one leaves the later ones undone.
 */
#include "features/cache/data/library_cache_reset_service.h"

#include "common/app_logger.h"
#include "database/daos/cache_dao.h"
#include "database/daos/cached_file_paths.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/rolling_cache_files.h"

namespace tarlo {

LibraryCacheResetService::LibraryCacheResetService(TarloDatabase& database, Operations operations)
    : database_(database)
    , operations_(std::move(operations))
{
    // Filled in once here, so reset() has at least one root to hand on.
    if (operations_.rollingRoots.isEmpty()) {
        operations_.rollingRoots << rollingCacheDirectory();
    }
}

QCoro::Task<void> LibraryCacheResetService::reset()
{
    CacheDao& cache = database_.cacheDao();
    const QList<CachedTracksTableData> rolling = co_await cache.getRollingTracksLeastRecentFirst();
    QStringList paths;
    QStringList songIds;
    for (const auto& row : rolling) {
        paths << row.filePath;
        songIds << row.songId;
    }
    // Stored paths are trusted only inside the rolling cache: anything else
    // is left on disk, and its row goes all the same.
    const CachedFileDeletion deletion = deleteCachedFiles(paths, operations_.rollingRoots);
    if (!deletion.refused.isEmpty()) {
        AppLogger::warning(QStringLiteral("LibraryCacheResetService: %1 cached file(s) outside the cache left in place")
                               .arg(deletion.refused.size()));
    }
    if (!songIds.isEmpty()) {
        co_await cache.deleteCachedTracks(songIds, true);
    }
    // Both hooks are optional, and calling an empty std::function would throw.
    if (operations_.clearCoverArtCaches) {
        co_await operations_.clearCoverArtCaches();
    }
    LibraryDao& library = database_.libraryDao();
    co_await library.resetLibraryCache();
    if (operations_.clearIntegrationLibraryCache) {
        co_await operations_.clearIntegrationLibraryCache();
    }
}

} // namespace tarlo
