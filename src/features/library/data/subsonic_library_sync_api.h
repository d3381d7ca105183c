/*
 * Sends library requests to whichever client the reader returns at that moment. The named request
 * methods only build a call; the template invoke() registers the token, reads the client, awaits
 * the call and decides about the repeat. The token list and the cancelled flag are shared by all
 * requests and have no lock, so calls must not overlap from different threads.
 */
#pragma once

#include "api/subsonic_api_client.h"
#include "common/cancellation_token.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

// The sync engine's gateway to the Subsonic client: every request gets a
// cancel token that cancelAll() cancels at once, and a request whose
// connection failed is repeated once when the client was replaced
// meanwhile (for example after the active address moved). The run's
// request scope is passed to every call; outside a run it is null.
class SubsonicLibrarySyncApi {
public:
    using ClientReader = std::function<std::shared_ptr<SubsonicApiClient>()>;
    template <typename T>
    using Call = std::function<QCoro::Task<T>(SubsonicApiClient&, CancellationToken)>;

    static constexpr char kCancelReason[] = "library sync cancelled";

    explicit SubsonicLibrarySyncApi(ClientReader readClient);

    template <typename T>
    QCoro::Task<T> invoke(Call<T> call, bool disableRetry = false);

    void cancelAll();
    bool isCancelled() const { return cancelled_; }
    // Resets the flag only, for requests started later; the tokens of requests already under way
    // are not touched.
    void clearCancelled() { cancelled_ = false; }
    qsizetype activeTokenCount() const { return static_cast<qsizetype>(activeTokens_.size()); }

    QCoro::Task<Indexes> getIndexes(SyncRequestScope* scope, std::optional<QDateTime> ifModifiedSince = std::nullopt,
                                    bool disableRetry = false);
    QCoro::Task<StarredContent> getStarredContent(SyncRequestScope* scope);
    QCoro::Task<QList<Playlist>> getPlaylists(SyncRequestScope* scope);
    QCoro::Task<Playlist> getPlaylist(SyncRequestScope* scope, QString id, std::optional<qint64> maxResponseBytes);
    QCoro::Task<Artist> getArtist(SyncRequestScope* scope, QString id, std::optional<qint64> maxResponseBytes);
    QCoro::Task<QList<Artist>> getArtists(SyncRequestScope* scope);
    QCoro::Task<Album> getAlbum(SyncRequestScope* scope, QString id, std::optional<qint64> maxResponseBytes);
    // type "newest" or "alphabeticalByName".
    QCoro::Task<QList<Album>> getAlbumListPage(SyncRequestScope* scope, QString type, int size, int offset);
    QCoro::Task<SearchResult3> searchSongsPage(SyncRequestScope* scope, QString query, int songCount, int songOffset);
    QCoro::Task<ScanStatus> getScanStatus(SyncRequestScope* scope);

private:
    SubsonicCallOptions optionsFor(SyncRequestScope* scope, const CancellationToken& token,
                                   std::optional<qint64> maxResponseBytes = std::nullopt,
                                   bool disableRetry = false) const;

    ClientReader readClient_;
    std::vector<CancellationToken> activeTokens_;
    bool cancelled_ = false;
};

template <typename T>
QCoro::Task<T> SubsonicLibrarySyncApi::invoke(Call<T> call, bool disableRetry)
{
    const CancellationToken token;
    // A request started after cancelAll() is still handed to the client, but with a token that is
    // cancelled beforehand.
    if (cancelled_) {
        token.cancel(QString::fromLatin1(kCancelReason));
    }
    activeTokens_.push_back(token);
    // Takes the token off the list however the coroutine ends, by result or by exception. It
    // refers to activeTokens_ directly, so the list must still exist then.
    struct Release {
        std::vector<CancellationToken>& tokens;
        CancellationToken token;
        ~Release() { std::erase(tokens, token); }
    } release{activeTokens_, token};

    // The local shared pointer keeps this client alive during the request, even if the reader's
    // owner switches to another one.
    std::shared_ptr<SubsonicApiClient> first = readClient_ ? readClient_() : nullptr;
    if (!first) {
        throw SubsonicConnectionException(QStringLiteral("No server connection."));
    }
    // A handler cannot contain co_await, so the failure is kept and the repeat happens after the
    // catch block. Exceptions of other types go straight to the caller.
    std::exception_ptr failure;
    try {
        co_return co_await call(*first, token);
    } catch (const SubsonicConnectionException&) {
        failure = std::current_exception();
    }
    std::shared_ptr<SubsonicApiClient> second = readClient_ ? readClient_() : nullptr;
    // The repeat needs a different client object. As first is still held, a new client cannot have
    // taken over its address, so comparing the pointers is enough.
    if (disableRetry || !second || second == first || cancelled_ || token.isCancelled()) {
        std::rethrow_exception(failure);
    }
    // This runs outside the try block, so a second failure reaches the caller and there is no
    // third attempt.
    co_return co_await call(*second, token);
}

} // namespace tarlo
