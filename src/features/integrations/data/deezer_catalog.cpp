/*
 * Answers lookups from the JSON cache or from memory and asks the client only when neither has a
 * usable answer. The chart and the lookups by id go through cachedList or cachedOne, which read
 * the cache, and on a miss await the fetch, store its encoded result and return it. Searches go
 * through searchMemoized and the memo_ hash instead. The public methods only build a fetch lambda
 * and choose its key and, outside the searches, its lifetime. Those lambdas hold this, so the
 * catalog, the client and the cache must outlive every running task.
 */
#include "features/integrations/data/deezer_catalog.h"

#include "common/app_logger.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

template <typename T>
OrderedJson encodeList(const QList<T>& items)
{
    OrderedJson array = OrderedJson::array();
    for (const T& item : items) {
        array.push_back(item.toJson());
    }
    return array;
}

// Elements that are not objects are dropped and a value that is not an array gives an empty list,
// so an array of two objects and a number decodes to two items. Whatever T::fromJson throws passes
// on to cachedList, which then fetches afresh.
template <typename T>
QList<T> decodeList(const OrderedJson& value)
{
    QList<T> out;
    if (!value.is_array()) {
        return out;
    }
    for (const OrderedJson& element : value) {
        if (element.is_object()) {
            out.append(T::fromJson(qJsonFromOrderedJson(element).toObject()));
        }
    }
    return out;
}

} // namespace

// An empty debug sink is replaced by the application log, so debug_ can be called without a check.
// Calling an empty std::function would throw out of the catch blocks below and end the lookup.
DeezerCatalog::DeezerCatalog(DeezerApiClient& client, OutsideServiceCache& cache, OutsideServiceClock clock,
                             DebugSink debug)
    : client_(client)
    , cache_(cache)
    , clock_(std::move(clock))
    , debug_(debug ? std::move(debug) : DebugSink([](const QString& line) { AppLogger::debug(line); }))
{
}

// Queries that differ only in case or spacing share one entry: kind "track" with "  Blue   SKY "
// gives "track:25:blue sky". The kind keeps the result types apart, which searchMemoized relies on
// when it opens the variant.
QString DeezerCatalog::memoKey(const QString& kind, const QString& query)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return kind + QStringLiteral(":25:") + query.trimmed().toLower().replace(whitespace, QStringLiteral(" "));
}

// The arguments are taken by value because the coroutine frame must still own them after it
// resumes; a reference to a caller's temporary would dangle. An empty list is written for the full
// lifetime like any other result.
template <typename T>
QCoro::Task<QList<T>> DeezerCatalog::cachedList(std::chrono::seconds lifetime, QString nameSpace, QString key,
                                                std::function<QCoro::Task<QList<T>>()> fetch)
{
    if (const auto hit = cache_.read(nameSpace, key)) {
        try {
            co_return decodeList<T>(hit->value);
        } catch (const std::exception& error) {
            // An entry that cannot be decoded does not fail the lookup: control falls through to
            // the fetch, whose result is written under the same key.
            debug_(QStringLiteral("DeezerCatalog: unreadable %1 entry: %2").arg(nameSpace, QString::fromUtf8(error.what())));
        }
    }
    QCoro::Task<QList<T>> pending = fetch();
    QList<T> value = co_await std::move(pending);
    // An exception from the fetch leaves at the co_await above, so a failed lookup never gets here
    // and the next call asks again.
    cache_.write(nameSpace, key, encodeList(value), lifetime);
    co_return value;
}

// Absence is an answer here too: nullopt is stored as JSON null, and a hit that is not an object
// comes back as nullopt without a fetch.
template <typename T>
QCoro::Task<std::optional<T>> DeezerCatalog::cachedOne(std::chrono::seconds lifetime, QString nameSpace, QString key,
                                                       std::function<QCoro::Task<std::optional<T>>()> fetch)
{
    if (const auto hit = cache_.read(nameSpace, key)) {
        try {
            co_return hit->value.is_object()
                ? std::optional<T>(T::fromJson(qJsonFromOrderedJson(hit->value).toObject()))
                : std::nullopt;
        } catch (const std::exception& error) {
            debug_(QStringLiteral("DeezerCatalog: unreadable %1 entry: %2").arg(nameSpace, QString::fromUtf8(error.what())));
        }
    }
    QCoro::Task<std::optional<T>> pending = fetch();
    std::optional<T> value = co_await std::move(pending);
    // The null keeps "looked up, nothing there" apart from "never looked up", which is a cache
    // miss.
    cache_.write(nameSpace, key, value ? value->toJson() : OrderedJson(nullptr), lifetime);
    co_return value;
}

// The in-memory counterpart of cachedList. Running fetches are not shared: two equal searches
// started before the first one ends both ask the client, and the later one to finish replaces the
// entry.
template <typename T>
QCoro::Task<QList<T>> DeezerCatalog::searchMemoized(std::function<QCoro::Task<QList<T>>()> fetch, QString query,
                                                    QString kind)
{
    const QString key = memoKey(kind, query);
    const auto found = memo_.constFind(key);
    // An entry counts strictly before its expiry: a result stored at 1000 ms expires at 601000 ms
    // and is fetched again from that moment on.
    if (found != memo_.constEnd() && clock_.now() < found->expiresAt) {
        // std::get throws when the variant holds another type, so each kind must stay tied to one
        // T.
        co_return std::get<QList<T>>(found->value);
    }
    QCoro::Task<QList<T>> pending = fetch();
    QList<T> result = co_await std::move(pending);
    // The clock is read again after the wait, so the lifetime runs from the arrival of the result
    // and not from the start of the search.
    const auto now = clock_.now();
    // Expired entries are removed only here, once a fetch has succeeded. The loop has to go on
    // from the iterator erase returns, as the erased one is invalid. The earlier iterator found
    // must not be used after the co_await, because other searches may have changed the hash
    // meanwhile.
    for (auto it = memo_.begin(); it != memo_.end();) {
        it = it->expiresAt > now ? std::next(it) : memo_.erase(it);
    }
    memo_.insert(key, MemoEntry{now + std::chrono::milliseconds(kSearchMemoLifetime), result});
    co_return result;
}

// One entry under the fixed key "0", kept for six hours (21600 s). The flag and the token shape
// only the request and are not part of the key, so they have no effect on a hit.
QCoro::Task<QList<DeezerTrack>> DeezerCatalog::chart(bool background, std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<QList<DeezerTrack>>()> fetch = [this, background, cancelToken]() {
        return client_.chartTracks(background, cancelToken);
    };
    QCoro::Task<QList<DeezerTrack>> pending =
        cachedList<DeezerTrack>(21600s, QStringLiteral("deezer.chart"), QStringLiteral("0"), std::move(fetch));
    co_return co_await std::move(pending);
}

// Kept for seven days (604800 s), including the answer that the client found no artist.
QCoro::Task<std::optional<DeezerArtist>> DeezerCatalog::artistDetails(qint64 artistId,
                                                                      std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<std::optional<DeezerArtist>>()> fetch = [this, artistId, cancelToken]() {
        return client_.artist(artistId, cancelToken);
    };
    QCoro::Task<std::optional<DeezerArtist>> pending = cachedOne<DeezerArtist>(
        604800s, QStringLiteral("deezer.artist-details"), QString::number(artistId), std::move(fetch));
    co_return co_await std::move(pending);
}

// Kept for seven days under the artist id alone, so a list fetched with one combination of
// background and retryQuota also serves callers that pass another.
QCoro::Task<QList<DeezerArtist>> DeezerCatalog::relatedArtists(qint64 artistId,
                                                               std::optional<CancellationToken> cancelToken,
                                                               bool background, bool retryQuota)
{
    std::function<QCoro::Task<QList<DeezerArtist>>()> fetch = [this, artistId, cancelToken, background, retryQuota]() {
        return client_.relatedArtists(artistId, DeezerCallOptions{background, retryQuota, cancelToken});
    };
    QCoro::Task<QList<DeezerArtist>> pending = cachedList<DeezerArtist>(
        604800s, QStringLiteral("deezer.artist-related"), QString::number(artistId), std::move(fetch));
    co_return co_await std::move(pending);
}

// Differs from recentArtistAlbums in the last client argument, 100 against 5, and in running in
// the foreground. The two need separate name spaces, or the answer to one request would be served
// for the other.
QCoro::Task<QList<DeezerAlbum>> DeezerCatalog::artistAlbums(qint64 artistId, std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<QList<DeezerAlbum>>()> fetch = [this, artistId, cancelToken]() {
        return client_.artistAlbums(artistId, DeezerCallOptions{false, true, cancelToken}, 100);
    };
    QCoro::Task<QList<DeezerAlbum>> pending = cachedList<DeezerAlbum>(
        86400s, QStringLiteral("deezer.artist-albums"), QString::number(artistId), std::move(fetch));
    co_return co_await std::move(pending);
}

// Runs as a background call and is kept for one day (86400 s), the same as artistAlbums.
QCoro::Task<QList<DeezerAlbum>> DeezerCatalog::recentArtistAlbums(qint64 artistId,
                                                                  std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<QList<DeezerAlbum>>()> fetch = [this, artistId, cancelToken]() {
        return client_.artistAlbums(artistId, DeezerCallOptions{true, true, cancelToken}, 5);
    };
    QCoro::Task<QList<DeezerAlbum>> pending = cachedList<DeezerAlbum>(
        86400s, QStringLiteral("deezer.artist-recent-albums"), QString::number(artistId), std::move(fetch));
    co_return co_await std::move(pending);
}

// Kept for thirty days (2592000 s), the longest lifetime here; a track the client did not find is
// remembered just as long.
QCoro::Task<std::optional<DeezerTrack>> DeezerCatalog::track(qint64 trackId, std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<std::optional<DeezerTrack>>()> fetch = [this, trackId, cancelToken]() {
        return client_.track(trackId, cancelToken);
    };
    QCoro::Task<std::optional<DeezerTrack>> pending = cachedOne<DeezerTrack>(
        2592000s, QStringLiteral("deezer.track"), QString::number(trackId), std::move(fetch));
    co_return co_await std::move(pending);
}

// The name space carries the count. If the 5 passed to the client changes, the name space must
// change too, or stored lists of the old length are served for up to a day.
QCoro::Task<QList<DeezerTrack>> DeezerCatalog::artistTop5(qint64 artistId, bool background,
                                                          std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<QList<DeezerTrack>>()> fetch = [this, artistId, background, cancelToken]() {
        return client_.artistTopTracks(artistId, 5, DeezerCallOptions{background, false, cancelToken});
    };
    QCoro::Task<QList<DeezerTrack>> pending = cachedList<DeezerTrack>(
        86400s, QStringLiteral("deezer.artist-top5"), QString::number(artistId), std::move(fetch));
    co_return co_await std::move(pending);
}

// The client gets the query as it was typed, while the memo key uses the normalised form, so
// within the memo lifetime the result for one spelling also answers the others.
QCoro::Task<QList<DeezerTrack>> DeezerCatalog::searchTracks(QString query, std::optional<CancellationToken> cancelToken,
                                                            bool background, bool retryQuota)
{
    std::function<QCoro::Task<QList<DeezerTrack>>()> fetch = [this, query, cancelToken, background, retryQuota]() {
        return client_.searchTracks(query, 25, DeezerCallOptions{background, retryQuota, cancelToken});
    };
    QCoro::Task<QList<DeezerTrack>> pending = searchMemoized<DeezerTrack>(std::move(fetch), query, QStringLiteral("track"));
    co_return co_await std::move(pending);
}

QCoro::Task<QList<DeezerAlbum>> DeezerCatalog::searchAlbums(QString query, std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<QList<DeezerAlbum>>()> fetch = [this, query, cancelToken]() {
        return client_.searchAlbums(query, cancelToken);
    };
    QCoro::Task<QList<DeezerAlbum>> pending = searchMemoized<DeezerAlbum>(std::move(fetch), query, QStringLiteral("album"));
    co_return co_await std::move(pending);
}

// Fixed to a foreground call with quota retry, unlike searchTracks, which leaves both to its
// caller.
QCoro::Task<QList<DeezerArtist>> DeezerCatalog::searchArtists(QString query, std::optional<CancellationToken> cancelToken)
{
    std::function<QCoro::Task<QList<DeezerArtist>>()> fetch = [this, query, cancelToken]() {
        return client_.searchArtists(query, DeezerCallOptions{false, true, cancelToken});
    };
    QCoro::Task<QList<DeezerArtist>> pending =
        searchMemoized<DeezerArtist>(std::move(fetch), query, QStringLiteral("artist"));
    co_return co_await std::move(pending);
}

} // namespace tarlo
