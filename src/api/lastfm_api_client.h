#pragma once

#include "api/external_http_client.h"
#include "api/outside_service_cache.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

namespace lastfm_enums {
Q_NAMESPACE
enum class LastFmFetchOutcome { success, noResults, notConfigured, apiError, networkError, parseError };
Q_ENUM_NS(LastFmFetchOutcome)
enum class LastFmSimilarSource { track, artistSimilar };
Q_ENUM_NS(LastFmSimilarSource)
} // namespace lastfm_enums
using lastfm_enums::LastFmFetchOutcome;
using lastfm_enums::LastFmSimilarSource;

// "LastFmFetchOutcome.success", "LastFmSimilarSource.track".
QString toString(LastFmFetchOutcome outcome);
QString toString(LastFmSimilarSource source);

struct LastFmTrackRecommendation {
    QString artist;
    QString title;
    std::optional<double> match;
    bool operator==(const LastFmTrackRecommendation&) const = default;
};

struct LastFmArtistTopTrack {
    int rank = 0;
    QString title;
    QString artist;
    std::optional<qint64> listeners;
    bool operator==(const LastFmArtistTopTrack&) const = default;
};

struct LastFmTrackFetchResult {
    LastFmFetchOutcome outcome = LastFmFetchOutcome::notConfigured;
    LastFmSimilarSource source = LastFmSimilarSource::track;
    QList<LastFmTrackRecommendation> tracks;
    std::optional<int> statusCode;
    std::optional<qint64> errorCode;
    // Never holds the API key: HTTP error texts are scrubbed of the query.
    std::optional<QString> message;
    bool operator==(const LastFmTrackFetchResult&) const = default;
};

// The outcome of checking a Last.fm API key before it is stored.
struct LastFmApiKeyValidationResult {
    bool valid = false;
    std::optional<QString> message;
    std::optional<qint64> errorCode;
    std::optional<int> statusCode;

    static LastFmApiKeyValidationResult fromErrorBody(const QJsonObject& body, std::optional<int> statusCode);

    bool operator==(const LastFmApiKeyValidationResult&) const = default;
};

struct LastFmSimilarArtist {
    double match = 0.5;
    QString name;
    bool operator==(const LastFmSimilarArtist&) const = default;
};

// The Last.fm web service with one API key: similar tracks (cached), an
// artist's top tracks, similar artists and the key check. Never throws for
// service, network or format failures.
class LastFmApiClient {
public:
    static constexpr char kDefaultBaseUrl[] = "https://ws.audioscrobbler.com/2.0";
    static ExternalHttpOptions baseOptions(const QUrl& baseUrl = QUrl(QString::fromLatin1(kDefaultBaseUrl)));
    static inline const QString kSimilarTracksNamespace = QStringLiteral("lastfm.similar-tracks");
    static constexpr int kSimilarLimit = 20;

    using DebugSink = std::function<void(const QString&)>;

    // The HTTP client comes from the external HTTP-client factory; the
    // cache may be none (then nothing is cached).
    LastFmApiClient(std::unique_ptr<ExternalHttpClient> http, QString apiKey, OutsideServiceCache* cache = nullptr,
                    DebugSink debug = {});

    // The token, when given, cancels every request of the call (a cancelled
    // call ends as a network error).
    QCoro::Task<LastFmTrackFetchResult> similarTracks(QString artist, QString title,
                                                      std::optional<CancellationToken> cancelToken = std::nullopt);
    QCoro::Task<QList<LastFmArtistTopTrack>> getArtistTopTracks(
        QString artist, int limit, std::optional<CancellationToken> cancelToken = std::nullopt);
    QCoro::Task<QList<LastFmSimilarArtist>> requestSimilarArtists(QString artist,
                                                                   std::optional<CancellationToken> cancelToken = std::nullopt);
    QCoro::Task<LastFmApiKeyValidationResult> validateApiKey();

    static bool artistNamesMatch(const QString& a, const QString& b);
    static QString similarTracksCacheKey(const QString& artist, const QString& title);

private:
    QCoro::Task<LastFmTrackFetchResult> requestSimilarTracks(QString artist, QString title,
                                                             std::optional<CancellationToken> cancelToken);
    QCoro::Task<QList<LastFmTrackRecommendation>> artistLevelFallbackTracks(QString artist,
                                                                            std::optional<CancellationToken> cancelToken);
    std::optional<LastFmTrackFetchResult> readCachedSimilarTracks(const QString& key);
    void storeSimilarTracks(const QString& key, const LastFmTrackFetchResult& result);
    LastFmTrackFetchResult apiErrorResult(const QJsonObject& body, std::optional<int> status, const QString& artist,
                                          const QString& title);
    ExternalRequest request(const QString& method, QueryParams extra) const;

    std::unique_ptr<ExternalHttpClient> http_;
    QString apiKey_;
    OutsideServiceCache* cache_;
    DebugSink debug_;
};

} // namespace tarlo
