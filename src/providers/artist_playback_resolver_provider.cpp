#include "providers/artist_playback_resolver_provider.h"

#include "common/local_audio_file.h"
#include "database/daos/cache_dao.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/rolling_cache_files.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"

namespace tarlo {

ArtistPlaybackResolver artistPlaybackResolverOver(ArtistPlaybackResolverDeps deps)
{
    ArtistPlaybackResolver resolver;
    TarloDatabase* database = &deps.database;
    LibrarySyncCells* sync = &deps.librarySync;
    ValueCell<SyncNetworkPolicy>* network = &deps.syncNetworkPolicy;
    RequiredHook<DownloadCells&()> downloads = std::move(deps.downloads);
    resolver.loadSnapshot = [database](QString artistId) -> QCoro::Task<ArtistPlaybackSnapshot> {
        LibraryDao& dao = database->libraryDao();
        co_return co_await dao.loadArtistPlaybackSnapshot(std::move(artistId));
    };
    resolver.loadAlbum = [database](QString albumId) -> QCoro::Task<AlbumPlaybackData> {
        LibraryDao& dao = database->libraryDao();
        co_return co_await dao.getAlbumPlaybackData(std::move(albumId));
    };
    resolver.syncTarget = [sync](LibrarySyncTarget target) {
        return sync->controller().syncTarget(std::move(target));
    };
    resolver.canSync = [sync, network] {
        return sync->engine().engine() != nullptr && network->value().targetedAllowed;
    };
    resolver.isOffline = [network] { return network->value().networkType == NetworkType::offline; };
    resolver.playableOffline = [database, downloads](QList<SongsTableData> songs) -> QCoro::Task<QSet<QString>> {
        QStringList ids;
        for (const SongsTableData& song : songs) {
            ids.append(song.id);
        }
        // One read for the whole publication.
        const QHash<QString, CachedTracksTableData> rows = co_await database->cacheDao().getCachedTracksBySongIds(ids);
        const StorageRoots roots(
            QStringList{downloads().downloadService().resolveDownloadRoot(), rollingCacheDirectory()});
        QSet<QString> playable;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const CachedTracksTableData& row = it.value();
            if (row.downloadStatus == DownloadStatus::complete && roots.contains(row.filePath)
                && isUsableLocalAudioFile(row.filePath, row.storageKind)) {
                playable.insert(it.key());
            }
        }
        co_return playable;
    };
    resolver.now = [] { return std::chrono::steady_clock::now(); };
    return resolver;
}

} // namespace tarlo
