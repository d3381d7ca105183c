#pragma once

#include "api/deezer_api_client.h"
#include "api/outside_service_cache.h"
#include "common/completer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

struct DeezerArtistResolution {
    // May be cached and reused; a non-conclusive answer still carries the best id found.
    bool conclusive = false;
    std::optional<qint64> id;
    bool operator==(const DeezerArtistResolution&) const = default;
};

// Which Deezer artist is this library artist? Answers are cached for 30
// days (7 without an artist), shared between concurrent callers, and kept
// out of the cache when they rest on a failed album list.
class DeezerArtistResolver {
public:
    using AlbumTitleLoader = std::function<QCoro::Task<QStringList>()>;
    using DebugSink = std::function<void(const QString&)>;
    static inline const QString kNamespace = QStringLiteral("deezer.artist-id");

    // An empty account scope reads as "signed-out".
    DeezerArtistResolver(DeezerApiClient& client, OutsideServiceCache& cache, QString accountScope,
                         DebugSink debug = {});

    QCoro::Task<std::optional<qint64>> resolveArtistId(QString libraryArtistId, CancellationToken cancelToken,
                                                       QString artistName, AlbumTitleLoader loader = {},
                                                       bool background = false, bool retryQuota = true);
    QCoro::Task<DeezerArtistResolution> resolveArtist(QString libraryArtistId, bool background,
                                                      CancellationToken cancelToken, QString artistName,
                                                      AlbumTitleLoader loader = {}, bool retryQuota = true);

    static void sortByRank(QList<DeezerArtist>& artists);
    QString lookupKey(const QString& libraryArtistId, const QString& nameKey) const;
    int inFlightCount() const { return int(inFlight_.size()); }

private:
    struct Overlap {
        std::optional<DeezerArtist> best;
        bool conclusive = true;
    };
    QCoro::Task<DeezerArtistResolution> lookup(QString key, QString nameKey, QString artistName, AlbumTitleLoader loader,
                                               bool background, bool retryQuota, CancellationToken cancelToken);
    QCoro::Task<Overlap> bestAlbumOverlap(QList<DeezerArtist> candidates, QSet<QString> library, int minimum,
                                          bool background, CancellationToken cancelToken);
    Completer<DeezerArtistResolution> startLookup(const QString& key, const QString& nameKey, const QString& artistName,
                                                  const AlbumTitleLoader& loader, bool background, bool retryQuota,
                                                  const CancellationToken& cancelToken);

    DeezerApiClient& client_;
    OutsideServiceCache& cache_;
    QString accountScope_;
    DebugSink debug_;
    QHash<QString, Completer<DeezerArtistResolution>> inFlight_;
};

// The titles of a library artist's own albums: the first bucket of the
// artist's album buckets (an empty list for an empty id).
class LibraryDao;
DeezerArtistResolver::AlbumTitleLoader artistAlbumTitlesLoader(LibraryDao& library, QString libraryArtistId);

} // namespace tarlo
