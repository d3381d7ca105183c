/*
 * Sends listens, token checks, playlist fetches, feedback and look-ups to ListenBrainz and turns
 * answers and failures into results or a few exception types. Listens and token checks pass
 * through guardedRequest, which refuses to send during a rate-limit window, follows redirects
 * itself and reads the rate-limit headers. The remaining calls go straight to the HTTP client, so
 * they neither obey nor change that window. The window's end, rateLimitedUntil_, is the one member
 * written after construction. The coroutines use the object after they resume, so it must outlive
 * their tasks.
 */
#include "api/listenbrainz_api_client.h"

#include "common/ordered_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <algorithm>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

QString unavailableText(const std::optional<int>& status)
{
    return QStringLiteral("ListenBrainzUnavailableException (HTTP %1)")
        .arg(status ? QString::number(*status) : QStringLiteral("null"));
}

// A missing header and one that is not a whole number both give nullopt, so callers handle a
// single case. "30, 60" reads as 30; "1.5" or a date gives nullopt.
std::optional<qint64> headerInteger(const ExternalResponse& response, const QByteArray& name)
{
    const auto value = response.header(name);
    if (!value) {
        return std::nullopt;
    }
    // Repeated header lines arrive folded into one: the first value counts.
    const QByteArray first = value->split(',').first().trimmed();
    // toLongLong returns 0 on failure. Without ok, a malformed count would look like a real 0,
    // which applyRateLimitHeaders takes as no requests left.
    bool ok = false;
    const qint64 number = first.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Judges by the first byte that is not white space: "\n <html>" is true, {"a":1} is false. No JSON
// text can begin with "<". An empty or blank body is false and so passes.
bool startsLikeHtml(const QByteArray& body)
{
    for (const char c : body) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        return c == '<';
    }
    return false;
}

// An empty body, broken JSON and a top-level array or scalar all count as an unavailable service.
// The exception keeps the response's status, so it can carry 200. A caller that accepts an empty
// body has to test for it first, as submit does.
QJsonObject decodeObject(const ExternalResponse& response)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw ListenBrainzUnavailableException(response.statusCode);
    }
    return document.object();
}

// A blank body reads as an object without keys; an error from the parser goes to the caller
// unchanged.
OrderedJson orderedBody(const QByteArray& body)
{
    if (body.trimmed().isEmpty()) {
        return OrderedJson::object();
    }
    return parseOrderedJsonUtf8(body.toStdString());
}

// One path segment: "/" and the dot segments would step out of the path.
QString pathSegment(const QString& value)
{
    if (value.isEmpty() || value.contains(QLatin1Char('/')) || value == QLatin1String(".") ||
        value == QLatin1String("..")) {
        throw std::invalid_argument("ListenBrainz path segment is not a single segment");
    }
    // Encoding turns "a?b" into "a%3Fb", so an id cannot start a query. It leaves dots as they
    // are, which is why "." and ".." need the check above.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().toLower() == b.host().toLower() &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace

// The message holds no time; a caller that wants the end of the window reads until().
ListenBrainzRateLimitedException::ListenBrainzRateLimitedException(QDateTime until)
    : std::runtime_error("ListenBrainzRateLimitedException")
    , until_(std::move(until))
{
}

ListenBrainzInvalidTokenException::ListenBrainzInvalidTokenException()
    : std::runtime_error("ListenBrainzInvalidTokenException")
{
}

// The text is built from the parameter because the base class is initialised before statusCode_.
ListenBrainzUnavailableException::ListenBrainzUnavailableException(std::optional<int> statusCode)
    : std::runtime_error(unavailableText(statusCode).toStdString())
    , statusCode_(statusCode)
{
}

// The category set here is the client's general one; guardedRequest puts scrobble on the request
// itself when it submits listens.
ExternalHttpOptions ListenBrainzApiClient::baseOptions(const QUrl& baseUrl)
{
    ExternalHttpOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = 10s;
    options.receiveTimeout = 15s;
    options.sendTimeout = 10s;
    options.usageCategory = NetworkUsageCategory::recommendations;
    return options;
}

ListenBrainzApiClient::ListenBrainzApiClient(std::unique_ptr<ExternalHttpClient> http, OutsideServiceClock clock)
    : http_(std::move(http))
    , clock_(std::move(clock))
{
    // The other methods dereference http_ without a check, so null has to be refused here. The
    // test reads the member because the parameter has already been moved from.
    if (!http_) {
        throw std::invalid_argument("ListenBrainzApiClient needs an HTTP client from the factory");
    }
}

// The token goes in exactly as given, without trimming. An empty one would still produce a header,
// so calls that work without a token test for that before calling this.
HttpHeaders ListenBrainzApiClient::listenBrainzTokenOptions(const QString& token)
{
    return {{QByteArray("Authorization"), QByteArray("Token ") + token.toUtf8()}};
}

// Compares monotonic times, so changing the system clock neither ends nor prolongs a window. An
// expired end stays stored and simply stops counting; at the exact end the window is over.
bool ListenBrainzApiClient::isRateLimited() const
{
    return rateLimitedUntil_ && clock_.now() < *rateLimitedUntil_;
}

// Converts the monotonic end to wall time for display or scheduling. The value may lie in the
// past, since an expired window is not cleared; isRateLimited tells whether it still runs.
std::optional<QDateTime> ListenBrainzApiClient::rateLimitedUntil() const
{
    if (!rateLimitedUntil_) {
        return std::nullopt;
    }
    return clock_.wallTimeOf(*rateLimitedUntil_);
}

// Callers make sure a window is stored first, so the fallback to the current time only keeps the
// conversion total.
void ListenBrainzApiClient::throwRateLimited() const
{
    throw ListenBrainzRateLimitedException(rateLimitedUntil().value_or(clock_.wall()));
}

void ListenBrainzApiClient::applyRateLimitHeaders(const ExternalResponse& response)
{
    // An absent or unreadable count is an empty optional, which differs from 0. Only an explicit 0
    // gets past this test.
    if (headerInteger(response, "x-ratelimit-remaining") != 0) {
        return;
    }
    const auto resetIn = headerInteger(response, "x-ratelimit-reset-in");
    if (!resetIn || *resetIn < 0) {
        return;
    }
    // The service's wait is capped at five minutes: 20 gives 20 seconds, 3600 gives 300. The cap
    // also keeps a huge header value from overflowing the time arithmetic.
    const auto end = clock_.now() + std::chrono::seconds(std::min<qint64>(*resetIn, 300));
    // Headers can only lengthen a window. Answers to overlapping requests may arrive out of order,
    // and a shorter wait must not cut a longer one.
    if (!rateLimitedUntil_ || end > *rateLimitedUntil_) {
        rateLimitedUntil_ = end;
    }
}

// Returns only a 2xx answer that does not look like HTML. 401 and 403 become the invalid-token
// exception, 429 the rate-limited one, and other HTTP failures the unavailable one. Parameters are
// taken by value because the coroutine still needs them after it has been suspended.
QCoro::Task<ExternalResponse> ListenBrainzApiClient::guardedRequest(QString path, QString token, QByteArray method,
                                                                    QByteArray data,
                                                                    std::optional<CancellationToken> cancelToken,
                                                                    bool userInitiated)
{
    if (isRateLimited()) {
        throwRateLimited();
    }
    QUrl url = http_->resolve(path);
    // At most six sends: the first and five redirects. A redirect answering the sixth is refused
    // below.
    for (int attempt = 0; attempt <= 5; ++attempt) {
        // The request is rebuilt on each pass, so a redirected call repeats its method, body and
        // token at the new address.
        ExternalRequest request;
        request.url = url;
        request.method = method;
        request.body = data;
        request.headers = listenBrainzTokenOptions(token);
        if (!data.isEmpty()) {
            request.setHeader("Content-Type", "application/json");
        }
        request.cancelToken = cancelToken;
        // Redirects are handled by this loop, so the target's origin can be checked before the
        // token is sent there.
        request.followRedirects = false;
        // Tests the original path, not the current url, so a redirected submission is still
        // counted as a scrobble.
        if (path == QLatin1String("/submit-listens")) {
            request.usageCategory = NetworkUsageCategory::scrobble;
        }
        const bool isGet = method == "GET";
        // 301 and 302 pass only for GET, because clients may turn a POST into a GET on them. 307
        // and 308 require the same method and body, so they pass for both. 303 is not accepted.
        request.acceptStatus = [isGet](int status) {
            return (status >= 200 && status < 300) || ((status == 301 || status == 302) && isGet) || status == 307 ||
                   status == 308;
        };
        if (userInitiated) {
            request.extras.insert(kUserInitiatedExtra, true);
        }
        ExternalResponse response;
        try {
            QCoro::Task<ExternalResponse> reply = http_->send(request);
            response = co_await std::move(reply);
        } catch (const ExternalHttpException& error) {
            // A request refused before sending or cancelled says nothing about the service, so the
            // error keeps its own type and no window is touched.
            if (error.refusedBeforeSending() || error.kind() == ExternalHttpException::Kind::cancel) {
                throw;
            }
            // Done before the status is mapped, so a 401 or 500 that reports no requests left
            // still opens a window.
            if (error.response()) {
                applyRateLimitHeaders(*error.response());
            }
            // Without a response there may be no status; an empty one equals none of the codes
            // below and ends as unavailable with no code.
            const std::optional<int> status = error.statusCode();
            if (status == 401 || status == 403) {
                throw ListenBrainzInvalidTokenException();
            }
            if (status == 429) {
                std::optional<qint64> seconds = error.response() ? headerInteger(*error.response(), "retry-after")
                                                                 : std::nullopt;
                // A missing wait, or one given as a date, counts as 60 seconds; 0 is raised to 1
                // and 900 cut to 300.
                const auto end = clock_.now() + std::chrono::seconds(std::clamp<qint64>(seconds.value_or(60), 1, 300));
                // A window still running is kept, including one just opened from this response's
                // own rate-limit headers. Either way one is stored when throwRateLimited runs.
                if (!rateLimitedUntil_ || *rateLimitedUntil_ <= clock_.now()) {
                    rateLimitedUntil_ = end;
                }
                throwRateLimited();
            }
            throw ListenBrainzUnavailableException(status);
        }
        // Successful answers matter too: the last permitted request reports 0 remaining, and the
        // window opens before another is sent.
        applyRateLimitHeaders(response);
        if (response.statusCode >= 300 && response.statusCode < 400) {
            if (response.headerCount("location") > 1) {
                // The header read's own error, not an unavailable service.
                throw ExternalHttpException(ExternalHttpException::Kind::badResponse,
                                            QStringLiteral("More than one value for header location"), method, url,
                                            response);
            }
            const auto location = response.header("location");
            // A redirect without a target cannot be followed, and the sixth pass may not start
            // another.
            if (!location || attempt == 5) {
                throw ListenBrainzUnavailableException(response.statusCode);
            }
            const QUrl next = url.resolved(QUrl(QString::fromUtf8(*location)));
            if (!sameOrigin(next, url)) {
                throw ListenBrainzUnavailableException(response.statusCode);
            }
            url = next;
            continue;
        }
        // A success status with a web page, such as one from a proxy, is not an API answer.
        if (startsLikeHtml(response.body)) {
            throw ListenBrainzUnavailableException(response.statusCode);
        }
        co_return response;
    }
    // The sixth pass cannot reach the continue, so the loop itself leaves by return or throw.
    throw ListenBrainzUnavailableException(std::nullopt);
}

// listenType refers to a temporary of the caller. It is copied into the body before the first
// co_await and must not be read after it. The other parameters are owned copies.
QCoro::Task<void> ListenBrainzApiClient::submit(const QString& listenType, QString token, QString artistName,
                                                QString trackName, std::optional<QString> releaseName,
                                                std::optional<int> durationSeconds,
                                                std::optional<QDateTime> listenedAt)
{
    // guardedRequest checks again; stopping here spares building the body.
    if (isRateLimited()) {
        throwRateLimited();
    }
    OrderedJson metadata = OrderedJson::object();
    metadata["artist_name"] = jsonString(artistName);
    metadata["track_name"] = jsonString(trackName);
    // A blank album is left out instead of sent as empty text, and " Abbey Road " goes out
    // trimmed. Artist and track names are sent as given.
    if (releaseName && !releaseName->trimmed().isEmpty()) {
        metadata["release_name"] = jsonString(releaseName->trimmed());
    }
    if (durationSeconds && *durationSeconds > 0) {
        metadata["duration"] = *durationSeconds;
    }
    OrderedJson listen = OrderedJson::object();
    // submitPlayingNow passes no time, so its listen has no listened_at key; a finished listen
    // carries whole seconds since the epoch.
    if (listenedAt) {
        listen["listened_at"] = listenedAt->toSecsSinceEpoch();
    }
    listen["track_metadata"] = std::move(metadata);
    OrderedJson body = OrderedJson::object();
    body["listen_type"] = jsonString(listenType);
    body["payload"] = OrderedJson::array({std::move(listen)});

    QCoro::Task<ExternalResponse> submitReply = guardedRequest(
        QStringLiteral("/submit-listens"), token, "POST", QByteArray::fromStdString(dumpOrderedJsonUtf8(body)),
        std::nullopt, false);
    const ExternalResponse response = co_await std::move(submitReply);
    // An empty success body is accepted. Any other must be a JSON object, and "valid": false in it
    // means a rejected token despite the success status. A missing "valid" is not treated as
    // false.
    if (!response.body.isEmpty()) {
        const QJsonObject decoded = decodeObject(response);
        if (decoded.value(QStringLiteral("valid")) == QJsonValue(false)) {
            throw ListenBrainzInvalidTokenException();
        }
    }
}

QCoro::Task<void> ListenBrainzApiClient::submitPlayingNow(QString token, QString artistName, QString trackName,
                                                          std::optional<QString> releaseName,
                                                          std::optional<int> durationSeconds)
{
    QCoro::Task<void> playingNowSubmit = submit(QStringLiteral("playing_now"), std::move(token), std::move(artistName),
                                                std::move(trackName), std::move(releaseName), durationSeconds,
                                                std::nullopt);
    co_await std::move(playingNowSubmit);
}

QCoro::Task<void> ListenBrainzApiClient::submitSingleListen(QString token, QString artistName, QString trackName,
                                                            std::optional<QString> releaseName,
                                                            std::optional<int> durationSeconds, QDateTime listenedAt)
{
    QCoro::Task<void> singleListenSubmit = submit(QStringLiteral("single"), std::move(token), std::move(artistName),
                                                  std::move(trackName), std::move(releaseName), durationSeconds,
                                                  std::move(listenedAt));
    co_await std::move(singleListenSubmit);
}

// A rejected token is a result here, not an error. Rate limiting, an unavailable service and
// cancellation still throw, so the caller can tell a bad token from a check that did not happen.
QCoro::Task<ListenBrainzTokenDetails> ListenBrainzApiClient::validateToken(QString token,
                                                                           std::optional<CancellationToken> cancelToken,
                                                                           bool userInitiated)
{
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> validateReply =
            guardedRequest(QStringLiteral("/validate-token"), token, "GET", {}, cancelToken, userInitiated);
        response = co_await std::move(validateReply);
    } catch (const ListenBrainzInvalidTokenException&) {
        co_return ListenBrainzTokenDetails{false, std::nullopt};
    }
    const QJsonObject decoded = decodeObject(response);
    const QJsonValue valid = decoded.value(QStringLiteral("valid"));
    // toBool would turn a missing or non-boolean value into false and report a good token as
    // rejected.
    if (!valid.isBool()) {
        throw ListenBrainzUnavailableException(response.statusCode);
    }
    const QJsonValue user = decoded.value(QStringLiteral("user_name"));
    co_return ListenBrainzTokenDetails{valid.toBool(),
                                       user.isString() ? std::optional<QString>(user.toString()) : std::nullopt};
}

// HTTP failures leave as the client's own exceptions; only an unusable body becomes the
// unavailable one. A blank token sends the request without an Authorization header.
QCoro::Task<QList<ListenBrainzPlaylist>> ListenBrainzApiClient::fetchRecommendationPlaylists(
    QString userName, QString token, std::optional<CancellationToken> cancelToken)
{
    ExternalRequest request;
    request.path = QStringLiteral("/user/") + QString::fromLatin1(QUrl::toPercentEncoding(userName)) +
                   QStringLiteral("/playlists/recommendations");
    if (!token.trimmed().isEmpty()) {
        request.headers = listenBrainzTokenOptions(token);
    }
    request.cancelToken = cancelToken;
    QCoro::Task<ExternalResponse> reply = http_->send(request);
    const ExternalResponse response = co_await std::move(reply);
    // A body that is no playlist answer is a failure, not a user without
    // playlists: the caller would drop what it holds for the user.
    OrderedJson body;
    try {
        body = parseOrderedJsonUtf8(response.body.toStdString());
    } catch (const std::exception&) {
        throw ListenBrainzUnavailableException(response.statusCode);
    }
    // One of the two keys is enough: {"playlists":[]} goes on to the parser, {} is refused.
    if (!body.is_object() || (!body.contains("playlists") && !body.contains("playlist"))) {
        throw ListenBrainzUnavailableException(response.statusCode);
    }
    co_return parseListenBrainzPlaylists(body);
}

// An id refused by pathSegment surfaces when the task is awaited, not at the call, because this is
// a coroutine. Unlike the recommendations, a blank body is passed on as an empty object.
QCoro::Task<ListenBrainzPlaylist> ListenBrainzApiClient::fetchPlaylist(QString playlistId, QString token,
                                                                       std::optional<CancellationToken> cancelToken)
{
    ExternalRequest request;
    request.path = QStringLiteral("/playlist/") + pathSegment(playlistId);
    request.query = {{QStringLiteral("fetch_metadata"), QStringLiteral("true")}};
    if (!token.trimmed().isEmpty()) {
        request.headers = listenBrainzTokenOptions(token);
    }
    request.cancelToken = cancelToken;
    QCoro::Task<ExternalResponse> reply = http_->send(request);
    const ExternalResponse response = co_await std::move(reply);
    co_return ListenBrainzPlaylist::fromJson(orderedBody(response.body));
}

// The caller keeps the score within its three values; it is sent as given. The reply's body is
// ignored, so finishing without an exception is the only sign of success.
QCoro::Task<void> ListenBrainzApiClient::sendRecordingFeedback(QString recordingMbid, int score, QString token)
{
    const QString mbid = recordingMbid.trimmed();
    if (mbid.isEmpty()) {
        throw std::invalid_argument("recordingMbid or recordingMsid is required");
    }
    OrderedJson body = OrderedJson::object();
    body["recording_mbid"] = jsonString(mbid);
    body["score"] = score;
    ExternalRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/feedback/recording-feedback");
    request.body = QByteArray::fromStdString(dumpOrderedJsonUtf8(body));
    request.headers = listenBrainzTokenOptions(token);
    request.setHeader("Content-Type", "application/json");
    try {
        QCoro::Task<ExternalResponse> reply = http_->send(request);
        co_await std::move(reply);
    } catch (const ExternalHttpException& error) {
        // Only a refused token is translated. Other errors, 429 included, keep their type and
        // leave the rate-limit window alone.
        if (error.statusCode() == 401 || error.statusCode() == 403) {
            throw ListenBrainzInvalidTokenException();
        }
        throw;
    }
}

// Searches the answer from the most direct place outwards: the top level, then "metadata", then
// the entries of "recordings" and "payload". The first text that is not blank wins; nullopt means
// no match.
QCoro::Task<std::optional<QString>> ListenBrainzApiClient::lookupRecordingMbid(std::optional<QString> releaseName,
                                                                               QString artistName,
                                                                               QString recordingName, QString token)
{
    ExternalRequest request;
    request.path = QStringLiteral("/metadata/lookup");
    request.query = {{QStringLiteral("recording_name"), recordingName}, {QStringLiteral("artist_name"), artistName}};
    if (releaseName && !releaseName->trimmed().isEmpty()) {
        request.query.append({QStringLiteral("release_name"), releaseName->trimmed()});
    }
    request.headers = listenBrainzTokenOptions(token);
    QCoro::Task<ExternalResponse> reply = http_->send(request);
    const ExternalResponse response = co_await std::move(reply);
    // Broken JSON gives a null document whose object is empty, so it ends as no match and not as
    // an error.
    const QJsonObject body = response.body.trimmed().isEmpty() ? QJsonObject()
                                                                : QJsonDocument::fromJson(response.body).object();
    // Blank text and values of other types count as absent, so the search moves on to the next
    // place.
    const auto text = [](const QJsonValue& value) -> std::optional<QString> {
        const QString trimmed = value.isString() ? value.toString().trimmed() : QString();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    if (auto mbid = text(body.value(QStringLiteral("recording_mbid")))) {
        co_return mbid;
    }
    if (auto mbid = text(body.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("recording_mbid")))) {
        co_return mbid;
    }
    for (const char* list : {"recordings", "payload"}) {
        // A list of one may come as the object itself.
        const QJsonValue value = body.value(QLatin1String(list));
        // {"mbid":"x"} is handled like [{"mbid":"x"}]. toArray gives an empty array for a missing
        // key or any other type, which skips the loop.
        for (const QJsonValue& entry : value.isObject() ? QJsonArray{value} : value.toArray()) {
            const QJsonObject object = entry.toObject();
            if (auto mbid = text(object.value(QStringLiteral("recording_mbid")))) {
                co_return mbid;
            }
            if (auto mbid = text(object.value(QStringLiteral("mbid")))) {
                co_return mbid;
            }
        }
    }
    co_return std::nullopt;
}

} // namespace tarlo
