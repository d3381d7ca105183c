#include "api/lrclib_client.h"

#include "api/subsonic_interceptors.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

std::optional<QString> optionalText(const QJsonObject& json, const char* member)
{
    const QJsonValue value = json.value(QLatin1String(member));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw LrclibFormatException(QString::fromLatin1(member));
    }
    return value.toString().trimmed();
}

} // namespace

LrclibFormatException::LrclibFormatException(const QString& member)
    : std::runtime_error(("LRCLIB answer has a wrong type in " + member).toStdString())
{
}

LrclibRateLimitedException::LrclibRateLimitedException()
    : std::runtime_error("LrclibRateLimitedException")
{
}

LrclibLyrics LrclibLyrics::fromJson(const QJsonObject& json)
{
    LrclibLyrics lyrics;
    lyrics.artistName = optionalText(json, "artistName").value_or(QString());
    lyrics.trackName = optionalText(json, "trackName").value_or(QString());
    lyrics.albumName = optionalText(json, "albumName");
    const QJsonValue duration = json.value(QStringLiteral("duration"));
    if (duration.isDouble()) {
        const double seconds = duration.toDouble();
        if (std::isfinite(seconds) && std::abs(seconds) < 9.0e15) {
            lyrics.duration = static_cast<qint64>(std::trunc(seconds));
        }
    } else if (!duration.isUndefined() && !duration.isNull()) {
        throw LrclibFormatException(QStringLiteral("duration"));
    }
    lyrics.syncedLyrics = optionalText(json, "syncedLyrics");
    lyrics.plainLyrics = optionalText(json, "plainLyrics");
    const QJsonValue instrumental = json.value(QStringLiteral("instrumental"));
    if (instrumental.isBool()) {
        lyrics.instrumental = instrumental.toBool();
    } else if (!instrumental.isUndefined() && !instrumental.isNull()) {
        throw LrclibFormatException(QStringLiteral("instrumental"));
    }
    return lyrics;
}

ExternalHttpOptions LrclibClient::baseOptions(const QUrl& baseUrl)
{
    ExternalHttpOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = 10s;
    options.receiveTimeout = 10s;
    options.sendTimeout = 10s;
    options.usageCategory = NetworkUsageCategory::lyrics;
    return options;
}

LrclibClient::LrclibClient(std::unique_ptr<ExternalHttpClient> http, OutsideServiceClock clock)
    : http_(std::move(http))
    , clock_(std::move(clock))
    , limiter_(limiterOptions())
{
    if (!http_) {
        throw std::invalid_argument("LrclibClient needs an HTTP client from the factory");
    }
}

bool LrclibClient::isRateLimited() const
{
    return rateLimitedUntil_ && clock_.now() < *rateLimitedUntil_;
}

std::optional<QDateTime> LrclibClient::rateLimitedUntil() const
{
    return rateLimitedUntil_ ? std::optional<QDateTime>(clock_.wallTimeOf(*rateLimitedUntil_)) : std::nullopt;
}

void LrclibClient::handleRateLimitResponse(const std::optional<ExternalResponse>& response)
{
    if (!response || (response->statusCode != 429 && response->statusCode != 503)) {
        return;
    }
    const auto now = clock_.now();
    if (!isRateLimited()) {
        consecutiveRateLimits_ += 1;
        rateLimitGeneration_ += 1;
    }
    const int exponent = std::min(std::max(consecutiveRateLimits_ - 1, 0), 4);
    std::chrono::milliseconds delay = std::chrono::minutes(1 << exponent);
    const auto header = response->header("retry-after");
    const auto wallNow = clock_.wall();
    if (const auto until = parseRetryAfter(header ? std::optional<QString>(QString::fromLatin1(*header)) : std::nullopt,
                                           [wallNow] { return wallNow; })) {
        delay = std::chrono::milliseconds(wallNow.msecsTo(*until));
    }
    // Over 600 s is cut to 600 s; zero or less (a date in the past) is 1 s.
    delay = delay <= 0ms ? std::chrono::milliseconds(1s) : std::min<std::chrono::milliseconds>(delay, 600s);
    const auto end = now + delay;
    if (!rateLimitedUntil_ || end > *rateLimitedUntil_) {
        rateLimitedUntil_ = end;
    }
    throw LrclibRateLimitedException();
}

QCoro::Task<ExternalResponse> LrclibClient::sendNow(QString path, QueryParams query,
                                                    std::optional<CancellationToken> cancelToken)
{
    if (isRateLimited()) {
        throw LrclibRateLimitedException();
    }
    const int generation = rateLimitGeneration_;
    ExternalRequest request;
    request.path = path;
    request.query = query;
    request.cancelToken = cancelToken;
    try {
        QCoro::Task<ExternalResponse> reply = http_->send(request);
        ExternalResponse response = co_await std::move(reply);
        handleRateLimitResponse(response);
        if (rateLimitGeneration_ == generation) {
            consecutiveRateLimits_ = 0;
        }
        co_return response;
    } catch (const ExternalHttpException& error) {
        handleRateLimitResponse(error.response());
        if (error.statusCode() == 404 && rateLimitGeneration_ == generation) {
            consecutiveRateLimits_ = 0;
        }
        throw;
    }
}

QCoro::Task<ExternalResponse> LrclibClient::send(QString path, QueryParams query, bool background,
                                                 std::optional<CancellationToken> cancelToken)
{
    if (isRateLimited()) {
        throw LrclibRateLimitedException();
    }
    // Named, not a temporary inside the co_await: g++ 12 destroys such
    // temporaries twice.
    std::function<QCoro::Task<ExternalResponse>()> attempt = [this, path, query, cancelToken]() {
        return sendNow(path, query, cancelToken);
    };
    QCoro::Task<ExternalResponse> slot = limiter_.acquire<ExternalResponse>(std::move(attempt), background, cancelToken);
    ExternalResponse response = co_await std::move(slot);
    co_return response;
}

QCoro::Task<std::optional<LrclibLyrics>> LrclibClient::getLyrics(QString artistName, QString trackName,
                                                                 std::optional<QString> albumName,
                                                                 std::optional<int> durationSeconds, bool background,
                                                                 std::optional<CancellationToken> cancelToken)
{
    QueryParams query{{QStringLiteral("artist_name"), artistName}, {QStringLiteral("track_name"), trackName}};
    if (albumName && !albumName->trimmed().isEmpty()) {
        query.append({QStringLiteral("album_name"), *albumName});
    }
    if (durationSeconds && *durationSeconds > 0) {
        query.append({QStringLiteral("duration"), QString::number(*durationSeconds)});
    }
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> reply = send(QStringLiteral("/api/get"), query, background, cancelToken);
        response = co_await std::move(reply);
    } catch (const ExternalHttpException& error) {
        if (error.statusCode() == 404) {
            co_return std::nullopt;
        }
        throw;
    }
    if (response.body.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        throw LrclibFormatException(QStringLiteral("body"));
    }
    if (document.object().isEmpty()) {
        co_return std::nullopt;
    }
    co_return LrclibLyrics::fromJson(document.object());
}

QCoro::Task<QList<LrclibLyrics>> LrclibClient::searchLyrics(QString artistName, QString trackName, bool background,
                                                            std::optional<CancellationToken> cancelToken)
{
    const QueryParams query{{QStringLiteral("artist_name"), artistName}, {QStringLiteral("track_name"), trackName}};
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> reply = send(QStringLiteral("/api/search"), query, background, cancelToken);
        response = co_await std::move(reply);
    } catch (const ExternalHttpException& error) {
        if (error.statusCode() == 404) {
            co_return QList<LrclibLyrics>{};
        }
        throw;
    }
    QList<LrclibLyrics> out;
    if (response.body.trimmed().isEmpty()) {
        co_return out;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isArray()) {
        throw LrclibFormatException(QStringLiteral("body"));
    }
    for (const QJsonValue& entry : document.array()) {
        if (entry.isObject()) {
            out.append(LrclibLyrics::fromJson(entry.toObject()));
        }
    }
    co_return out;
}

} // namespace tarlo
