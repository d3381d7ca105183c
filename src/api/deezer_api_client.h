#pragma once

#include "api/deezer_api_exception.h"
#include "api/external_http_client.h"
#include "api/models/deezer_models.h"
#include "api/outside_service_clock.h"
#include "api/request_limiter.h"

#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

struct DeezerCallOptions {
    bool background = false;
    bool retryQuota = true;
    std::optional<CancellationToken> cancelToken;
};

// The public Deezer catalogue. Error objects become DeezerApiException, code
// 800 (no data) an empty answer; quota errors (code 4) pause all traffic for
// 5, 10, 20, 40 and then 80 s and are retried.
class DeezerApiClient {
public:
    static constexpr char kDefaultBaseUrl[] = "https://api.deezer.com/";
    static ExternalHttpOptions baseOptions(const QUrl& baseUrl = QUrl(QString::fromLatin1(kDefaultBaseUrl)));
    using PauseSink = std::function<void(std::chrono::milliseconds)>;

    // The HTTP client comes from the external HTTP-client factory. The pause
    // sink pauses the limiter unless a test watches the pauses itself.
    explicit DeezerApiClient(std::unique_ptr<ExternalHttpClient> http,
                             OutsideServiceClock clock = OutsideServiceClock::system(), PauseSink pause = {});

    QCoro::Task<QList<DeezerTrack>> searchTracks(QString query, int limit = 100, DeezerCallOptions options = {});
    QCoro::Task<QList<DeezerArtist>> searchArtists(QString query, DeezerCallOptions options = {});
    QCoro::Task<QList<DeezerAlbum>> searchAlbums(QString query, std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<QList<DeezerTrack>> chartTracks(bool background = false,
                                                std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<std::optional<DeezerArtist>> artist(qint64 artistId, std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<QList<DeezerTrack>> artistTopTracks(qint64 artistId, int limit, DeezerCallOptions options = {});
    QCoro::Task<QList<DeezerAlbum>> artistAlbums(qint64 artistId, DeezerCallOptions options = {}, int limit = 100);
    QCoro::Task<QList<DeezerArtist>> relatedArtists(qint64 artistId, DeezerCallOptions options = {});
    QCoro::Task<QList<DeezerTrack>> artistRadio(qint64 artistId, int limit, bool background = false,
                                                std::optional<CancellationToken> cancelToken = {});
    QCoro::Task<std::optional<DeezerTrack>> track(qint64 trackId, std::optional<CancellationToken> cancelToken = {});

    int quotaHits() const { return quotaHits_; }
    // For plain fetches on Deezer's behalf, such as album covers.
    ExternalHttpClient& http() { return *http_; }

private:
    QCoro::Task<std::optional<QJsonObject>> getJson(QString path, QueryParams query, DeezerCallOptions options);
    QCoro::Task<QList<QJsonObject>> getList(QString path, QueryParams query, DeezerCallOptions options);
    QCoro::Task<ExternalResponse> attempt(QString path, QueryParams query, std::optional<CancellationToken> cancelToken);

    std::unique_ptr<ExternalHttpClient> http_;
    OutsideServiceClock clock_;
    RequestLimiter limiter_;
    PauseSink pause_;
    int quotaHits_ = 0;
    std::chrono::milliseconds quotaBackoffUntil_{0};
};

} // namespace tarlo
