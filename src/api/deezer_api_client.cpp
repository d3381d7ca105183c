/*
 * Turns catalogue lookups into JSON requests and typed results. The public calls go through
 * getList or getJson; getJson queues attempt on the shared limiter, and attempt sends the request
 * and keeps the quota back-off state. A quota error lengthens a pause that applies to later calls
 * of the same client too, while getJson decides whether this call tries again. Lists come back
 * empty and single lookups as nullopt when there is no data; other error objects are thrown.
 */
#include "api/deezer_api_client.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

// Entries whose id is missing or not positive are dropped, so a list can be shorter than the one
// the server sent.
template <typename T>
QList<T> readItems(const QList<QJsonObject>& items)
{
    QList<T> out;
    for (const QJsonObject& item : items) {
        T value = T::fromJson(item);
        if (value.id > 0) {
            out.append(std::move(value));
        }
    }
    return out;
}

QueryParams searchQuery(const QString& query, int limit)
{
    return {{QStringLiteral("q"), query.trimmed()}, {QStringLiteral("limit"), QString::number(limit)}};
}

QueryParams limitQuery(int limit)
{
    return {{QStringLiteral("limit"), QString::number(limit)}};
}

} // namespace

ExternalHttpOptions DeezerApiClient::baseOptions(const QUrl& baseUrl)
{
    ExternalHttpOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = 8s;
    options.receiveTimeout = 8s;
    options.sendTimeout = 8s;
    return options;
}

// The default sink captures this and reaches limiter_ through it, so the object must stay at its
// address for as long as the sink can be called.
DeezerApiClient::DeezerApiClient(std::unique_ptr<ExternalHttpClient> http, OutsideServiceClock clock, PauseSink pause)
    : http_(std::move(http))
    , clock_(std::move(clock))
    , pause_(pause ? std::move(pause) : PauseSink([this](std::chrono::milliseconds d) { limiter_.pauseFor(d); }))
{
    // Checks the member, because the http argument has already been moved from.
    if (!http_) {
        throw std::invalid_argument("DeezerApiClient needs an HTTP client from the factory");
    }
}

// Sends one request and updates the back-off from its answer. It reads the error for that purpose
// alone and returns the response unchanged; getJson parses it again to act on it.
QCoro::Task<ExternalResponse> DeezerApiClient::attempt(QString path, QueryParams query,
                                                       std::optional<CancellationToken> cancelToken)
{
    // Taken when the limiter runs the job, so time spent queueing does not count as part of the
    // request.
    const auto start = clock_.now();
    ExternalRequest request;
    request.path = path;
    request.query = query;
    request.cancelToken = cancelToken;
    QCoro::Task<ExternalResponse> reply = http_->send(request);
    ExternalResponse response = co_await std::move(reply);
    const auto error = DeezerApiException::fromBody(response.body);
    if (error && error->code() == DeezerApiException::kQuotaCode) {
        // With a pause running until 105 s, a quota answer to a request sent at 101 s and received
        // at 103 s is ignored. Received at 106 s, or sent at 105 s or later, it starts a new and
        // longer pause. Parallel requests that fail together thus raise the pause once.
        const auto now = clock_.now();
        // Answers to requests sent and answered inside a running pause do
        // not raise it again.
        if (!(start < quotaBackoffUntil_) || !(now < quotaBackoffUntil_)) {
            // The shift stops at 4: hits 0 to 4 give 5, 10, 20, 40 and 80 s, and later ones stay
            // at 80 s while quotaHits_ goes on counting.
            const int n = std::min(quotaHits_, 4);
            quotaHits_ += 1;
            const std::chrono::milliseconds pause = 5s * (1 << n);
            quotaBackoffUntil_ = now + pause;
            pause_(pause);
        }
    } else if (!(start < quotaBackoffUntil_) && QJsonDocument::fromJson(response.body).isObject() &&
               (!error || error->code() == DeezerApiException::kNoDataCode)) {
        // Reset by a request that did not start inside a pause and got a JSON object with either
        // no error or the no-data code. Other errors and unreadable bodies leave the count alone,
        // so the next quota hit continues the series.
        quotaHits_ = 0;
    }
    co_return response;
}

QCoro::Task<std::optional<QJsonObject>> DeezerApiClient::getJson(QString path, QueryParams query,
                                                                 DeezerCallOptions options)
{
    // Counts retries, not sends: a foreground call is sent up to 4 times, a background call up to
    // 2.
    const int retryLimit = options.background ? 1 : 3;
    for (int attemptNumber = 0;; ++attemptNumber) {
        // Captures by value because the limiter may run the job later. It is built anew on each
        // pass since it is moved into acquire.
        std::function<QCoro::Task<ExternalResponse>()> run = [this, path, query, options]() {
            return attempt(path, query, options.cancelToken);
        };
        QCoro::Task<ExternalResponse> slot =
            limiter_.acquire<ExternalResponse>(std::move(run), options.background, options.cancelToken);
        const ExternalResponse response = co_await std::move(slot);
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        // Covers broken JSON as well as a valid array at the top level; both are thrown at once
        // without a retry.
        if (!document.isObject()) {
            throw DeezerApiException::formatError();
        }
        const auto error = DeezerApiException::fromBody(response.body);
        if (!error) {
            co_return document.object();
        }
        if (error->code() == DeezerApiException::kNoDataCode) {
            co_return std::nullopt;
        }
        if (error->code() == DeezerApiException::kQuotaCode && options.retryQuota && attemptNumber < retryLimit) {
            // No delay is needed here: attempt has already handed the pause to the sink, which by
            // default holds back the limiter that the next pass queues on.
            continue;
        }
        // Reached by a quota error once retries are used up or switched off, and by the remaining
        // error codes on their first appearance.
        throw *error;
    }
}

QCoro::Task<QList<QJsonObject>> DeezerApiClient::getList(QString path, QueryParams query, DeezerCallOptions options)
{
    QCoro::Task<std::optional<QJsonObject>> pending = getJson(path, query, options);
    const std::optional<QJsonObject> object = co_await std::move(pending);
    QList<QJsonObject> out;
    if (!object) {
        co_return out;
    }
    const QJsonValue data = object->value(QStringLiteral("data"));
    // An object without a "data" array counts as an empty list, not as an error.
    if (!data.isArray()) {
        co_return out;
    }
    for (const QJsonValue& item : data.toArray()) {
        if (item.isObject()) {
            out.append(item.toObject());
        }
    }
    co_return out;
}

QCoro::Task<QList<DeezerTrack>> DeezerApiClient::searchTracks(QString query, int limit, DeezerCallOptions options)
{
    // A blank query is answered without using a limiter slot.
    if (query.trimmed().isEmpty()) {
        co_return QList<DeezerTrack>{};
    }
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("search/track"), searchQuery(query, limit), options);
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerTrack>(items);
}

QCoro::Task<QList<DeezerArtist>> DeezerApiClient::searchArtists(QString query, DeezerCallOptions options)
{
    if (query.trimmed().isEmpty()) {
        co_return QList<DeezerArtist>{};
    }
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("search/artist"), searchQuery(query, 25), options);
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerArtist>(items);
}

QCoro::Task<QList<DeezerAlbum>> DeezerApiClient::searchAlbums(QString query, std::optional<CancellationToken> cancelToken)
{
    if (query.trimmed().isEmpty()) {
        co_return QList<DeezerAlbum>{};
    }
    // Positional fields: background, retryQuota, cancelToken. This is a foreground call that
    // retries on quota errors.
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("search/album"), searchQuery(query, 25),
                                                      DeezerCallOptions{false, true, cancelToken});
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerAlbum>(items);
}

QCoro::Task<QList<DeezerTrack>> DeezerApiClient::chartTracks(bool background, std::optional<CancellationToken> cancelToken)
{
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("chart/0/tracks"), limitQuery(100),
                                                      DeezerCallOptions{background, true, cancelToken});
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerTrack>(items);
}

QCoro::Task<std::optional<DeezerArtist>> DeezerApiClient::artist(qint64 artistId,
                                                                 std::optional<CancellationToken> cancelToken)
{
    QCoro::Task<std::optional<QJsonObject>> pending = getJson(QStringLiteral("artist/%1").arg(artistId), {},
                                                               DeezerCallOptions{false, true, cancelToken});
    const std::optional<QJsonObject> object = co_await std::move(pending);
    if (!object) {
        co_return std::nullopt;
    }
    DeezerArtist read = DeezerArtist::fromJson(*object);
    // An object without a usable id is treated like no data.
    co_return read.id >= 1 ? std::optional<DeezerArtist>(read) : std::nullopt;
}

QCoro::Task<QList<DeezerTrack>> DeezerApiClient::artistTopTracks(qint64 artistId, int limit, DeezerCallOptions options)
{
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("artist/%1/top").arg(artistId), limitQuery(limit), options);
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerTrack>(items);
}

QCoro::Task<QList<DeezerAlbum>> DeezerApiClient::artistAlbums(qint64 artistId, DeezerCallOptions options, int limit)
{
    // Overrides the caller's choice, so quota errors are retried here in either case. options is a
    // copy, so the caller's own value stays as it was.
    options.retryQuota = true;
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("artist/%1/albums").arg(artistId), limitQuery(limit), options);
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerAlbum>(items);
}

QCoro::Task<QList<DeezerArtist>> DeezerApiClient::relatedArtists(qint64 artistId, DeezerCallOptions options)
{
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("artist/%1/related").arg(artistId), limitQuery(20), options);
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerArtist>(items);
}

QCoro::Task<QList<DeezerTrack>> DeezerApiClient::artistRadio(qint64 artistId, int limit, bool background,
                                                             std::optional<CancellationToken> cancelToken)
{
    // The false turns quota retries off: the first quota error reaches the caller as an exception,
    // though attempt still records the pause for later traffic.
    QCoro::Task<QList<QJsonObject>> pending = getList(QStringLiteral("artist/%1/radio").arg(artistId),
                                                      limitQuery(limit), DeezerCallOptions{background, false, cancelToken});
    const QList<QJsonObject> items = co_await std::move(pending);
    co_return readItems<DeezerTrack>(items);
}

QCoro::Task<std::optional<DeezerTrack>> DeezerApiClient::track(qint64 trackId,
                                                               std::optional<CancellationToken> cancelToken)
{
    // Ids from 1 upwards are looked up; others are answered without a request.
    if (trackId <= 0) {
        co_return std::nullopt;
    }
    // Runs as background work without quota retries, so a quota error is thrown after a single
    // send.
    QCoro::Task<std::optional<QJsonObject>> pending = getJson(QStringLiteral("track/%1").arg(trackId), {},
                                                               DeezerCallOptions{true, false, cancelToken});
    const std::optional<QJsonObject> object = co_await std::move(pending);
    if (!object) {
        co_return std::nullopt;
    }
    DeezerTrack read = DeezerTrack::fromJson(*object);
    co_return read.id >= 1 ? std::optional<DeezerTrack>(read) : std::nullopt;
}

} // namespace tarlo
