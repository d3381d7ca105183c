#include "api/subsonic_http_client.h"

#include "api/network_reply_support.h"
#include "api/subsonic_endpoints.h"
#include "common/credential_redaction.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <array>
#include <coroutine>
#include <memory>
#include <utility>

namespace tarlo {

namespace {

// Qt 6.4 sends a request again by itself, on a new connection, whenever the
// server closes before any answer: "Connection: close", a custom verb or a
// POST do not stop it. What does is an upload body that cannot be rewound:
// Qt then fails with ContentReSendError instead. So a write is a "GET" with
// an empty body of that kind, over a connection of its own (never a reused
// one that the server may be closing), and a lost answer reaches the caller.
bool sendsOnce(const SubsonicRequest& request)
{
    const SubsonicEndpointInfo* endpoint = subsonicEndpointBySegment(request.url.path().section(QLatin1Char('/'), -1));
    return request.method.toUpper() == QLatin1String("GET") && endpoint && !endpoint->retry;
}

// The empty body of a write; it refuses to be read a second time.
class SendOnceBody : public QIODevice {
public:
    SendOnceBody() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// What a failure record keeps of its request: nothing that could sign in.
SubsonicRequest withoutCredentials(const SubsonicRequest& request)
{
    SubsonicRequest scrubbed = request;
    scrubbed.url = request.url.adjusted(QUrl::RemoveUserInfo);
    for (auto& [key, value] : scrubbed.query) {
        if (isCredentialQueryKey(key)) {
            value = QStringLiteral("REDACTED");
        }
    }
    return scrubbed;
}

// Whether `network` would reach `url` through a proxy: then a connection of
// our own to the host says nothing of the write's.
bool goesThroughProxy(QNetworkAccessManager& network, const QUrl& url)
{
    QNetworkProxy proxy = network.proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        const QNetworkProxyQuery query(url);
        const QList<QNetworkProxy> proxies = network.proxyFactory() ? network.proxyFactory()->queryProxy(query)
                                                                    : QNetworkProxyFactory::proxyForQuery(query);
        proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    }
    return proxy.type() != QNetworkProxy::NoProxy;
}

template <typename T>
struct DeleteLaterObject {
    void operator()(T* object) const
    {
        QObject::disconnect(object, nullptr, nullptr, nullptr);
        object->deleteLater();
    }
};

} // namespace

// A plain TCP connection to a write's host, made within the connect limit
// and dropped again. Qt tells nothing between a plain write's start and its
// answer, so this is what keeps a host that never takes the connection from
// passing for one that took the write and never answered. The awaiting
// write resumes inside the socket's or the timer's signal, so both are
// deleted later, never under it.
class PlainConnectCheck {
public:
    enum class Result { pending, connected, timedOut, failed, aborted };

    PlainConnectCheck(const QUrl& url, std::chrono::milliseconds limit)
        : socket_(new QTcpSocket)
        , timer_(new QTimer)
    {
        timer_->setSingleShot(true);
        QObject::connect(socket_.get(), &QAbstractSocket::connected, socket_.get(),
                         [this] { settle(Result::connected); });
        QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, socket_.get(),
                         [this] { settle(Result::failed); });
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { settle(Result::timedOut); });
        timer_->start(limit);
        socket_->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    }
    ~PlainConnectCheck() { socket_->abort(); }
    PlainConnectCheck(const PlainConnectCheck&) = delete;
    PlainConnectCheck& operator=(const PlainConnectCheck&) = delete;

    void abort() { settle(Result::aborted); }
    QString errorText() const { return socket_->errorString(); }
    QAbstractSocket::SocketError error() const { return socket_->error(); }

    // Awaited as `co_await check.settled()`; a constructor for the same g++
    // 12 reason as ReplyFinished.
    struct Settled {
        explicit Settled(PlainConnectCheck* c)
            : check(c)
        {
        }
        PlainConnectCheck* check;
        bool await_ready() const noexcept { return check->result_ != Result::pending; }
        void await_suspend(std::coroutine_handle<> handle) { check->handle_ = handle; }
        Result await_resume() const noexcept { return check->result_; }
    };
    Settled settled() { return Settled(this); }

private:
    void settle(Result result)
    {
        if (result_ != Result::pending) {
            return;
        }
        result_ = result;
        timer_->stop();
        if (handle_) {
            std::exchange(handle_, {}).resume();
        }
    }

    std::unique_ptr<QTcpSocket, DeleteLaterObject<QTcpSocket>> socket_;
    std::unique_ptr<QTimer, DeleteLaterObject<QTimer>> timer_;
    Result result_ = Result::pending;
    std::coroutine_handle<> handle_;
};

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
         {QUrl::ComponentFormattingOptions(QUrl::FullyEncoded), QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded)}) {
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
    // The aborted replies are its children: they end before it goes.
    if (writeNetwork_) {
        writeNetwork_.release()->deleteLater();
    }
}

void SubsonicHttpClient::addInterceptor(std::unique_ptr<SubsonicInterceptor> interceptor)
{
    interceptors_.push_back(std::move(interceptor));
}

QNetworkAccessManager* SubsonicHttpClient::writeNetwork()
{
    if (!writeNetwork_) {
        writeNetwork_ = std::make_unique<QNetworkAccessManager>();
        writeNetwork_->setProxy(network_->proxy());
        writeNetwork_->setRedirectPolicy(network_->redirectPolicy());
        writeNetwork_->setStrictTransportSecurityEnabled(network_->isStrictTransportSecurityEnabled());
    }
    return writeNetwork_.get();
}

void SubsonicHttpClient::close(bool force)
{
    closed_ = true;
    if (force) {
        const auto replies = inFlight_;
        for (QNetworkReply* reply : replies) {
            reply->abort();
        }
        const auto checks = checking_;
        for (PlainConnectCheck* check : checks) {
            check->abort();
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
    // An interceptor may wait (the retry back-off); the client can be gone
    // when it resumes, and then nothing of it is touched again.
    const QPointer<SubsonicHttpClient> self(this);
    for (std::size_t i = 0; i < interceptors_.size(); ++i) {
        auto resolved = co_await interceptors_[i]->onError(*failure);
        if (resolved) {
            co_return std::move(*resolved);
        }
        if (!self) {
            break;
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
        failure.request = withoutCredentials(request);
        return failure;
    };
    if (closed_ || !network_) {
        throw SubsonicTransportError(
            fail(TransportFailureKind::connectionError, TransportCause::none, QStringLiteral("Client is closed.")));
    }
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        const QString reason = request.cancelToken->reason();
        throw SubsonicTransportError(fail(TransportFailureKind::cancel, TransportCause::none,
                                          reason.isEmpty() ? QStringLiteral("Request cancelled.") : reason));
    }

    QNetworkRequest netRequest(url);
    netRequest.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    netRequest.setRawHeader("User-Agent", userAgent_);
    netRequest.setRawHeader("Accept", "application/json");
    // Qt's one limit is for inactivity: it is the receive limit.
    netRequest.setTransferTimeout(static_cast<int>(timeouts_.receive.count()));

    const bool once = sendsOnce(request);
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (once && !tls && !goesThroughProxy(*writeNetwork(), url)) {
        // The write's own connection is given no connect limit (a slow answer
        // would pass for a slow connect), so the host is first shown to take
        // a connection at all; if it does not, nothing was sent.
        PlainConnectCheck check(url, timeouts_.connect);
        checking_.insert(&check);
        // A cancel from another thread arrives queued, maybe after the check.
        const auto alive = std::make_shared<bool>(true);
        if (request.cancelToken) {
            request.cancelToken->onCancelled(this, [&check, watched = std::weak_ptr<bool>(alive)] {
                if (watched.lock()) {
                    check.abort();
                }
            });
        }
        const PlainConnectCheck::Result result = co_await check.settled();
        checking_.remove(&check);
        switch (result) {
        case PlainConnectCheck::Result::connected:
        case PlainConnectCheck::Result::pending:
            break;
        case PlainConnectCheck::Result::timedOut:
            throw SubsonicTransportError(fail(TransportFailureKind::connectTimeout, TransportCause::none,
                                              QStringLiteral("Connecting to the server timed out.")));
        case PlainConnectCheck::Result::aborted:
            if (request.cancelToken && request.cancelToken->isCancelled() && !closed_) {
                const QString reason = request.cancelToken->reason();
                throw SubsonicTransportError(fail(TransportFailureKind::cancel, TransportCause::none,
                                                  reason.isEmpty() ? QStringLiteral("Request cancelled.") : reason));
            }
            throw SubsonicTransportError(
                fail(TransportFailureKind::cancel, TransportCause::none, QStringLiteral("Client is closed.")));
        case PlainConnectCheck::Result::failed:
            throw SubsonicTransportError(fail(check.error() == QAbstractSocket::SocketTimeoutError
                                                  ? TransportFailureKind::connectTimeout
                                                  : TransportFailureKind::connectionError,
                                              TransportCause::socket, check.errorText()));
        }
    }
    ReplyPtr reply;
    if (once) {
        netRequest.setRawHeader("Connection", "close");
        netRequest.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        netRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // HTTP/2 resends on its own terms; a write stays on HTTP/1.1.
        netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        auto* body = new SendOnceBody;
        reply.reset(writeNetwork()->sendCustomRequest(netRequest, "GET", body));
        body->setParent(reply.get());
    } else {
        reply.reset(network_->get(netRequest));
    }
    QNetworkReply* raw = reply.get();
    inFlight_.insert(raw);
    bool sent = false;
    const auto sentConnection = QObject::connect(raw, &QNetworkReply::requestSent, raw, [&sent] { sent = true; });

    // Connect and send are bounded here: a peer that accepts the TCP
    // connection and never finishes the TLS handshake would otherwise hold
    // the request for the whole inactivity limit.
    ReplyPhaseDeadline deadline(raw, timeouts_.connect, timeouts_.send,
                                once ? ReplyPhaseDeadline::RequestSentSignal::absent
                                     : ReplyPhaseDeadline::RequestSentSignal::reported);

    if (request.cancelToken) {
        request.cancelToken->guard(raw);
    }
    std::exception_ptr thrown;
    auto progress = request.onProgress;
    // Progress is read from readyRead (bytes waiting in the reply, the
    // announced length): aborting from inside downloadProgress leaves a Qt
    // 6.4 reply unfinished.
    const auto report = [raw, &thrown, progress]() {
        if (thrown || !progress || raw->isFinished()) {
            return;
        }
        bool ok = false;
        const qint64 total = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        try {
            progress(raw->bytesAvailable(), ok ? total : -1);
        } catch (...) {
            thrown = std::current_exception();
            raw->abort();
        }
    };
    const auto connection = QObject::connect(raw, &QNetworkReply::readyRead, raw, report);
    const auto headConnection = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, report);
    if (!raw->isFinished()) {
        co_await ReplyFinished(raw);
    }
    QObject::disconnect(connection);
    QObject::disconnect(headConnection);
    QObject::disconnect(sentConnection);
    deadline.stop();
    inFlight_.remove(raw);

    SubsonicHttpResponse response;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : 0;
    response.reasonPhrase = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& pair : raw->rawHeaderPairs()) {
        response.headers.append(pair);
    }
    if (!thrown && raw->isOpen()) {
        response.body = raw->readAll();
    }

    if (thrown) {
        auto failure = fail(TransportFailureKind::unknown, TransportCause::thrown, QStringLiteral("Transfer aborted."));
        failure.thrown = thrown;
        throw SubsonicTransportError(std::move(failure));
    }
    if (const auto expired = deadline.expired()) {
        const TransportFailureKind phaseKind = *expired == ReplyPhaseDeadline::Phase::connect
                                                   ? TransportFailureKind::connectTimeout
                                                   : TransportFailureKind::sendTimeout;
        throw SubsonicTransportError(fail(phaseKind, TransportCause::none,
                                          phaseKind == TransportFailureKind::connectTimeout
                                              ? QStringLiteral("Connecting to the server timed out.")
                                              : QStringLiteral("Sending the request timed out.")));
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QString errorText = raw->errorString();
    if (request.cancelToken && request.cancelToken->isCancelled()) {
        // The canceller's reason, when it gave one, says more than Qt's text.
        const QString reason = request.cancelToken->reason();
        throw SubsonicTransportError(
            fail(TransportFailureKind::cancel, TransportCause::none, reason.isEmpty() ? errorText : reason));
    }
    if (response.statusCode >= 200 && response.statusCode < 300 && error == QNetworkReply::NoError) {
        co_return response;
    }
    // Network-level failures (Qt's codes below 200) win over a status line
    // that may have arrived before the connection broke.
    const bool networkLevel = error != QNetworkReply::NoError && static_cast<int>(error) < 200;
    // A write that may have reached the server and got no whole answer: sent
    // once, outcome open. `requestSent` alone is no guide, Qt often reports
    // the close before it.
    if (once && !closed_ && (networkLevel || response.statusCode == 0 || error == QNetworkReply::ContentReSendError) &&
        writeMayHaveReachedServer(error, sent)) {
        throw SubsonicTransportError(fail(TransportFailureKind::answerLost, TransportCause::none,
                                          QStringLiteral("The server did not answer the change.")));
    }
    if (response.statusCode != 0 && !networkLevel) {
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
        // Not a connection error: the server answered and its certificate
        // was refused, which Qt's own text says (no retry, no "timed out").
        throw SubsonicTransportError(fail(TransportFailureKind::unknown, TransportCause::tlsHandshake, errorText));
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
