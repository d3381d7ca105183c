#pragma once

#include "api/subsonic_auth.h"
#include "api/subsonic_exception.h"
#include "common/completer.h"
#include "common/ordered_json.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class SyncRequestScope;

inline constexpr char kSyncLimitMessage[] = "Sync paused at its execution limit.";

// One request (or retry) of a library-sync run.
class SyncTransportAttempt {
public:
    SyncTransportAttempt(SyncRequestScope& scope, QString endpoint, int ordinal, int requestOrdinal, int retry,
                         QDateTime startedAt);

    const QString& endpoint() const { return endpoint_; }
    int ordinal() const { return ordinal_; }
    int requestOrdinal() const { return requestOrdinal_; }
    int retry() const { return retry_; }
    const QDateTime& startedAt() const { return startedAt_; }
    const QString& outcome() const { return outcome_; }
    qint64 bytes() const { return bytes_; }

    // `received` is cumulative for this attempt; smaller counts change
    // nothing. May raise the "byteBudget" limit.
    void addBytes(qint64 received);
    void finish(bool accepted);
    OrderedJson toJson() const;

private:
    SyncRequestScope* scope_;
    QString endpoint_;
    int ordinal_;
    int requestOrdinal_;
    int retry_;
    QDateTime startedAt_;
    QElapsedTimer stopwatch_;
    qint64 elapsedMicros_ = -1; // fixed once finished
    QString outcome_ = QStringLiteral("running");
    qint64 bytes_ = 0;
};

struct SyncRequestScopeOptions {
    QSet<QString> allowedEndpoints;
    int requestBudget = 0;
    int pageBudget = 0;   // 0 or less: unlimited
    int entityBudget = 0; // 0 or less: unlimited
    int maxConcurrentRequests = 1;
    qint64 maxResponseBytes = 16 * 1024 * 1024;
    qint64 byteBudget = 0;
    std::chrono::milliseconds timeBudget{0};
    std::function<bool()> isNetworkAllowed;
    std::function<void()> onLimitReached;
    std::function<QDateTime()> now; // defaults to the current UTC time
};

// The budgets and counters of one library-sync run. Handed explicitly to
// every request of the run (never found through a global), so unrelated
// work on the same event loop stays unrestricted.
class SyncRequestScope {
public:
    explicit SyncRequestScope(SyncRequestScopeOptions options);
    SyncRequestScope(const SyncRequestScope&) = delete;
    SyncRequestScope& operator=(const SyncRequestScope&) = delete;

    static QString endpointNameOf(const QString& path, const QueryParams& query);

    void checkLimits(const std::optional<QString>& endpoint = std::nullopt);
    std::shared_ptr<SyncTransportAttempt> beginAttempt(const QString& endpoint,
                                                       const std::shared_ptr<SyncTransportAttempt>& retryOf = {});
    [[noreturn]] void raiseLimit(const QString& limitKind);
    // What the deadline timer of the run calls: records "timeBudget" and
    // stops the run, never throws.
    void onDeadline();

    int remainingEntityBudget() const;
    // Attempts the request budget still allows.
    int remainingRequests() const { return std::max(0, options_.requestBudget - requests_); }
    int entityBatchSize();
    OrderedJson toJson() const;

    // Runs of the sync engine's run operation, counted per endpoint.
    void countRun(const QString& endpoint) { endpointRuns_[endpoint] += 1; }

    // Admission of the engine's budgeted requests. enterAdmission waits,
    // first come first served, until fewer than maxConcurrentRequests are
    // in flight and takes a place; admit checks the limits for the label
    // and counts the request under it (a refused request gives its place
    // back); leaveAdmission gives the place back and wakes the next waiter.
    QCoro::Task<void> enterAdmission();
    void admit(const QString& label);
    void leaveAdmission();
    int admittedInFlight() const { return inFlight_; }
    int admittedRequests(const QString& label) const { return endpointRuns_.value(label, 0); }

    const std::optional<SubsonicSyncLimitException>& limitError() const { return limitError_; }
    bool observed() const { return observed_; }
    int requests() const { return requests_; }
    int retries() const { return retries_; }
    qint64 bytes() const { return bytes_; }
    int envelopeAccepted() const { return envelopeAccepted_; }
    int failed() const { return failed_; }
    qint64 maxResponseBytes() const { return options_.maxResponseBytes; }
    const QDateTime& deadline() const { return deadline_; }
    const QMap<QString, int>& endpointRequests() const { return endpointRequests_; }
    const QMap<QString, qint64>& endpointBytes() const { return endpointBytes_; }
    const std::deque<std::shared_ptr<SyncTransportAttempt>>& attempts() const { return attempts_; }

    static constexpr int kMaxKeptAttempts = 128;

private:
    friend class SyncTransportAttempt;
    QDateTime now() const;

    SyncRequestScopeOptions options_;
    QDateTime deadline_;
    QMap<QString, int> endpointRequests_;
    QMap<QString, int> endpointRuns_;
    bool observed_ = false;
    int requests_ = 0;
    qint64 bytes_ = 0;
    int retries_ = 0;
    int envelopeAccepted_ = 0;
    int failed_ = 0;
    std::deque<std::shared_ptr<SyncTransportAttempt>> attempts_;
    QMap<QString, qint64> endpointBytes_;
    std::optional<SubsonicSyncLimitException> limitError_;
    int inFlight_ = 0;
    std::deque<Completer<>> waiters_;
};

} // namespace tarlo
