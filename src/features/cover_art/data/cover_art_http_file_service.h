#pragma once

#include "common/error_description.h"
#include "common/network_usage_category.h"
#include "features/cover_art/data/cover_art_load_coordinator.h"
#include "features/integrations/data/integration_call_recorder.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarlo {

inline constexpr qint64 kArtworkByteLimit = 20971520; // 20 MiB
inline constexpr qint64 kErrorDocumentReadLimit = 65536;
inline constexpr int kMaxArtworkRedirects = 5;
inline constexpr int kArtworkConnectionsPerHost = 4;
inline constexpr char kArtworkFeatureHeader[] = "x-tarlo-artwork-feature";

// What the cover-art fetch of one cache asks of the graph: which addresses
// it may load, how a request becomes the server's authenticated address,
// where usage, outside calls and missing covers are reported, and its time
// limits.
struct CoverArtHttpPolicy {
    std::function<bool(const QUrl&)> allowAddress;
    std::function<QUrl(const QUrl&)> rewriteRequest;
    std::function<bool(const QUrl&)> isServerAddress;
    // The verdict on a URL asked for on behalf of a named feature. Empty, or
    // without a verdict, the address check alone decides.
    std::function<std::optional<bool>(const QUrl&, const QString& featureKey)> allowFeatureUri;
    std::function<void(qint64 bytes, NetworkUsageCategory category, std::optional<QString> operation)> reportUsage;
    // Empty for a cache that does not recover missing covers.
    std::function<void(const QString& coverArtId)> onMissingCover;
    // Where calls to outside hosts are recorded; empty for none.
    std::function<IntegrationCallRecorder*()> callRecorder;
    // The clock of validity times; the system clock when empty.
    std::function<QDateTime()> now;
    std::chrono::milliseconds connectionTimeout{15000};
    std::chrono::milliseconds responseTimeout{20000};
    std::chrono::milliseconds bodyReadTimeout{20000};
};

namespace CoverArtFailureCategories {
Q_NAMESPACE
enum class CoverArtFailureCategory { authRejection, missingCoverReference, transport };
Q_ENUM_NS(CoverArtFailureCategory)
} // namespace CoverArtFailureCategories
using CoverArtFailureCategories::CoverArtFailureCategory;

class CoverArtBlockedException : public std::runtime_error, public NamedError {
public:
    explicit CoverArtBlockedException(const QString& host);
    const QString& host() const { return host_; }
    const char* typeName() const override { return "CoverArtBlockedException"; }

private:
    QString host_;
};

class CoverArtInvalidResponseException : public std::runtime_error, public NamedError {
public:
    explicit CoverArtInvalidResponseException(const QString& reason);
    // The reason of a 200 answer without a single byte.
    static QString emptyBodyReason() { return QStringLiteral("empty body"); }
    const QString& reason() const { return reason_; }
    const char* typeName() const override { return "CoverArtInvalidResponseException"; }

private:
    QString reason_;
};

class CoverArtFetchException : public std::runtime_error, public NamedError {
public:
    CoverArtFetchException(CoverArtFailureCategory category, int statusCode);
    CoverArtFailureCategory category() const { return category_; }
    int statusCode() const { return statusCode_; }
    const char* typeName() const override { return "CoverArtFetchException"; }

private:
    CoverArtFailureCategory category_;
    int statusCode_;
};

// A refused redirect or a malformed answer head.
class CoverArtHttpException : public std::runtime_error, public NamedError {
public:
    explicit CoverArtHttpException(const QString& message);
    const char* typeName() const override { return "CoverArtHttpException"; }
};

// Records calls to outside artwork hosts; the server's own covers and
// anything but http(s) with a host are not recorded.
class ArtworkCallRecorder {
public:
    ArtworkCallRecorder(std::function<bool(const QUrl&)> isServerUri,
                        std::function<IntegrationCallRecorder*()> callRecorder);
    void recordCall(const QUrl& url, IntegrationCallOutcome outcome,
                    std::chrono::microseconds duration = std::chrono::microseconds(0),
                    std::optional<int> statusCode = std::nullopt) const;
    bool recordIfBlocked(const QUrl& url, bool allowed) const;

private:
    std::function<bool(const QUrl&)> isServerUri_;
    std::function<IntegrationCallRecorder*()> callRecorder_;
};

class CoverArtHttpFileService;
struct ArtworkHostConnections;

// What a fetch gives the cache: the final answer with its lease. Statuses
// other than 200 and 202 give the lease back at once.
class CoverArtHttpFileServiceResponse {
public:
    ~CoverArtHttpFileServiceResponse();
    CoverArtHttpFileServiceResponse(const CoverArtHttpFileServiceResponse&) = delete;
    CoverArtHttpFileServiceResponse& operator=(const CoverArtHttpFileServiceResponse&) = delete;

    int status() const { return status_; }
    std::optional<qint64> declaredLength() const { return declaredLength_; }
    QDateTime validUntil() const;
    std::optional<QString> entityTag() const;
    // "." and the content subtype; empty without a content type or when the
    // subtype is no plain token (it must never become a path).
    QString fileExtension() const;
    std::optional<QString> coverArtId() const { return coverArtId_; }
    const QString& logUrl() const { return logUrl_; }

    // The image bytes of a 200 or 202 answer, read whole within the byte
    // limit. Fails for an empty body, an error document or bytes that do
    // not start like an image. Ends the lease either way.
    QCoro::Task<QByteArray> readImage();
    // Gives the lease back and reads the rest of the body in the
    // background without keeping it; returns at once and never fails. The
    // call is recorded when the body has ended. The service starts it
    // itself for every answer other than 200 and 202.
    void discard();
    void releaseLease();
    bool isLeaseReleased() const { return lease_.isReleased(); }

private:
    friend class CoverArtHttpFileService;
    CoverArtHttpFileServiceResponse() = default;
    void finish(bool success);
    // Records the final hop: ok only with success and a status below 400.
    static void recordFinalCall(const QPointer<CoverArtHttpFileService>& service, const QUrl& url, int status,
                                std::chrono::steady_clock::time_point started, bool success);

    std::shared_ptr<QNetworkAccessManager> client_;
    // Shared with a background drain, which may outlive the response.
    std::shared_ptr<QNetworkReply> reply_;
    QPointer<CoverArtHttpFileService> service_;
    CoverArtLoadLease lease_;
    int status_ = 0;
    std::optional<qint64> declaredLength_;
    std::optional<QString> coverArtId_;
    QString logUrl_;
    QUrl finalUrl_;
    std::chrono::milliseconds bodyReadTimeout_{20000};
    std::function<QDateTime()> now_;
    std::function<void(const QString&)> onMissingCover_;
    std::chrono::steady_clock::time_point started_;
    bool finished_ = false;
};

// Fetches artwork: checks the policy on every hop, waits for a load slot,
// signs each attempt afresh, follows at most five redirects itself, bounds
// the body and classifies failures.
class CoverArtHttpFileService : public QObject {
    Q_OBJECT
public:
    explicit CoverArtHttpFileService(CoverArtHttpPolicy policy,
                                     std::shared_ptr<CoverArtLoadCoordinator> loadCoordinator = {},
                                     QObject* parent = nullptr);
    ~CoverArtHttpFileService() override;

    CoverArtLoadCoordinator& loadCoordinator() { return *coordinator_; }
    const CoverArtHttpPolicy& policy() const { return policy_; }

    QCoro::Task<std::unique_ptr<CoverArtHttpFileServiceResponse>> fetch(QString url,
                                                                        QList<QPair<QByteArray, QByteArray>> headers);
    // Later permission checks fail; with force, open requests are aborted.
    void close(bool force = false);
    bool isDisposed() const { return disposed_; }

    // Closes the current client at once, ending every request still open on
    // it, and starts a new one, so a half-read connection is never reused.
    void resetClientAfterAbortedResponse();
    // For tests: how often the client was replaced.
    int clientResets() const { return clientResets_; }
    // For tests: requests waiting for one of a host's connections.
    int requestsWaitingForAConnection() const;

private:
    friend class CoverArtHttpFileServiceResponse;
    bool allowed(const QUrl& url, const std::optional<QString>& featureKey);
    std::shared_ptr<QNetworkAccessManager> client();
    void track(QNetworkReply* reply);
    const ArtworkCallRecorder& recorder();

    CoverArtHttpPolicy policy_;
    std::shared_ptr<CoverArtLoadCoordinator> coordinator_;
    std::shared_ptr<QNetworkAccessManager> client_;
    std::optional<ArtworkCallRecorder> recorder_;
    QList<QPointer<QNetworkReply>> open_;
    std::shared_ptr<ArtworkHostConnections> connections_;
    bool disposed_ = false;
    int clientResets_ = 0;
};

// The URL as a log line writes it: no user-info, query or fragment.
QString artworkLogUrl(const QUrl& url);

} // namespace tarlo
