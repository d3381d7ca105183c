#include "features/library/data/subsonic_library_sync_api.h"

namespace tarlo {

SubsonicLibrarySyncApi::SubsonicLibrarySyncApi(ClientReader readClient)
    : readClient_(std::move(readClient))
{
}

void SubsonicLibrarySyncApi::cancelAll()
{
    cancelled_ = true;
    // Cancelling may finish a request synchronously, which removes its token.
    const std::vector<CancellationToken> tokens = activeTokens_;
    for (const CancellationToken& token : tokens) {
        token.cancel(QString::fromLatin1(kCancelReason));
    }
}

SubsonicCallOptions SubsonicLibrarySyncApi::optionsFor(SyncRequestScope* scope, const CancellationToken& token,
                                                       std::optional<qint64> maxResponseBytes, bool disableRetry) const
{
    SubsonicCallOptions options;
    options.cancelToken = token;
    options.scope = scope;
    options.maxResponseBytes = maxResponseBytes;
    options.disableRetry = disableRetry;
    return options;
}

QCoro::Task<Indexes> SubsonicLibrarySyncApi::getIndexes(SyncRequestScope* scope,
                                                        std::optional<QDateTime> ifModifiedSince, bool disableRetry)
{
    co_return co_await invoke<Indexes>(
        [this, scope, ifModifiedSince, disableRetry](SubsonicApiClient& client, CancellationToken token) {
            return client.getIndexes(ifModifiedSince, optionsFor(scope, token, std::nullopt, disableRetry));
        },
        disableRetry);
}

QCoro::Task<StarredContent> SubsonicLibrarySyncApi::getStarredContent(SyncRequestScope* scope)
{
    co_return co_await invoke<StarredContent>([this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getStarred2(optionsFor(scope, token));
    });
}

QCoro::Task<QList<Playlist>> SubsonicLibrarySyncApi::getPlaylists(SyncRequestScope* scope)
{
    co_return co_await invoke<QList<Playlist>>([this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getPlaylists(optionsFor(scope, token));
    });
}

QCoro::Task<Playlist> SubsonicLibrarySyncApi::getPlaylist(SyncRequestScope* scope, QString id,
                                                          std::optional<qint64> maxResponseBytes)
{
    co_return co_await invoke<Playlist>(
        [this, scope, id, maxResponseBytes](SubsonicApiClient& client, CancellationToken token) {
            return client.getPlaylist(id, optionsFor(scope, token, maxResponseBytes));
        });
}

QCoro::Task<Artist> SubsonicLibrarySyncApi::getArtist(SyncRequestScope* scope, QString id,
                                                      std::optional<qint64> maxResponseBytes)
{
    co_return co_await invoke<Artist>(
        [this, scope, id, maxResponseBytes](SubsonicApiClient& client, CancellationToken token) {
            return client.getArtist(id, optionsFor(scope, token, maxResponseBytes));
        });
}

QCoro::Task<QList<Artist>> SubsonicLibrarySyncApi::getArtists(SyncRequestScope* scope)
{
    co_return co_await invoke<QList<Artist>>([this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getArtists(optionsFor(scope, token));
    });
}

QCoro::Task<Album> SubsonicLibrarySyncApi::getAlbum(SyncRequestScope* scope, QString id,
                                                    std::optional<qint64> maxResponseBytes)
{
    co_return co_await invoke<Album>(
        [this, scope, id, maxResponseBytes](SubsonicApiClient& client, CancellationToken token) {
            return client.getAlbum(id, optionsFor(scope, token, maxResponseBytes));
        });
}

QCoro::Task<QList<Album>> SubsonicLibrarySyncApi::getAlbumListPage(SyncRequestScope* scope, QString type, int size,
                                                                   int offset)
{
    co_return co_await invoke<QList<Album>>(
        [this, scope, type, size, offset](SubsonicApiClient& client, CancellationToken token) {
            return client.getAlbumList2(type, size, offset, optionsFor(scope, token));
        });
}

QCoro::Task<SearchResult3> SubsonicLibrarySyncApi::searchSongsPage(SyncRequestScope* scope, QString query,
                                                                   int songCount, int songOffset)
{
    co_return co_await invoke<SearchResult3>(
        [this, scope, query, songCount, songOffset](SubsonicApiClient& client, CancellationToken token) {
            return client.search3(query, 0, 0, songCount, songOffset, optionsFor(scope, token));
        });
}

QCoro::Task<ScanStatus> SubsonicLibrarySyncApi::getScanStatus(SyncRequestScope* scope)
{
    co_return co_await invoke<ScanStatus>([this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getScanStatus(optionsFor(scope, token));
    });
}

} // namespace tarlo
