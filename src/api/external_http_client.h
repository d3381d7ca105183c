#pragma once

#include "api/subsonic_auth.h"
#include "common/cancellation_token.h"
#include "common/error_description.h"
#include "common/network_usage_category.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

namespace tarlo {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The network usage meter, as the Subsonic client reports to it.
using NetworkUsageReporter = std::function<void(NetworkUsageCategory category, qint64 bytes, const QString& operation)>;

// Per-request extras that the integration guard reads and writes.
inline const QString kUserInitiatedExtra = QStringLiteral("tarlo.userInitiated");
inline const QString kCallStartedAtExtra = QStringLiteral("tarlo.callStartedAt");

inline constexpr qint64 kExternalBodyLimit = 8 * 1024 * 1024;

// What one outside-service client sets for all its requests.
struct ExternalHttpOptions {
    QUrl baseUrl;
    QByteArray userAgent; // AppConstants::userAgent() when empty
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds sendTimeout{10000};
    std::chrono::milliseconds receiveTimeout{15000};
    qint64 maxBodyBytes = kExternalBodyLimit;
    HttpHeaders headers;
    // Each transfer's bytes (the body sent and everything received, redirect
    // hops and failed answers included) go to the meter under the request's
    // category, else this one; the operation is the address's path.
    NetworkUsageReporter reportNetworkUsage;
    NetworkUsageCategory usageCategory = NetworkUsageCategory::otherApi;
};

struct ExternalRequest {
    QByteArray method = "GET";
    // Appended to the base address's path; ignored when `url` is set.
    QString path;
    QueryParams query;
    // The full address. The client fills it from base, path and query when
    // empty; a caller that follows a redirect by itself sets it.
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    QVariantMap extras;
    std::optional<CancellationToken> cancelToken;
    // Off: a 3xx answer comes back to the caller (as success only when
    // `acceptStatus` takes it).
    bool followRedirects = true;
    int maxRedirects = 5;
    // Statuses that count as success; 200-299 when unset.
    std::function<bool(int)> acceptStatus;
    // This request's own body cap; the client's when unset.
    std::optional<qint64> maxBodyBytes;
    std::optional<NetworkUsageCategory> usageCategory;
    // This request's own time-outs; the client's when unset.
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // When set, the body goes here chunk by chunk instead of into the
    // response (the cap still applies); false from it aborts the transfer.
    std::function<bool(const QByteArray& chunk)> bodySink;
    // Bytes received so far and the announced total (0: unknown).
    std::function<void(qint64 received, qint64 total)> progress;

    bool isUserInitiated() const { return extras.value(kUserInitiatedExtra).toBool(); }
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct ExternalResponse {
    int statusCode = 0;
    QByteArray body;
    HttpHeaders headers;
    QUrl url; // after the redirects Qt followed

    std::optional<QByteArray> header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

// A failed outside request. Its message and URL are already free of the
// query (which may carry an API key) and of user-info.
class ExternalHttpException : public std::exception, public NamedError {
public:
    enum class Kind { connectTimeout, sendTimeout, receiveTimeout, connectionError, cancel, badResponse,
                      bodyTooLarge, redirectRefused, unknown };

    ExternalHttpException(Kind kind, QString message, QByteArray method, const QUrl& url,
                          std::optional<ExternalResponse> response = std::nullopt,
                          std::exception_ptr inner = nullptr);

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    const QByteArray& method() const { return method_; }
    const QUrl& url() const { return url_; }
    const std::optional<ExternalResponse>& response() const { return response_; }
    std::optional<int> statusCode() const;
    // What an interceptor or the transport put underneath.
    std::exception_ptr inner() const { return inner_; }
    // Thrown by an interceptor's onRequest: nothing was sent.
    bool refusedBeforeSending() const { return refused_; }
    void markRefusedBeforeSending() { refused_ = true; }
    const char* what() const noexcept override { return text_.constData(); }
    const char* typeName() const override { return "ExternalHttpException"; }

private:
    Kind kind_;
    QString message_;
    QByteArray method_;
    QUrl url_;
    std::optional<ExternalResponse> response_;
    std::exception_ptr inner_;
    bool refused_ = false;
    QByteArray text_;
};

// The inner error when it is of type E.
template <typename E>
std::optional<E> innerErrorAs(const ExternalHttpException& error)
{
    if (!error.inner()) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error.inner());
    } catch (const E& inner) {
        return inner;
    } catch (...) {
    }
    return std::nullopt;
}

class ExternalHttpInterceptor {
public:
    virtual ~ExternalHttpInterceptor() = default;
    // Throwing ExternalHttpException fails the request at once: nothing is
    // sent and no onError runs.
    virtual void onRequest(ExternalRequest& request) { (void)request; }
    virtual void onResponse(const ExternalRequest& request, const ExternalResponse& response)
    {
        (void)request;
        (void)response;
    }
    virtual void onError(const ExternalRequest& request, const ExternalHttpException& error)
    {
        (void)request;
        (void)error;
    }
    // A hop Qt is about to follow. The client has already refused anything
    // but http(s) with a host and any https to http step. False refuses the
    // hop; throwing ExternalHttpException fails the request with that error.
    virtual bool onRedirect(const ExternalRequest& request, int statusCode, const QUrl& to)
    {
        (void)request;
        (void)statusCode;
        (void)to;
        return true;
    }
};

// One HTTP client of one outside service: Qt Network underneath, the
// interceptor chain on top, bodies capped, redirects checked hop by hop.
// Clients get it from the external HTTP-client factory, which puts the
// integration guard first in the chain.
class ExternalHttpClient : public QObject {
public:
    ExternalHttpClient(QNetworkAccessManager* network, ExternalHttpOptions options);
    ~ExternalHttpClient() override;
    ExternalHttpClient(const ExternalHttpClient&) = delete;
    ExternalHttpClient& operator=(const ExternalHttpClient&) = delete;

    const ExternalHttpOptions& options() const { return options_; }
    void addInterceptor(std::unique_ptr<ExternalHttpInterceptor> interceptor);

    // The address of a path below the base, with the query fully encoded.
    QUrl resolve(const QString& path, const QueryParams& query = {}) const;

    // Throws ExternalHttpException.
    QCoro::Task<ExternalResponse> send(ExternalRequest request);

    // Aborts every request in flight and refuses new ones.
    void close();

    // A process-wide check of every address before it is sent and of every
    // redirect hop; tests install one that fails anything off 127.0.0.1.
    using AddressCheck = std::function<void(const QUrl&)>;
    static void setAddressCheckForTests(AddressCheck check);

private:
    QCoro::Task<ExternalResponse> transport(ExternalRequest& request);

    QPointer<QNetworkAccessManager> network_;
    ExternalHttpOptions options_;
    std::vector<std::unique_ptr<ExternalHttpInterceptor>> interceptors_;
    QSet<QNetworkReply*> inFlight_;
    bool closed_ = false;
};

} // namespace tarlo
