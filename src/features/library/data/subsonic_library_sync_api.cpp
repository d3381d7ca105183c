/*
 * Turns each Subsonic request of the sync into a lambda over a client and a token, and hands it to
 * invoke(), which supplies both. Because the client is a parameter and not a capture, the same
 * lambda can run again on a replaced client. The arguments are captured by value, so they last
 * across suspensions and are the same for the repeat. The lambdas also capture this, so the object
 * has to outlive its requests.
 */
#include "features/library/data/subsonic_library_sync_api.h"

namespace tarlo {

SubsonicLibrarySyncApi::SubsonicLibrarySyncApi(ClientReader readClient)
    : readClient_(std::move(readClient))
{
}

void SubsonicLibrarySyncApi::cancelAll()
{
    // Set before the tokens are cancelled, so a request that fails during the loop already finds
    // the flag in invoke() and is not repeated on another client.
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
    // A null scope and an empty byte limit are passed on as they are; nothing is substituted for
    // them here.
    SubsonicCallOptions options;
    options.cancelToken = token;
    options.scope = scope;
    options.maxResponseBytes = maxResponseBytes;
    options.disableRetry = disableRetry;
    return options;
}

// Each request names its call before awaiting it: g++ 12 destroys a
// capturing lambda written inside a co_await expression twice.

QCoro::Task<Indexes> SubsonicLibrarySyncApi::getIndexes(SyncRequestScope* scope,
                                                        std::optional<QDateTime> ifModifiedSince, bool disableRetry)
{
    Call<Indexes> call = [this, scope, ifModifiedSince, disableRetry](SubsonicApiClient& client,
                                                                      CancellationToken token) {
        // disableRetry is needed in two places: here it goes to the client with the options, and
        // as the argument of invoke() it rules out the repeat on a replaced client. Neither place
        // implies the other.
        return client.getIndexes(ifModifiedSince, optionsFor(scope, token, std::nullopt, disableRetry));
    };
    co_return co_await invoke<Indexes>(call, disableRetry);
}

QCoro::Task<StarredContent> SubsonicLibrarySyncApi::getStarredContent(SyncRequestScope* scope)
{
    Call<StarredContent> call = [this, scope](SubsonicApiClient& client, CancellationToken token) {
        // With no limit and no retry switch given, maxResponseBytes stays empty and invoke() may
        // repeat the call once.
        return client.getStarred2(optionsFor(scope, token));
    };
    co_return co_await invoke<StarredContent>(call);
}

QCoro::Task<QList<Playlist>> SubsonicLibrarySyncApi::getPlaylists(SyncRequestScope* scope)
{
    Call<QList<Playlist>> call = [this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getPlaylists(optionsFor(scope, token));
    };
    co_return co_await invoke<QList<Playlist>>(call);
}

QCoro::Task<Playlist> SubsonicLibrarySyncApi::getPlaylist(SyncRequestScope* scope, QString id,
                                                          std::optional<qint64> maxResponseBytes)
{
    Call<Playlist> call = [this, scope, id, maxResponseBytes](SubsonicApiClient& client, CancellationToken token) {
        // The byte limit is captured along with the id, so a repeat on the second client is held
        // to the same limit.
        return client.getPlaylist(id, optionsFor(scope, token, maxResponseBytes));
    };
    co_return co_await invoke<Playlist>(call);
}

QCoro::Task<Artist> SubsonicLibrarySyncApi::getArtist(SyncRequestScope* scope, QString id,
                                                      std::optional<qint64> maxResponseBytes)
{
    Call<Artist> call = [this, scope, id, maxResponseBytes](SubsonicApiClient& client, CancellationToken token) {
        return client.getArtist(id, optionsFor(scope, token, maxResponseBytes));
    };
    co_return co_await invoke<Artist>(call);
}

QCoro::Task<QList<Artist>> SubsonicLibrarySyncApi::getArtists(SyncRequestScope* scope)
{
    Call<QList<Artist>> call = [this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getArtists(optionsFor(scope, token));
    };
    co_return co_await invoke<QList<Artist>>(call);
}

QCoro::Task<Album> SubsonicLibrarySyncApi::getAlbum(SyncRequestScope* scope, QString id,
                                                    std::optional<qint64> maxResponseBytes)
{
    Call<Album> call = [this, scope, id, maxResponseBytes](SubsonicApiClient& client, CancellationToken token) {
        return client.getAlbum(id, optionsFor(scope, token, maxResponseBytes));
    };
    co_return co_await invoke<Album>(call);
}

QCoro::Task<QList<Album>> SubsonicLibrarySyncApi::getAlbumListPage(SyncRequestScope* scope, QString type, int size,
                                                                   int offset)
{
    Call<QList<Album>> call = [this, scope, type, size, offset](SubsonicApiClient& client, CancellationToken token) {
        // Nothing here advances the offset; the caller asks for each page itself. With size 500,
        // the third page starts at offset 1000.
        return client.getAlbumList2(type, size, offset, optionsFor(scope, token));
    };
    co_return co_await invoke<QList<Album>>(call);
}

QCoro::Task<SearchResult3> SubsonicLibrarySyncApi::searchSongsPage(SyncRequestScope* scope, QString query,
                                                                   int songCount, int songOffset)
{
    Call<SearchResult3> call = [this, scope, query, songCount, songOffset](SubsonicApiClient& client, CancellationToken token) {
        // Only the song window varies between calls, as the two arguments before it are fixed at
        // zero. With songCount 200, the second page has songOffset 200.
        return client.search3(query, 0, 0, songCount, songOffset, optionsFor(scope, token));
    };
    co_return co_await invoke<SearchResult3>(call);
}

QCoro::Task<ScanStatus> SubsonicLibrarySyncApi::getScanStatus(SyncRequestScope* scope)
{
    Call<ScanStatus> call = [this, scope](SubsonicApiClient& client, CancellationToken token) {
        return client.getScanStatus(optionsFor(scope, token));
    };
    co_return co_await invoke<ScanStatus>(call);
}

} // namespace tarlo
