#pragma once

#include "api/subsonic_auth.h"
#include "common/cancellation_token.h"

#include <QByteArray>
#include <QObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarlo {

// One GET of the Subsonic client as the interceptors see it. The fields
// after `query` are the per-request extras; a retry copies them.
struct SubsonicRequest {
    QString method = QStringLiteral("GET");
    QUrl url; // without query
    QueryParams query;
    std::optional<CancellationToken> cancelToken;

    std::optional<qint64> startMs; // subsonic_request_start_ms
    int retryAttempt = 0;          // subsonic_retry_attempt
    bool disableRetry = false;     // tarloDisableRetry
    std::function<void(qint64)> beforeSyncRetry;                  // tarloBeforeSyncRetry
    std::function<void(qint64 received, qint64 total)> onProgress; // may throw to abort

    QUrl fullUrl() const { return withQuery(url, query); }
};

struct SubsonicHttpResponse {
    int statusCode = 0;
    QString reasonPhrase;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// `answerLost`: a write went out and no complete answer came back, so the
// server may or may not have made the change.
enum class TransportFailureKind { connectTimeout, sendTimeout, receiveTimeout, connectionError, cancel, badResponse,
                                  answerLost, unknown };
// What lies under the failure, as far as the transport can tell.
enum class TransportCause { none, socket, timeout, httpProtocol, tlsHandshake, thrown };

// Built by the transport with the request's credentials already scrubbed:
// no user-info in the URL and every credential query value "REDACTED". A
// retry made from it still signs in: the authentication interceptor writes
// the query's credentials anew, and Qt answers a user-info challenge from
// the credentials it cached for the host.
struct SubsonicTransportFailure {
    TransportFailureKind kind = TransportFailureKind::unknown;
    TransportCause cause = TransportCause::none;
    QString causeMessage;    // already free of the request's query
    std::exception_ptr thrown; // set with TransportCause::thrown
    std::optional<SubsonicHttpResponse> response;
    QString message;         // already free of the request's query
    SubsonicRequest request;
};

// Carries a failure of the HTTP client up to the Subsonic client, which
// maps it onto the Subsonic exception family.
class SubsonicTransportError : public std::exception {
public:
    explicit SubsonicTransportError(SubsonicTransportFailure failure)
        : failure_(std::move(failure))
    {
    }
    const SubsonicTransportFailure& failure() const { return failure_; }
    const char* what() const noexcept override { return "Subsonic transport error"; }

private:
    SubsonicTransportFailure failure_;
};

class SubsonicInterceptor {
public:
    virtual ~SubsonicInterceptor() = default;
    virtual void onRequest(SubsonicRequest& request) { (void)request; }
    virtual void onResponse(const SubsonicRequest& request, const SubsonicHttpResponse& response)
    {
        (void)request;
        (void)response;
    }
    // A response resolves the failed request; nothing passes `failure` (which
    // the hook may replace) on to the next interceptor.
    virtual QCoro::Task<std::optional<SubsonicHttpResponse>> onError(SubsonicTransportFailure& failure);
};

// `connect` bounds the time from the start until the connection is up (the
// TLS handshake done, for https), `send` the time from then until the
// request is written; `receive` is the longest silence while waiting for and
// reading the answer.
struct SubsonicHttpTimeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds send{15000};
    std::chrono::milliseconds receive{30000};
};

class PlainConnectCheck;

// Qt Network underneath, the project's interceptor chain on top. Statuses
// 200-299 succeed; every other status is a failure with its response.
// A QObject only so that work resuming after a wait can tell it is gone.
class SubsonicHttpClient : public QObject {
public:
    SubsonicHttpClient(QNetworkAccessManager* network, QUrl baseUrl, QByteArray userAgent,
                       SubsonicHttpTimeouts timeouts = {});
    ~SubsonicHttpClient();
    SubsonicHttpClient(const SubsonicHttpClient&) = delete;
    SubsonicHttpClient& operator=(const SubsonicHttpClient&) = delete;

    const QUrl& baseUrl() const { return baseUrl_; }
    const SubsonicHttpTimeouts& timeouts() const { return timeouts_; }
    void addInterceptor(std::unique_ptr<SubsonicInterceptor> interceptor);

    // Throws SubsonicTransportError.
    QCoro::Task<SubsonicHttpResponse> send(SubsonicRequest request);

    // Refuses new requests; with `force`, aborts those in flight.
    void close(bool force);
    bool isClosed() const { return closed_; }

private:
    QCoro::Task<SubsonicHttpResponse> transport(SubsonicRequest& request);
    QNetworkAccessManager* writeNetwork();

    QPointer<QNetworkAccessManager> network_;
    // Writes only: its connections are never reused.
    std::unique_ptr<QNetworkAccessManager> writeNetwork_;
    QUrl baseUrl_;
    QByteArray userAgent_;
    SubsonicHttpTimeouts timeouts_;
    std::vector<std::unique_ptr<SubsonicInterceptor>> interceptors_;
    QSet<QNetworkReply*> inFlight_;
    // Connection checks ahead of plain writes; a forced close ends them.
    QSet<PlainConnectCheck*> checking_;
    bool closed_ = false;
};

// Qt's error texts quote the request URL, query and credentials included:
// this gives the text with every URL reduced to scheme, host and path.
QString scrubUrlText(const QString& text, const QUrl& url);

} // namespace tarlo
