#pragma once

#include "api/lastfm_api_client.h"
#include "api/models/song.h"
#include "api/subsonic_api_client.h"
#include "common/network_type.h"
#include "common/required_hook.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/songs_table.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/domain/integration_policy.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace tarlo {

class CacheDao;
class HistoryDao;
class LibraryDao;
class TarloDatabase;
template <typename T>
class Watch;

namespace recommendation_enums {
Q_NAMESPACE
enum class RecommendationSource { server, instantMix, deezer, lastFm, localTaste, shuffle };
Q_ENUM_NS(RecommendationSource)
enum class RecommendationIssue { none, empty, networkFailure, invalidKey, rateLimited, unsupported };
Q_ENUM_NS(RecommendationIssue)
} // namespace recommendation_enums
using recommendation_enums::RecommendationIssue;
using recommendation_enums::RecommendationSource;

QString toString(RecommendationSource source);
QString toString(RecommendationIssue issue);

struct RecommendationBatch {
    QList<Song> songs;
    RecommendationSource source = RecommendationSource::server;
    RecommendationIssue issue = RecommendationIssue::none;
    RecommendationIssue secondaryIssue = RecommendationIssue::none;
    bool operator==(const RecommendationBatch&) const = default;
};

struct RadioFilters {
    bool likedOnly = false;
    bool downloadedOnly = false;
    bool operator==(const RadioFilters&) const = default;
};

// "editionTitleKey(artist without spaces):editionTitleKey(title without spaces)".
QString artistTitleIdentityKey(const std::optional<QString>& artist, const QString& title);
RecommendationIssue issueFromLastFm(const LastFmTrackFetchResult& result);
Song recommendationSong(const SongsTableData& row);

// What the service reads of the rest of the program. The clients may be
// missing (no server, no Last.fm key, Deezer not set up).
struct RecommendationServiceInputs {
    TarloDatabase* database = nullptr;
    LibraryDao* library = nullptr;
    CacheDao* cache = nullptr;
    HistoryDao* history = nullptr;
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> subsonic;
    RequiredHook<NetworkType()> networkType;
    RequiredHook<IntegrationPolicy()> policy;
    DeezerArtistResolver* deezerResolver = nullptr;
    DeezerCatalog* deezerCatalog = nullptr;
    RequiredHook<LastFmApiClient*()> lastFm;
    // Whether the build carries a Last.fm key of its own.
    bool lastFmBundledKey = false;
    // Library artist id by titleMatchKey for the names given (the library's
    // artist name index).
    RequiredHook<QCoro::Task<QHash<QString, QString>>(QStringList names)> libraryArtistsByName;
    // Whether a cached file still exists (the file system, or the storage
    // bridge for documents).
    RequiredHook<bool(const CachedTracksTableData&)> cachedFileExists;
};

struct RecommendationServiceOptions {
    std::optional<quint32> randomSeed;
    std::chrono::milliseconds eligibleLibraryMaxAge{120000};
    std::chrono::milliseconds deezerLegTimeout{6000};
};

// The song batches behind the personal radio and the server mix. Reads the
// library, the cache rows and the play history; never writes or queues.
class RecommendationService : public QObject {
public:
    using IdentityCache = QHash<QString, QString>;

    RecommendationService(RecommendationServiceInputs inputs, RecommendationServiceOptions options = {});
    ~RecommendationService() override;

    QCoro::Task<RecommendationBatch> personalRadioBatch(RadioFilters filters, CancellationToken cancelToken,
                                                        QSet<QString> excludedIds);
    QCoro::Task<RecommendationBatch> serverMixBatch(QString seedId, CancellationToken cancelToken, int count);
    // A server song id for a seed that is not one (an outside copy the server
    // also knows), different from the seed; none when the server answers
    // with no such song or a Subsonic error.
    static QCoro::Task<std::optional<QString>> resolveServerSeedId(std::shared_ptr<SubsonicApiClient> client,
                                                                   QString songId,
                                                                   std::optional<CancellationToken> cancelToken = {});

    void dispose();
    qint64 libraryRevision() const { return revision_; }

    struct Eligible {
        IdentityCache identities;
        QList<SongsTableData> songs;
    };
    QCoro::Task<Eligible> eligibleLibrary(RadioFilters filters);

    // At most 10 songs: external first (taste every third round), no repeated
    // id or identity key, artists kept apart while a pool can.
    static QList<Song> interleaveRadio(const QSet<QString>& used, const QList<Song>& taste,
                                       const QList<Song>& external, const QList<Song>& others);

private:
    struct EligibleEntry {
        QDateTime builtAt;
        IdentityCache identities;
        std::tuple<bool, bool, bool> key;
        qint64 revision = 0;
        QList<SongsTableData> songs;
    };
    QCoro::Task<QList<Song>> deezerRadioLeg(Song seed, QList<SongsTableData> fresh, CancellationToken cancelToken,
                                            int limit);
    QCoro::Task<QList<Song>> deezerRadioSteps(Song seed, QList<SongsTableData> fresh, CancellationToken token,
                                              int limit);
    QCoro::Task<RecommendationBatch> lastFmRadioLeg(Song seed, QList<SongsTableData> fresh, int limit,
                                                    IdentityCache identities);
    QCoro::Task<std::optional<QString>> resolveServerSongId(QString seedId, CancellationToken cancelToken);
    void watchLibrary();
    template <typename T>
    void shuffle(QList<T>& list);

    RecommendationServiceInputs inputs_;
    RecommendationServiceOptions options_;
    std::mt19937 random_;
    std::optional<EligibleEntry> entry_;
    QTimer expiry_;
    qint64 revision_ = 0;
    std::unique_ptr<Watch<int>> libraryWatch_;
    bool disposed_ = false;
};

} // namespace tarlo
