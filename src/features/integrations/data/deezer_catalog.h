/*
 * Declares coroutine lookups that stand between callers and a Deezer client which the catalog does
 * not own. The chart and the lookups by id pass through cachedList or cachedOne to the JSON cache,
 * the searches through searchMemoized to memo_, and both reach the client only on a miss. Results
 * arrive as QCoro tasks, and the catalog must stay alive until they have finished.
 */
#pragma once

#include "api/deezer_api_client.h"
#include "api/outside_service_cache.h"
#include "api/outside_service_clock.h"

#include <QHash>

#include <variant>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

// The cached face of the Deezer client: each lookup is one entry of the
// integration JSON cache with its own lifetime; searches are kept in memory
// for ten minutes. Failures of the client reach the caller and store nothing.
class DeezerCatalog {
public:
    using DebugSink = std::function<void(const QString&)>;
    // Converted to milliseconds when it is added to the clock's time, so 600 s becomes 600000 ms.
    static constexpr std::chrono::seconds kSearchMemoLifetime{600};

    // The client and the cache are kept by reference and must outlive the catalog. The clock given
    // here decides only the expiry of searches; the JSON cache is handed a lifetime, not a time.
    DeezerCatalog(DeezerApiClient& client, OutsideServiceCache& cache,
                  OutsideServiceClock clock = OutsideServiceClock::system(), DebugSink debug = {});

    QCoro::Task<QList<DeezerTrack>> chart(bool background = false, std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<std::optional<DeezerArtist>> artistDetails(qint64 artistId,
                                                           std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<QList<DeezerArtist>> relatedArtists(qint64 artistId, std::optional<CancellationToken> cancelToken = {},
                                                    bool background = false, bool retryQuota = true);
    QCoro::Task<QList<DeezerAlbum>> artistAlbums(qint64 artistId, std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<QList<DeezerAlbum>> recentArtistAlbums(qint64 artistId,
                                                       std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<std::optional<DeezerTrack>> track(qint64 trackId, std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<QList<DeezerTrack>> artistTop5(qint64 artistId, bool background = false,
                                               std::optional<CancellationToken> cancelToken = {});

    QCoro::Task<QList<DeezerTrack>> searchTracks(QString query, std::optional<CancellationToken> cancelToken = {},
                                                 bool background = false, bool retryQuota = true);
    QCoro::Task<QList<DeezerAlbum>> searchAlbums(QString query, std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<QList<DeezerArtist>> searchArtists(QString query, std::optional<CancellationToken> cancelToken = {});

    // "<kind>:25:<query trimmed, lower-cased, spaces collapsed>".
    static QString memoKey(const QString& kind, const QString& query);

private:
    // The template bodies are in the .cpp file, so these helpers can be instantiated only there. T
    // needs a toJson() and a static fromJson().
    template <typename T>
    QCoro::Task<QList<T>> cachedList(std::chrono::seconds lifetime, QString nameSpace, QString key,
                                     std::function<QCoro::Task<QList<T>>()> fetch);
    template <typename T>
    QCoro::Task<std::optional<T>> cachedOne(std::chrono::seconds lifetime, QString nameSpace, QString key,
                                            std::function<QCoro::Task<std::optional<T>>()> fetch);
    // T must be one of the list types in MemoEntry::value.
    template <typename T>
    QCoro::Task<QList<T>> searchMemoized(std::function<QCoro::Task<QList<T>>()> fetch, QString query, QString kind);

    struct MemoEntry {
        // On the same time base as clock_.now(); the entry is stale as soon as the clock reaches
        // this value.
        std::chrono::milliseconds expiresAt;
        // The kind at the start of the key tells which alternative is held.
        std::variant<QList<DeezerTrack>, QList<DeezerAlbum>, QList<DeezerArtist>> value;
    };

    DeezerApiClient& client_;
    OutsideServiceCache& cache_;
    OutsideServiceClock clock_;
    DebugSink debug_;
    // Keyed by memoKey. It shrinks only when a finished search sweeps out the expired entries.
    QHash<QString, MemoEntry> memo_;
};

} // namespace tarlo
