/*
 * Turns Subsonic endpoint calls into HTTP requests, and their answers into either the unwrapped
 * envelope or a typed exception. The constructor derives the identity key and assembles the HTTP
 * client with its interceptors; getJson then resolves the address, sends, counts bytes, parses and
 * unwraps. Given a sync scope, it also records the transport attempts there, through a shared
 * pointer that a retry redirects to its own attempt. Failures take two routes: a failed envelope
 * in a delivered answer goes through unwrapEnvelope, a failed transport through mapTransportError,
 * and both meet in subsonicErrorFor. Media URLs bypass the pipeline and carry the sign-in
 * parameters in their own query.
 */
#include "api/subsonic_api_client.h"

#include "api/response_readers.h"
#include "api/subsonic_exception.h"
#include "api/url_credentials.h"
#include "utils/checked_number.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

#include <cmath>
#include <stdexcept>

namespace tarlo {

namespace {

QString withoutTrailingSlash(QString text)
{
    if (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

// A key that lives only as long as the process: identity keys compared
// within one run stay stable, and nothing password-derived can be matched
// across runs without the install's own secret.
const QByteArray& processIdentitySecret()
{
    // A function-local static is initialised once, on first use, even when several threads arrive
    // together; later calls return the same bytes.
    static const QByteArray secret = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        // fillRange counts 32-bit words, so 32 bytes are 8 words. The size must stay a multiple of
        // 4, or the last bytes would be left uninitialised.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return bytes;
    }();
    return secret;
}

// Closes the attempt as failed on whatever path leaves getJson, exceptions included. The double
// pointer matters: it is read at destruction, so the attempt closed is the one current then, not
// the one that was current when the guard was made. After a success, finish(true) has already run
// on that attempt when this calls finish(false).
struct AttemptFinisher {
    std::shared_ptr<std::shared_ptr<SyncTransportAttempt>> attempt;
    ~AttemptFinisher()
    {
        if (attempt && *attempt) {
            (*attempt)->finish(false);
        }
    }
};

} // namespace

SubsonicApiClient::SubsonicApiClient(SubsonicAuthConfig authConfig, const QString& baseUrl,
                                     SubsonicApiClientOptions options)
    : authConfig_(std::move(authConfig))
    , options_(std::move(options))
{
    const QString base = withoutTrailingSlash(baseUrl);
    // identityUrl, when set, stands in for the base address in the key, so a client that connects
    // through another address can keep the same identity.
    const QString identityAddress = withoutTrailingSlash(options_.identityUrl.value_or(base));
    // A JSON array keeps the borders between the fields: user "ab" with password "c" and user "a"
    // with password "bc" would be the same text if simply joined, but differ here.
    OrderedJson identity = OrderedJson::array({identityAddress.toStdString(), authConfig_.username.toStdString(),
                                               authConfig_.password.toStdString(),
                                               subsonicAuthTypeName(authConfig_.authType).toStdString()});
    const QByteArray secret =
        options_.identitySecret.isEmpty() ? processIdentitySecret() : options_.identitySecret;
    // HMAC-SHA256 written as 64 hex digits. A change of address, user name, password or auth type
    // therefore gives a different key, as does a different secret.
    identityKey_ = QString::fromLatin1(QMessageAuthenticationCode::hash(QByteArray::fromStdString(
                                                                            dumpOrderedJsonUtf8(identity)),
                                                                        secret, QCryptographicHash::Sha256)
                                           .toHex());

    QNetworkAccessManager* network = options_.network;
    // A manager passed in stays the caller's and has to outlive this client. An own one is held in
    // ownNetwork_, which is declared before http_ and so is destroyed after it; swapping the two
    // members would leave the HTTP client with a dead manager during destruction.
    if (!network) {
        ownNetwork_ = std::make_unique<QNetworkAccessManager>();
        network = ownNetwork_.get();
    }
    // Qt 6.4 has no setting for connections per host (HTTP/1.1 opens up to
    // six, HTTP/2 multiplexes over one); maxConnectionsPerHost is kept as
    // configuration only.
    http_ = std::make_unique<SubsonicHttpClient>(network, QUrl(base), options_.userAgent, options_.timeouts);
    http_->addInterceptor(std::make_unique<SubsonicAuthInterceptor>(authConfig_));
    if (options_.enableLogging) {
        http_->addInterceptor(std::make_unique<SubsonicLoggingInterceptor>(options_.logSink));
    }
    // The interceptor is handed the very client it is added to, so http_ must already be built at
    // this point.
    http_->addInterceptor(std::make_unique<SubsonicRetryInterceptor>(*http_, 1, options_.backoff, options_.logSink));
}

// Defined here because the header only forward-declares QNetworkAccessManager, and the unique_ptr
// needs the complete type to delete it.
SubsonicApiClient::~SubsonicApiClient() = default;

const QUrl& SubsonicApiClient::baseUrl() const
{
    return http_->baseUrl();
}

void SubsonicApiClient::close(bool force)
{
    http_->close(force);
}

// Accepts an endpoint path or a full http(s) address. A full address is used as it stands, without
// the base; a path is appended to the path of the base.
QUrl SubsonicApiClient::restUri(const QString& path, const QueryParams& params) const
{
    if (path.startsWith(QLatin1String("http:")) || path.startsWith(QLatin1String("https:"))) {
        return withQuery(QUrl(path), params);
    }
    QUrl url = http_->baseUrl();
    QString joined = url.path() + path;
    // Works on the path alone, so the "//" after the scheme is not touched. A base path "/" plus
    // "/rest/x" gives "//rest/x", which becomes "/rest/x".
    joined.replace(QLatin1String("//"), QLatin1String("/"));
    url.setPath(joined);
    return withQuery(url, params);
}

// Returns the whole envelope, payload included, when the status is "ok", and throws otherwise.
// Wrongly typed fields raise SubsonicResponseFormatException, while a missing or unknown status
// ends in the generic exception at the bottom.
QJsonObject SubsonicApiClient::unwrapEnvelope(const QJsonValue& body)
{
    const QJsonObject envelope = asMap(asMap(body).value(QLatin1String("subsonic-response")));
    const QJsonValue status = envelope.value(QLatin1String("status"));
    // An absent or null status passes this check on purpose of the last throw below; a status such
    // as 1 or true stops here as a malformed answer.
    if (!status.isUndefined() && !status.isNull() && !status.isString()) {
        throw SubsonicResponseFormatException(QStringLiteral("Subsonic response status is not text."));
    }
    if (status.toString() == QLatin1String("failed")) {
        const QJsonObject error = asMap(envelope.value(QLatin1String("error")));
        const QJsonValue code = error.value(QLatin1String("code"));
        const QJsonValue message = error.value(QLatin1String("message"));
        if (!code.isUndefined() && !code.isNull() && !code.isDouble()) {
            throw SubsonicResponseFormatException(QStringLiteral("Subsonic error code is not a number."));
        }
        // The code is cut to an int: 40.0 becomes 40, while 1e12 does not fit and is rejected
        // below. An absent code stays empty and leads to the generic exception.
        const std::optional<int> number = code.isDouble() ? truncatedInRange<int>(code.toDouble()) : std::nullopt;
        if (code.isDouble() && !number) {
            throw SubsonicResponseFormatException(QStringLiteral("Subsonic error code is out of range."));
        }
        if (!message.isUndefined() && !message.isNull() && !message.isString()) {
            throw SubsonicResponseFormatException(QStringLiteral("Subsonic error message is not text."));
        }
        std::rethrow_exception(subsonicErrorFor(
            number, message.isString() ? std::optional<QString>(message.toString()) : std::nullopt));
    }
    if (status.toString() == QLatin1String("ok")) {
        return envelope;
    }
    throw SubsonicGenericException(QStringLiteral("Subsonic response did not include a valid status."));
}

// Builds the exception without throwing it, so unwrapEnvelope can raise it at once and
// mapTransportError can return it. The code and HTTP status travel inside the exception.
std::exception_ptr SubsonicApiClient::subsonicErrorFor(std::optional<int> code, const std::optional<QString>& message,
                                                       std::optional<int> httpStatus)
{
    const QString text =
        message && !message->isEmpty() ? *message : QStringLiteral("Unknown Subsonic API error.");
    // -1 matches no case, so a missing code takes the default branch. A code without a case of its
    // own, say 10, also becomes the generic exception but keeps its number.
    switch (code.value_or(-1)) {
    case 40:
        return std::make_exception_ptr(SubsonicAuthException(text, code, std::nullopt, httpStatus));
    case 41:
        return std::make_exception_ptr(SubsonicTokenAuthUnsupportedException(text, code, std::nullopt, httpStatus));
    case 50:
        return std::make_exception_ptr(SubsonicForbiddenException(text, code, std::nullopt, httpStatus));
    case 70:
        return std::make_exception_ptr(SubsonicNotFoundException(text, code, std::nullopt, httpStatus));
    default:
        return std::make_exception_ptr(SubsonicGenericException(text, code, std::nullopt, httpStatus));
    }
}

// Unlike unwrapEnvelope, this does not throw on an unusable code, so a caller already handling a
// failure can go on without one.
std::optional<int> subsonicErrorCodeOf(const QJsonObject& envelope)
{
    const QJsonValue code = asMap(envelope.value(QLatin1String("error"))).value(QLatin1String("code"));
    return code.isDouble() ? truncatedInRange<int>(code.toDouble()) : std::nullopt;
}

// The order of the checks decides the result, because one failure can match several of them: the
// specific meanings come first, the bare HTTP status last.
std::exception_ptr SubsonicApiClient::mapTransportError(const SubsonicTransportFailure& failure)
{
    // A status code of 0 is treated like no response at all, so the later branches test only one
    // condition.
    const std::optional<int> status =
        failure.response && failure.response->statusCode != 0 ? std::optional<int>(failure.response->statusCode)
                                                               : std::nullopt;
    // Comes before the body is looked at. Code 70 is the one subsonicErrorFor maps to the same
    // exception type, so a missing endpoint and a missing item reach callers alike.
    if (status == 404) {
        return std::make_exception_ptr(SubsonicNotFoundException(
            QStringLiteral("Requested Subsonic endpoint was not found on this server."), 70, std::nullopt, 404));
    }
    // Must precede the timeout and socket checks: a lost answer can have such a cause too, and
    // would then be reported as a plain connection failure, hiding that the change may have been
    // made.
    if (failure.kind == TransportFailureKind::answerLost) {
        return std::make_exception_ptr(SubsonicWriteOutcomeUnknownException(
            QStringLiteral("The server did not answer; the change may or may not have been made.")));
    }
    if (failure.cause == TransportCause::timeout || failure.cause == TransportCause::socket) {
        return std::make_exception_ptr(
            SubsonicConnectionException(QStringLiteral("Could not reach server. Check your connection and server URL.")));
    }
    switch (failure.kind) {
    case TransportFailureKind::connectTimeout:
    case TransportFailureKind::sendTimeout:
    case TransportFailureKind::receiveTimeout:
    case TransportFailureKind::connectionError:
        return std::make_exception_ptr(SubsonicConnectionException(QStringLiteral("Connection to server timed out.")));
    default:
        break;
    }
    if (failure.response) {
        // A server may send a failed envelope along with an HTTP error. Its own code then wins:
        // HTTP 401 with code 40 becomes SubsonicAuthException carrying both numbers.
        const std::optional<QJsonValue> body = parseResponseBody(failure.response->body);
        if (body && body->isObject()) {
            const QJsonObject envelope = asMap(body->toObject().value(QLatin1String("subsonic-response")));
            if (envelope.value(QLatin1String("status")).toString() == QLatin1String("failed")) {
                const QJsonObject error = asMap(envelope.value(QLatin1String("error")));
                const QJsonValue message = error.value(QLatin1String("message"));
                // An unusable code counts as absent: the HTTP failure is reported either way.
                return subsonicErrorFor(subsonicErrorCodeOf(envelope),
                                        message.isString() ? std::optional<QString>(message.toString())
                                                           : std::nullopt,
                                        status);
            }
        }
    }
    // status is set only when failure.response exists, so this return is what makes the
    // dereferences below valid.
    if (!status) {
        return std::make_exception_ptr(SubsonicConnectionException(
            failure.message.isEmpty() ? QStringLiteral("Unexpected network error while talking to Subsonic server.")
                                      : failure.message));
    }
    const QString reason = failure.response->reasonPhrase;
    // The reason is filled in last, so a percent sign in the server's text is not taken for a
    // placeholder.
    const QString message = reason.isEmpty()
                                ? QStringLiteral("Subsonic server returned HTTP %1.").arg(*status)
                                : QStringLiteral("Subsonic server returned HTTP %1: %2").arg(*status).arg(reason);
    std::optional<QString> retryAfter;
    if (auto header = failure.response->header("retry-after")) {
        retryAfter = QString::fromLatin1(*header);
    }
    // With no Subsonic code at hand, the HTTP status fills the code field as well: a 503 appears
    // as both code and HTTP status.
    return std::make_exception_ptr(SubsonicGenericException(message, status, parseRetryAfter(retryAfter), status));
}

// Takes the first usable figure: a positive Content-Length, then the count from the progress
// callback, then the size of the body. A header of "0" or one that is no number is passed over.
// With a header of 1200 and 1000 bytes received, the result is 1200.
qint64 SubsonicApiClient::estimateResponseBytes(const SubsonicHttpResponse& response, qint64 received)
{
    if (auto length = response.header("content-length")) {
        bool ok = false;
        const qint64 value = length->trimmed().toLongLong(&ok);
        if (ok && value > 0) {
            return value;
        }
    }
    if (received > 0) {
        return received;
    }
    return response.body.size();
}

void SubsonicApiClient::reportResponseBytes(const QString& path, qint64 bytes) const
{
    // Without a usage callback nothing is logged either; the debug line belongs to the report.
    if (!options_.reportNetworkUsage || bytes <= 0) {
        return;
    }
    const NetworkUsageCategory category = networkUsageCategoryForPath(path);
    // An empty std::function throws when called, so the sink is tested first.
    if (options_.logSink) {
        options_.logSink(SubsonicLogLevel::debug, QStringLiteral("Subsonic API response bytes path=%1 category=%2 "
                                                                 "estimatedDecodedBytes=%3")
                                                      .arg(path, networkUsageCategoryKey(category),
                                                           QString::number(bytes)));
    }
    options_.reportNetworkUsage(category, bytes, path);
}

QCoro::Task<QJsonObject> SubsonicApiClient::getJson(QString path, QueryParams query, SubsonicCallOptions options)
{
    return getJson(std::move(path), std::move(query), std::move(options), BodyReader(parseResponseBody));
}

// Parameters are taken by value because the coroutine frame must own them across the co_await. The
// scope is a raw pointer and has to stay alive until the task ends.
QCoro::Task<QJsonObject> SubsonicApiClient::getJson(QString path, QueryParams query, SubsonicCallOptions options,
                                                    BodyReader read)
{
    SyncRequestScope* scope = options.scope;
    // The name is derived from the query, so this must come before the query is moved into the
    // request.
    const QString endpoint = SyncRequestScope::endpointNameOf(path, query);
    // The current attempt moves to the retry's attempt inside the retry hook.
    auto current = std::make_shared<std::shared_ptr<SyncTransportAttempt>>();
    if (scope) {
        *current = scope->beginAttempt(endpoint);
    }
    AttemptFinisher finisher{current};
    // Shared because the progress callback moves away with the request, while this frame reads the
    // last count after the await.
    auto received = std::make_shared<qint64>(0);

    SubsonicRequest request;
    request.url = restUri(path);
    request.query = std::move(query);
    request.cancelToken = options.cancelToken;
    request.disableRetry = options.disableRetry;
    if (scope) {
        // Books the failed try's bytes, closes it, then opens a new attempt that is told its
        // predecessor. Writing through the shared pointer makes the progress callback, the
        // finisher and the code after the await all use the new attempt.
        request.beforeSyncRetry = [current, scope, endpoint](qint64 failedBytes) {
            (*current)->addBytes(failedBytes);
            (*current)->finish(false);
            *current = scope->beginAttempt(endpoint, *current);
        };
    }
    const std::optional<qint64> limit = options.maxResponseBytes;
    const std::optional<CancellationToken> token = options.cancelToken;
    request.onProgress = [current, received, scope, limit, token](qint64 got, qint64 total) {
        *received = got;
        if (!limit && !scope) {
            return;
        }
        if (*current) {
            (*current)->addBytes(got);
        }
        if (!limit) {
            return;
        }
        std::optional<qint64> offending;
        // An announced total over the limit stops the transfer early; an unknown total, zero or
        // negative, leaves the bytes received so far to decide. With a limit of 1000, total 1500
        // fails even at 200 bytes received, total -1 fails at 1001, and exactly 1000 passes.
        if (total >= 1 && total > *limit) {
            offending = total;
        } else if (got > *limit) {
            offending = got;
        }
        if (!offending) {
            return;
        }
        // Thrown inside the transport's callback, this comes back as a transport failure with
        // cause `thrown`, and is unpacked after the await.
        throw SubsonicResponseBudgetExceededException(
            QStringLiteral("Response exceeded sync byte budget (%1 > %2).").arg(*offending).arg(*limit));
    };

    SubsonicHttpResponse response;
    std::optional<SubsonicTransportFailure> failure;
    // A retry waits up to 10 s; a client destroyed meanwhile is not touched.
    const QPointer<SubsonicHttpClient> http(http_.get());
    try {
        response = co_await http_->send(std::move(request));
    } catch (const SubsonicTransportError& error) {
        // Only stored here: handling it reads members, which must wait until the check below has
        // shown that the client still exists.
        failure = error.failure();
    }
    // The pointer turns null when the HTTP client is destroyed, which happens together with this
    // object. The code below reads options_, so nothing that uses a member may move above this
    // check.
    if (!http) {
        throw SubsonicConnectionException(QStringLiteral("Client is closed."));
    }

    if (failure) {
        // An exception raised in a callback arrives wrapped. Rethrowing it recovers its type, so
        // budget and sync limits reach the caller as themselves and not as network errors.
        if (failure->cause == TransportCause::thrown && failure->thrown) {
            try {
                std::rethrow_exception(failure->thrown);
            } catch (const SubsonicResponseBudgetExceededException&) {
                // Whatever else the caller guards with the token stops too.
                if (options.cancelToken && limit) {
                    options.cancelToken->cancel(
                        QStringLiteral("Response exceeds sync byte budget (%1).").arg(*limit));
                }
                throw;
            } catch (const SubsonicSyncLimitException&) {
                throw;
            } catch (const SubsonicTransportError& inner) {
                // A wrapped transport error replaces the outer one and continues through the
                // ordinary handling below.
                failure = inner.failure();
            } catch (...) {
                // A limit already recorded by the scope explains the failure better than whatever
                // exception followed from it, so it takes precedence.
                if (scope && scope->limitError()) {
                    throw *scope->limitError();
                }
                throw;
            }
        }
        // The body of an error answer was transferred too, so it counts towards the attempt.
        if (failure->response && *current) {
            (*current)->addBytes(failure->response->body.size());
        }
        // Reports only failures to establish a connection, TLS included. A receive timeout without
        // a TLS cause or an HTTP 500 does not call it.
        if (options_.onTransportFailure &&
            (failure->kind == TransportFailureKind::connectionError ||
             failure->kind == TransportFailureKind::connectTimeout ||
             failure->cause == TransportCause::tlsHandshake)) {
            options_.onTransportFailure();
        }
        // Checked before the mapping, or a sync run stopped by its own limit would look like an
        // unreachable server.
        if (scope && scope->limitError()) {
            throw *scope->limitError();
        }
        std::rethrow_exception(mapTransportError(*failure));
    }

    const qint64 size = estimateResponseBytes(response, *received);
    if (*current) {
        (*current)->addBytes(size);
    }
    // Second check, on the final size: it catches an answer whose progress calls never crossed the
    // limit, for instance when the figure comes from the header or the body.
    if (limit && size > *limit) {
        throw SubsonicResponseBudgetExceededException(
            QStringLiteral("Response exceeded sync byte budget (%1 > %2).").arg(size).arg(*limit));
    }
    // Reported before parsing, so an answer that turns out to be unreadable still counts as
    // traffic.
    reportResponseBytes(path, size);
    std::optional<QJsonValue> body = read(response.body);
    if (!body) {
        // A JSON object that does not parse is a broken answer; any other
        // text (a login page, a proxy's notice) is no envelope at all, which
        // the envelope check reports as the server's failure.
        if (response.body.trimmed().startsWith('{')) {
            throw SubsonicResponseFormatException(QStringLiteral("Subsonic response is not valid JSON."));
        }
        // A null value has no envelope, so unwrapEnvelope throws its missing-status exception.
        body = QJsonValue();
    }
    QJsonObject envelope = unwrapEnvelope(*body);
    // Success is recorded only after the envelope is accepted; a "failed" status throws above and
    // leaves the attempt to the finisher.
    if (*current) {
        (*current)->finish(true);
    }
    co_return envelope;
}

QCoro::Task<QJsonObject> SubsonicApiClient::getJson(SubsonicEndpoint endpoint, QueryParams query,
                                                    SubsonicCallOptions options)
{
    return getJson(subsonicEndpointPath(endpoint), std::move(query), std::move(options));
}

// Collects what identifies the server software, strongest evidence first: type or serverVersion
// settle it alone, otherwise the protocol version and, if well formed, the error text are added.
// It also works on a failed envelope.
ServerFingerprint SubsonicApiClient::readServerFingerprint(const QJsonObject& envelope)
{
    auto nonEmptyText = [&envelope](const char* key) -> std::optional<QString> {
        const QJsonValue value = envelope.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty()) {
            return value.toString();
        }
        return std::nullopt;
    };
    ServerFingerprint fingerprint;
    fingerprint.type = nonEmptyText("type");
    fingerprint.serverVersion = nonEmptyText("serverVersion");
    const QJsonValue open = envelope.value(QLatin1String("openSubsonic"));
    // Only a JSON true counts; the text "true" gives false.
    fingerprint.openSubsonic = open.isBool() && open.toBool();
    if (fingerprint.type || fingerprint.serverVersion) {
        return fingerprint;
    }
    fingerprint.version = nonEmptyText("version");
    const QJsonValue error = envelope.value(QLatin1String("error"));
    if (!error.isObject()) {
        return fingerprint;
    }
    const QJsonValue code = error.toObject().value(QLatin1String("code"));
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    std::optional<QString> codeText;
    const std::optional<qint64> wholeCode = code.isDouble() ? truncatedInRange<qint64>(code.toDouble()) : std::nullopt;
    // Comparing back accepts whole numbers only: 40.0 becomes "40", while 40.5 is cut to 40,
    // differs, and leaves no code.
    if (wholeCode && static_cast<double>(*wholeCode) == code.toDouble()) {
        codeText = QString::number(*wholeCode);
    } else if (code.isString()) {
        codeText = code.toString();
    }
    // The colon separates code and message in the result, so a code containing one would make the
    // border ambiguous.
    if (!codeText || codeText->isEmpty() || codeText->contains(QLatin1Char(':'))) {
        return fingerprint;
    }
    // A message over 200 UTF-16 units drops the error part altogether; it is not shortened.
    if (!message.isString() || message.toString().isEmpty() || message.toString().size() > 200) {
        return fingerprint;
    }
    // Code 40 with the message "Wrong password" gives "40:Wrong password".
    fingerprint.error = *codeText + QLatin1Char(':') + message.toString();
    return fingerprint;
}

// The names are matched exactly, case included. Another value throws std::invalid_argument, which
// is not one of the Subsonic exceptions, so it marks a caller's mistake.
QString SubsonicApiClient::annotationIdParameter(const QString& itemType)
{
    if (itemType == QLatin1String("song")) {
        return QStringLiteral("id");
    }
    if (itemType == QLatin1String("album")) {
        return QStringLiteral("albumId");
    }
    if (itemType == QLatin1String("artist")) {
        return QStringLiteral("artistId");
    }
    throw std::invalid_argument("itemType: expected song, album or artist");
}

// The sign-in parameters are part of the URL, so it works without the interceptors, and has to be
// handled as a credential when stored or logged.
QUrl SubsonicApiClient::coverArtUrl(const QString& coverArtId, std::optional<int> size) const
{
    QueryParams params = subsonicAuthParameters(authConfig_);
    params.append({QStringLiteral("id"), coverArtId});
    if (size) {
        params.append({QStringLiteral("size"), QString::number(*size)});
    }
    return restUri(subsonicEndpointPath(SubsonicEndpoint::getCoverArt), params);
}

QUrl SubsonicApiClient::streamUri(const QString& songId, const std::optional<QString>& format,
                                  std::optional<int> maxBitRate, std::optional<int> timeOffsetSeconds) const
{
    QueryParams params = subsonicAuthParameters(authConfig_);
    params.append({QStringLiteral("id"), songId});
    if (maxBitRate) {
        params.append({QStringLiteral("maxBitRate"), QString::number(*maxBitRate)});
    }
    if (format) {
        params.append({QStringLiteral("format"), *format});
    }
    // Zero and negative offsets are left out, which asks for the stream from its beginning.
    if (timeOffsetSeconds && *timeOffsetSeconds > 0) {
        params.append({QStringLiteral("timeOffset"), QString::number(*timeOffsetSeconds)});
    }
    return restUri(subsonicEndpointPath(SubsonicEndpoint::stream), params);
}

QUrl SubsonicApiClient::downloadUri(const QString& songId) const
{
    QueryParams params = subsonicAuthParameters(authConfig_);
    params.append({QStringLiteral("id"), songId});
    return restUri(subsonicEndpointPath(SubsonicEndpoint::download), params);
}

// Rebuilds a cover URL made earlier, perhaps under another address or sign-in, with the current
// ones. A request that has no id, or does not point at the cover endpoint of a known server
// address, is returned unchanged, so the current credentials are not added to foreign URLs.
QUrl SubsonicApiClient::coverArtRequestUri(const QUrl& request) const
{
    const QueryParams requestParams = queryParamsOf(request);
    const QString id = queryValue(requestParams, QStringLiteral("id"));
    if (id.isEmpty()) {
        return request;
    }
    bool sizeOk = false;
    const int size = queryValue(requestParams, QStringLiteral("size")).toInt(&sizeOk);
    // A size that is no number is not put into the new URL.
    const QUrl fresh = coverArtUrl(id, sizeOk ? std::optional<int>(size) : std::nullopt);

    QStringList candidates = options_.serverUrls;
    if (candidates.isEmpty()) {
        candidates.append(http_->baseUrl().toString());
    }
    bool ours = false;
    for (const QString& candidate : candidates) {
        const QUrl base(withoutTrailingSlash(candidate));
        // Scheme, host and effective port must all agree. Missing ports are filled in first, so an
        // https address without a port equals the same one with :443.
        if (base.scheme() != request.scheme() || base.host().compare(request.host(), Qt::CaseInsensitive) != 0 ||
            base.port(base.scheme() == QLatin1String("https") ? 443 : 80) !=
                request.port(request.scheme() == QLatin1String("https") ? 443 : 80)) {
            continue;
        }
        // Joined and collapsed the same way as in restUri; otherwise a base path of "/" would
        // never match a URL built there.
        QString expected = base.path() + subsonicEndpointPath(SubsonicEndpoint::getCoverArt);
        expected.replace(QLatin1String("//"), QLatin1String("/"));
        if (request.path() == expected) {
            ours = true;
            break;
        }
    }
    if (!ours) {
        return request;
    }
    // Old credentials go first, because the loop below only overwrites keys the fresh URL has; a
    // leftover from another auth type would survive it. Other parameters of the request are kept.
    QueryParams merged = queryParamsOf(stripUrlCredentials(request));
    for (const auto& [key, value] : queryParamsOf(fresh)) {
        setQueryValue(merged, key, value);
    }
    // The address comes from the fresh URL, so a request for an alternative server address moves
    // to the base now in use.
    return withQuery(fresh, merged);
}

} // namespace tarlo
