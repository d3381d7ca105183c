#pragma once

#include "api/external_http_client.h"
#include "api/models/listenbrainz_models.h"
#include "api/outside_service_clock.h"
#include "common/error_description.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

struct ListenBrainzTokenDetails {
    bool valid = false;
    std::optional<QString> userName;
    bool operator==(const ListenBrainzTokenDetails&) const = default;
};

// A rate-limit window runs until `until`; nothing was sent, or the service
// answered 429.
class ListenBrainzRateLimitedException : public std::runtime_error, public NamedError {
public:
    explicit ListenBrainzRateLimitedException(QDateTime until);
    const QDateTime& until() const { return until_; }
    const char* typeName() const override { return "ListenBrainzRateLimitedException"; }

private:
    QDateTime until_;
};

class ListenBrainzInvalidTokenException : public std::runtime_error, public NamedError {
public:
    ListenBrainzInvalidTokenException();
    const char* typeName() const override { return "ListenBrainzInvalidTokenException"; }
};

// "ListenBrainzUnavailableException (HTTP <code>)", null without a code.
class ListenBrainzUnavailableException : public std::runtime_error, public NamedError {
public:
    explicit ListenBrainzUnavailableException(std::optional<int> statusCode);
    const std::optional<int>& statusCode() const { return statusCode_; }
    const char* typeName() const override { return "ListenBrainzUnavailableException"; }

private:
    std::optional<int> statusCode_;
};

// The ListenBrainz web API for one user token per call: listens, token
// checks, recommendation playlists, recording feedback and MBID look-ups.
// The token is never kept, logged or put into an address.
class ListenBrainzApiClient {
public:
    static constexpr char kDefaultBaseUrl[] = "https://api.listenbrainz.org/1";
    static ExternalHttpOptions baseOptions(const QUrl& baseUrl = QUrl(QString::fromLatin1(kDefaultBaseUrl)));

    // The HTTP client comes from the external HTTP-client factory, which
    // puts the integration guard in front: there is no unguarded default.
    explicit ListenBrainzApiClient(std::unique_ptr<ExternalHttpClient> http,
                                   OutsideServiceClock clock = OutsideServiceClock::system());

    bool isRateLimited() const;
    std::optional<QDateTime> rateLimitedUntil() const;

    QCoro::Task<void> submitPlayingNow(QString token, QString artistName, QString trackName,
                                       std::optional<QString> releaseName, std::optional<int> durationSeconds);
    QCoro::Task<void> submitSingleListen(QString token, QString artistName, QString trackName,
                                         std::optional<QString> releaseName, std::optional<int> durationSeconds,
                                         QDateTime listenedAt);
    QCoro::Task<ListenBrainzTokenDetails> validateToken(QString token,
                                                        std::optional<CancellationToken> cancelToken = std::nullopt,
                                                        bool userInitiated = false);
    QCoro::Task<QList<ListenBrainzPlaylist>> fetchRecommendationPlaylists(
        QString userName, QString token, std::optional<CancellationToken> cancelToken = std::nullopt);
    // Refuses an id holding "/" or that is "." or ".." (std::invalid_argument):
    // it goes into the path beside the user's token.
    QCoro::Task<ListenBrainzPlaylist> fetchPlaylist(QString playlistId, QString token,
                                                    std::optional<CancellationToken> cancelToken = std::nullopt);
    // Love (1), hate (-1) or clear (0) a recording.
    QCoro::Task<void> sendRecordingFeedback(QString recordingMbid, int score, QString token);
    QCoro::Task<std::optional<QString>> lookupRecordingMbid(std::optional<QString> releaseName, QString artistName,
                                                            QString recordingName, QString token);

    static HttpHeaders listenBrainzTokenOptions(const QString& token);
    ExternalHttpClient& http() { return *http_; }

private:
    QCoro::Task<ExternalResponse> guardedRequest(QString path, QString token, QByteArray method, QByteArray data,
                                                 std::optional<CancellationToken> cancelToken, bool userInitiated);
    QCoro::Task<void> submit(const QString& listenType, QString token, QString artistName, QString trackName,
                             std::optional<QString> releaseName, std::optional<int> durationSeconds,
                             std::optional<QDateTime> listenedAt);
    void applyRateLimitHeaders(const ExternalResponse& response);
    [[noreturn]] void throwRateLimited() const;

    std::unique_ptr<ExternalHttpClient> http_;
    OutsideServiceClock clock_;
    std::optional<std::chrono::milliseconds> rateLimitedUntil_; // monotonic
};

} // namespace tarlo
