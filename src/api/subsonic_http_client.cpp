#include "api/subsonic_http_client.h"

#include "common/credential_redaction.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

namespace tarlo {

namespace {

struct DeleteLater {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->deleteLater();
        }
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

} // namespace

std::optional<QByteArray> SubsonicHttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<SubsonicHttpResponse>> SubsonicInterceptor::onError(SubsonicTransportFailure& failure)
{
    (void)failure;
    co_return std::nullopt;
}

QString scrubUrlText(const QString& text, const QUrl& url)
{
    QString out = text;
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    for (const QUrl::ComponentFormattingOptions format :
         {QUrl::ComponentFormattingOptions(QUrl::FullyEncoded), QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)}) {
        const QString full = url.toString(format);
        if (!full.isEmpty()) {
            out.replace(full, bare.toString());
        }
    }
    // Anything URL-like that is left keeps only what comes before its query.
    static const QRegularExpression query(QStringLiteral(R"((https?://[^\s?#"']*)\?[^\s"']*)"));
    out.replace(query, QStringLiteral("\\1"));
    return redactCredentials(out);
}

SubsonicHttpClient::SubsonicHttpClient(QNetworkAccessManager* network, QUrl baseUrl, QByteArray userAgent,
                                       SubsonicHttpTimeouts timeouts)
    : network_(network)
    , baseUrl_(std::move(baseUrl))
    , userAgent_(std::move(userAgent))
    , timeouts_(timeouts)
{
}

SubsonicHttpClient::~SubsonicHttpClient()
{
    close(true);
}

void SubsonicHttpClient::addInterceptor(std::unique_ptr<SubsonicInterceptor> interceptor)
{
    interceptors_.push_back(std::move(interceptor));
}

void SubsonicHttpClient::close(bool force)
{
    closed_ = true;
    if (force) {
        const auto replies = inFlight_;
        for (QNetworkReply* reply : replies) {
            reply->abort();
        }
    }
}

QCoro::Task<SubsonicHttpResponse> SubsonicHttpClient::send(SubsonicRequest request)
{
    for (auto& interceptor : interceptors_) {
        interceptor->onRequest(request);
    }
    std::optional<SubsonicTransportFailure> failure;
    try {
        SubsonicHttpResponse response = co_await transport(request);
        for (auto& interceptor : interceptors_) {
            interceptor->onResponse(request, response);
        }
        co_return response;
    } catch (const SubsonicTransportError& error) {
        failure = error.failure();
    }
    for (auto& interceptor : interceptors_) {
        if (auto resolved = co_await interceptor->onError(*failure)) {
            co_return std::move(*resolved);
        }
    }
    throw SubsonicTransportError(std::move(*failure));
}

QCoro::Task<SubsonicHttpResponse> SubsonicHttpClient::transport(SubsonicRequest& request)
{
    const QUrl url = request.fullUrl();
    auto fail = [&request, &url](TransportFailureKind kind, TransportCause cause, const QString& message) {
        SubsonicTransportFailure failure;
        failure.kind = kind;
        failure.cause = cause;
        failure.message = scrubUrlText(message, url);
        failure.causeMessage = failure.message;
        failure.request = request;
        return failure;
    };
    if (closed_ || !network_) {
        throw SubsonicTransportError(
            fail(TransportFailureKind::connectionError, TransportCause::none, QStringLiteral("Client is closed.")));
    }
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        throw SubsonicTransportError(
            fail(TransportFailureKind::cancel, TransportCause::none, QStringLiteral("Request cancelled.")));
    }

    QNetworkRequest netRequest(url);
    netRequest.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    netRequest.setRawHeader("User-Agent", userAgent_);
    netRequest.setRawHeader("Accept", "application/json");
    // Qt has one inactivity limit per transfer; the receive limit is the
    // longest of the three phases, so it bounds connect and send as well.
    netRequest.setTransferTimeout(static_cast<int>(timeouts_.receive.count()));

    ReplyPtr reply(network_->get(netRequest));
    QNetworkReply* raw = reply.get();
    inFlight_.insert(raw);
    if (request.cancelToken) {
        request.cancelToken->guard(raw);
    }
    std::exception_ptr thrown;
    auto progress = request.onProgress;
    const auto connection = QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                                             [raw, &thrown, progress](qint64 received, qint64 total) {
                                                 if (thrown || !progress) {
                                                     return;
                                                 }
                                                 try {
                                                     progress(received, total);
                                                 } catch (...) {
                                                     thrown = std::current_exception();
                                                     raw->abort();
                                                 }
                                             });
    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    QObject::disconnect(connection);
    inFlight_.remove(raw);

    SubsonicHttpResponse response;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 0;
    response.reasonPhrase = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& pair : raw->rawHeaderPairs()) {
        response.headers.append(pair);
    }
    if (!thrown) {
        response.body = raw->readAll();
    }

    if (thrown) {
        auto failure = fail(TransportFailureKind::unknown, TransportCause::thrown, QStringLiteral("Transfer aborted."));
        failure.thrown = thrown;
        throw SubsonicTransportError(std::move(failure));
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QString errorText = raw->errorString();
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        throw SubsonicTransportError(fail(TransportFailureKind::cancel, TransportCause::none, errorText));
    }
    if (response.statusCode >= 200 && response.statusCode < 300 && error == QNetworkReply::NoError) {
        co_return response;
    }
    if (response.statusCode != 0) {
        auto failure = fail(TransportFailureKind::badResponse, TransportCause::none, errorText);
        failure.response = std::move(response);
        throw SubsonicTransportError(std::move(failure));
    }
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        if (closed_) {
            throw SubsonicTransportError(fail(TransportFailureKind::cancel, TransportCause::none, errorText));
        }
        // Not ours to cancel: the transfer went idle for the receive limit.
        throw SubsonicTransportError(fail(TransportFailureKind::receiveTimeout, TransportCause::none, errorText));
    case QNetworkReply::TimeoutError:
        throw SubsonicTransportError(fail(TransportFailureKind::connectTimeout, TransportCause::none, errorText));
    case QNetworkReply::SslHandshakeFailedError:
        throw SubsonicTransportError(
            fail(TransportFailureKind::connectionError, TransportCause::tlsHandshake, errorText));
    case QNetworkReply::RemoteHostClosedError:
        throw SubsonicTransportError(fail(TransportFailureKind::unknown, TransportCause::httpProtocol,
                                          QStringLiteral("Connection closed before full header was received")));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        throw SubsonicTransportError(fail(TransportFailureKind::connectionError, TransportCause::socket, errorText));
    default:
        throw SubsonicTransportError(fail(TransportFailureKind::unknown, TransportCause::none, errorText));
    }
}

} // namespace tarlo
