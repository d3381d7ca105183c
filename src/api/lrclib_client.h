#pragma once

#include "api/external_http_client.h"
#include "api/outside_service_clock.h"
#include "api/request_limiter.h"
#include "common/error_description.h"

#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

struct LrclibLyrics {
    QString artistName;
    QString trackName;
    std::optional<QString> albumName;
    std::optional<qint64> duration; // seconds
    std::optional<QString> syncedLyrics;
    std::optional<QString> plainLyrics;
    bool instrumental = false;

    // Throws LrclibFormatException for a member of the wrong JSON type.
    static LrclibLyrics fromJson(const QJsonObject& json);
    bool hasPlainLyrics() const { return plainLyrics && !plainLyrics->trimmed().isEmpty(); }
    bool operator==(const LrclibLyrics&) const = default;
};

class LrclibFormatException : public std::runtime_error, public NamedError {
public:
    explicit LrclibFormatException(const QString& member);
    const char* typeName() const override { return "LrclibFormatException"; }
};

// A back-off window runs: LRCLIB is skipped without waiting.
class LrclibRateLimitedException : public std::runtime_error, public NamedError {
public:
    LrclibRateLimitedException();
    const char* typeName() const override { return "LrclibRateLimitedException"; }
};

// The open LRCLIB lyrics service: one exact look-up and one search, paced
// by a small limiter and refused outright while a back-off window runs.
class LrclibClient {
public:
    static constexpr char kDefaultBaseUrl[] = "https://lrclib.net";
    static ExternalHttpOptions baseOptions(const QUrl& baseUrl = QUrl(QString::fromLatin1(kDefaultBaseUrl)));
    static RequestLimiter::Options limiterOptions() { return {.maxPerWindow = 2, .maxInFlight = 2, .maxBackgroundPerWindow = 1}; }

    // The HTTP client comes from the external HTTP-client factory.
    explicit LrclibClient(std::unique_ptr<ExternalHttpClient> http,
                          OutsideServiceClock clock = OutsideServiceClock::system());

    bool isRateLimited() const;
    std::optional<QDateTime> rateLimitedUntil() const;
    int consecutiveRateLimits() const { return consecutiveRateLimits_; }

    QCoro::Task<std::optional<LrclibLyrics>> getLyrics(QString artistName, QString trackName,
                                                       std::optional<QString> albumName,
                                                       std::optional<int> durationSeconds, bool background = false,
                                                       std::optional<CancellationToken> cancelToken = std::nullopt);
    QCoro::Task<QList<LrclibLyrics>> searchLyrics(QString artistName, QString trackName, bool background = false,
                                                  std::optional<CancellationToken> cancelToken = std::nullopt);

private:
    QCoro::Task<ExternalResponse> send(QString path, QueryParams query, bool background,
                                       std::optional<CancellationToken> cancelToken);
    QCoro::Task<ExternalResponse> sendNow(QString path, QueryParams query, std::optional<CancellationToken> cancelToken);
    void handleRateLimitResponse(const std::optional<ExternalResponse>& response);

    std::unique_ptr<ExternalHttpClient> http_;
    OutsideServiceClock clock_;
    RequestLimiter limiter_;
    std::optional<std::chrono::milliseconds> rateLimitedUntil_; // monotonic
    int consecutiveRateLimits_ = 0;
    int rateLimitGeneration_ = 0;
};

} // namespace tarlo
