/*
 * Sends HTTP requests through Qt's network stack and reports the outcome as a response or a typed
 * exception. send resolves the URL, runs the interceptors and hands over to transport, which
 * performs the exchange. There, signal handlers collect the body, enforce the size limit and judge
 * redirects; they record why they aborted in local flags. Once the reply has ended, those flags
 * are examined before Qt's own error code, and the first matching cause decides the exception.
 */
#include "api/external_http_client.h"

#include "api/network_reply_support.h"
#include "api/subsonic_http_client.h"
#include "common/app_constants.h"
#include "common/credential_redaction.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tarlo {

namespace {

// One check shared by all clients in the process. It starts out empty, and transport then skips
// it.
ExternalHttpClient::AddressCheck& addressCheck()
{
    static ExternalHttpClient::AddressCheck check;
    return check;
}

// Keeps scheme, host, port and path, which is what exceptions and refusal messages may show.
QUrl withoutSecrets(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// Refuses schemes other than http and https, targets without a host, and a step from https down to
// http. Going from http up to https is allowed.
bool isWebHop(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || to.host().isEmpty()) {
        return false;
    }
    return !(from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"));
}

QByteArray verbOf(const QByteArray& method)
{
    return method.toUpper();
}

} // namespace

void ExternalRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Replaces in place whatever the letter case, so "accept" set after "Accept" changes the value
    // and keeps the first spelling.
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> ExternalResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// The count is meaningful for headers whose value holds no ", " of its own: "no-cache, no-store"
// on one line counts as 2.
int ExternalResponse::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // Qt folds repeated header lines into one, joined by ", " (a
            // Location never holds one, so a comma means two lines).
            count += 1 + int(value.count(", "));
        }
    }
    return count;
}

// text_ is built from the message_ member, not from the argument, so it carries the scrubbed text;
// message_ must therefore be initialized first.
ExternalHttpException::ExternalHttpException(Kind kind, QString message, QByteArray method, const QUrl& url,
                                             std::optional<ExternalResponse> response, std::exception_ptr inner)
    : kind_(kind)
    , message_(scrubUrlText(message, url))
    , method_(std::move(method))
    , url_(withoutSecrets(url))
    , response_(std::move(response))
    , inner_(std::move(inner))
    , text_(message_.toUtf8())
{
}

std::optional<int> ExternalHttpException::statusCode() const
{
    // Status 0 stands for no answer and is reported as nullopt.
    if (response_ && response_->statusCode > 0) {
        return response_->statusCode;
    }
    return std::nullopt;
}

ExternalHttpClient::ExternalHttpClient(QNetworkAccessManager* network, ExternalHttpOptions options)
    : network_(network)
    , options_(std::move(options))
{
    if (options_.userAgent.isEmpty()) {
        options_.userAgent = AppConstants::userAgent().toUtf8();
    }
}

ExternalHttpClient::~ExternalHttpClient()
{
    close();
}

void ExternalHttpClient::addInterceptor(std::unique_ptr<ExternalHttpInterceptor> interceptor)
{
    interceptors_.push_back(std::move(interceptor));
}

void ExternalHttpClient::setAddressCheckForTests(AddressCheck check)
{
    addressCheck() = std::move(check);
}

QUrl ExternalHttpClient::resolve(const QString& path, const QueryParams& query) const
{
    QUrl url = options_.baseUrl;
    QString basePath = url.path(QUrl::FullyEncoded);
    // "/api/" plus "/search" gives "/api/search". When neither side has a slash none is added, so
    // the base or the path must bring one.
    if (basePath.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path, QUrl::TolerantMode);
    return withQuery(url, query);
}

void ExternalHttpClient::close()
{
    // Set before the aborts so that transport reports the resulting OperationCanceledError as a
    // cancel and not as a receive time-out.
    closed_ = true;
    // Iterates over a copy, because an abort can finish a reply at once and transport then removes
    // it from inFlight_.
    const auto replies = inFlight_;
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

QCoro::Task<ExternalResponse> ExternalHttpClient::send(ExternalRequest request)
{
    if (request.url.isEmpty()) {
        request.url = resolve(request.path, request.query);
    }
    request.method = verbOf(request.method);
    for (auto& interceptor : interceptors_) {
        try {
            interceptor->onRequest(request);
        } catch (ExternalHttpException& refused) {
            // Marks the exception as raised before anything went out. It leaves directly, so
            // onError is not run for it.
            refused.markRefusedBeforeSending();
            throw;
        }
    }
    std::optional<ExternalHttpException> failure;
    // The client may be destroyed while transport is awaited; the interceptors are its members, so
    // onError runs only if it still exists.
    const QPointer<ExternalHttpClient> self(this);
    try {
        QCoro::Task<ExternalResponse> transported = transport(request);
        ExternalResponse response = co_await std::move(transported);
        for (auto& interceptor : interceptors_) {
            // Inside the try: an ExternalHttpException thrown by onResponse is passed to onError
            // of all interceptors, just like a transport failure. Other exception types skip
            // onError.
            interceptor->onResponse(request, response);
        }
        co_return response;
    } catch (const ExternalHttpException& error) {
        failure = error;
    }
    if (self) {
        for (auto& interceptor : interceptors_) {
            interceptor->onError(request, *failure);
        }
    }
    throw *failure;
}

QCoro::Task<ExternalResponse> ExternalHttpClient::transport(ExternalRequest& request)
{
    const QUrl url = request.url;
    const QByteArray method = request.method;
    auto fail = [&](ExternalHttpException::Kind kind, const QString& message,
                    std::optional<ExternalResponse> response = std::nullopt) {
        return ExternalHttpException(kind, message, method, url, std::move(response));
    };
    if (closed_ || !network_) {
        throw fail(ExternalHttpException::Kind::connectionError, QStringLiteral("Client is closed."));
    }
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        throw fail(ExternalHttpException::Kind::cancel, QStringLiteral("Request cancelled."));
    }
    if (const auto& check = addressCheck()) {
        // The result is not looked at, so the check refuses an address by throwing, before a
        // connection is opened.
        check(url);
    }

    QNetworkRequest netRequest(url);
    for (const auto& [name, value] : options_.headers) {
        netRequest.setRawHeader(name, value);
    }
    netRequest.setRawHeader("User-Agent", options_.userAgent);
    // Applied last, so a header of the request replaces the client's header of the same name,
    // User-Agent included.
    for (const auto& [name, value] : request.headers) {
        netRequest.setRawHeader(name, value);
    }
    // Qt applies this to stretches without progress, not to the whole transfer, and ends the reply
    // with OperationCanceledError when it runs out.
    netRequest.setTransferTimeout(static_cast<int>(request.receiveTimeout.value_or(options_.receiveTimeout).count()));
    if (request.followRedirects) {
        // Qt holds each redirect until redirectAllowed is emitted, which gives onRedirect below
        // the chance to refuse it.
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        netRequest.setMaximumRedirectsAllowed(request.maxRedirects);
    } else {
        netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }

    ReplyPtr reply(request.body.isEmpty() && method == "GET"
                       ? network_->get(netRequest)
                       : network_->sendCustomRequest(netRequest, method, request.body));
    QNetworkReply* raw = reply.get();
    // Has to be removed again before the first throw after the await, or close() would abort a
    // reply that is already gone.
    inFlight_.insert(raw);
    ReplyPhaseDeadline deadline(raw, options_.connectTimeout, request.sendTimeout.value_or(options_.sendTimeout));
    if (request.cancelToken) {
        request.cancelToken->guard(raw);
    }

    QByteArray body;
    qint64 received = 0;
    bool tooLarge = false;
    std::optional<QString> refusedHop;
    std::exception_ptr thrown;
    const qint64 limit = request.maxBodyBytes.value_or(options_.maxBodyBytes);
    bool sinkFailed = false;
    qint64 bodyBytes = 0; // of the current hop

    const auto& sink = request.bodySink;
    const auto& progress = request.progress;
    // Runs on new bytes, on new headers and once more after the end. After a limit or sink failure
    // it does nothing, since the reply is being aborted.
    const auto drain = [raw, &body, &received, &bodyBytes, &tooLarge, &sinkFailed, &sink, &progress, limit]() {
        if (tooLarge || sinkFailed) {
            return;
        }
        bool known = false;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // The announced length stops a large body early; the second test covers bodies with no
        // announced length. With a limit of 100 and 90 bytes taken, 10 more pass and 11 abort.
        if ((known && announced > limit) || bodyBytes + raw->bytesAvailable() > limit) {
            tooLarge = true;
            raw->abort();
            return;
        }
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty()) {
            return;
        }
        // received runs over all hops for the usage report, while bodyBytes restarts at each
        // redirect for the limit and the progress.
        received += chunk.size();
        bodyBytes += chunk.size();
        if (sink) {
            if (!sink(chunk)) {
                sinkFailed = true;
                raw->abort();
                return;
            }
        } else {
            body += chunk;
        }
        if (progress) {
            // A total of 0 tells the receiver that the length is unknown.
            progress(bodyBytes, known ? announced : 0);
        }
    };
    QUrl hopFrom = url;
    const auto onRedirect = [&, raw](const QUrl& to) {
        // A relative target is resolved against the hop it came from, not against the first URL.
        const QUrl target = hopFrom.resolved(to);
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool allowed = isWebHop(hopFrom, target);
        try {
            if (allowed) {
                if (const auto& check = addressCheck()) {
                    check(target);
                }
            }
            for (auto& interceptor : interceptors_) {
                if (!allowed) {
                    break;
                }
                // The first interceptor to say no ends the round; later ones are not asked.
                allowed = interceptor->onRedirect(request, status, target);
            }
        } catch (...) {
            // Exceptions must not pass through Qt's signal delivery, so this one is kept and
            // rethrown after the await.
            thrown = std::current_exception();
            allowed = false;
        }
        if (!allowed) {
            refusedHop = loggableUrl(withoutSecrets(target));
            raw->abort();
            return;
        }
        // The next hop is judged from here, so a chain that reaches https cannot fall back to http
        // later. The redirect's own body is discarded.
        hopFrom = target;
        body.clear();
        bodyBytes = 0;
        emit raw->redirectAllowed();
    };
    const QList<QMetaObject::Connection> connections{
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain),
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, drain),
        QObject::connect(raw, &QNetworkReply::redirected, raw, onRedirect),
    };
    // A reply that has already finished will not emit finished again.
    if (!raw->isFinished()) {
        co_await ReplyFinished(raw);
    }
    // The handlers hold references to locals of this coroutine and must not run once it is left.
    for (const auto& connection : connections) {
        QObject::disconnect(connection);
    }
    deadline.stop();
    inFlight_.remove(raw);
    // Fetches bytes that arrived together with the end. This call can still set tooLarge or
    // sinkFailed, so both are examined after it.
    if (!tooLarge && !sinkFailed && !refusedHop && raw->isOpen()) {
        drain();
    }
    if (options_.reportNetworkUsage) {
        // The body counts once the server answered it.
        const bool answered = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // 300 bytes received and a 50-byte request body report 350. This happens before the
        // outcome is judged, so failed requests count as well.
        const qint64 bytes = received + (answered ? request.body.size() : 0);
        if (bytes > 0) {
            options_.reportNetworkUsage(request.usageCategory.value_or(options_.usageCategory), bytes, url.path());
        }
    }

    ExternalResponse response;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 0;
    for (const auto& pair : raw->rawHeaderPairs()) {
        response.headers.append(pair);
    }
    response.url = raw->url();
    if (!tooLarge) {
        response.body = std::move(body);
    }

    // The aborts made above look like a plain cancellation to Qt, so the recorded causes are
    // examined before raw->error().
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (refusedHop) {
        throw fail(ExternalHttpException::Kind::redirectRefused,
                   QStringLiteral("Redirect to %1 refused.").arg(*refusedHop));
    }
    if (sinkFailed) {
        throw fail(ExternalHttpException::Kind::unknown, QStringLiteral("Could not store the response body."));
    }
    if (tooLarge) {
        throw fail(ExternalHttpException::Kind::bodyTooLarge,
                   QStringLiteral("Response body exceeds %1 bytes.").arg(limit));
    }
    if (const auto expired = deadline.expired()) {
        throw fail(*expired == ReplyPhaseDeadline::Phase::connect ? ExternalHttpException::Kind::connectTimeout
                                                                  : ExternalHttpException::Kind::sendTimeout,
                   *expired == ReplyPhaseDeadline::Phase::connect ? QStringLiteral("Connecting timed out.")
                                                                  : QStringLiteral("Sending the request timed out."));
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QString errorText = raw->errorString();
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        const QString reason = request.cancelToken->reason();
        throw fail(ExternalHttpException::Kind::cancel, reason.isEmpty() ? QStringLiteral("Request cancelled.") : reason);
    }
    // Codes below 200 are connection and proxy errors. They outrank the status, so a 200 answer
    // cut off midway (RemoteHostClosedError, 2) is a connectionError, while a 404
    // (ContentNotFoundError, 203) is judged by its status.
    const bool networkLevel = error != QNetworkReply::NoError && static_cast<int>(error) < 200;
    if (response.statusCode != 0 && !networkLevel) {
        // Without acceptStatus, 200 to 299 pass; a 304 or a redirect that was not followed is a
        // badResponse.
        const bool accepted = request.acceptStatus ? request.acceptStatus(response.statusCode)
                                                   : response.statusCode >= 200 && response.statusCode < 300;
        if (accepted) {
            co_return response;
        }
        // The response travels with the exception, so callers can still read its headers and body.
        throw fail(ExternalHttpException::Kind::badResponse,
                   QStringLiteral("HTTP status %1").arg(response.statusCode), std::move(response));
    }
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        if (closed_) {
            throw fail(ExternalHttpException::Kind::cancel, errorText);
        }
        // Cancel tokens, phase deadlines and the aborts above are ruled out by now, and closed_ is
        // handled just before. What remains is treated as the transfer time-out.
        throw fail(ExternalHttpException::Kind::receiveTimeout, errorText);
    case QNetworkReply::TimeoutError:
        throw fail(ExternalHttpException::Kind::connectTimeout, errorText);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        throw fail(ExternalHttpException::Kind::connectionError, errorText);
    default:
        throw fail(ExternalHttpException::Kind::unknown, errorText);
    }
}

} // namespace tarlo
