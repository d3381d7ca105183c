#pragma once

#include "common/ordered_json.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/integration_policy.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <tuple>

namespace tarlo {

namespace integration_call_enums {
Q_NAMESPACE
enum class IntegrationCallOutcome { ok, blocked, error, serviceError };
Q_ENUM_NS(IntegrationCallOutcome)
} // namespace integration_call_enums
using integration_call_enums::IntegrationCallOutcome;

struct IntegrationCallRecord {
    IntegrationService service = IntegrationService::deezer;
    QString method;
    QString path;
    std::optional<int> statusCode;
    qint64 durationMs = 0;
    IntegrationCallOutcome outcome = IntegrationCallOutcome::ok;
    QDateTime at;

    OrderedJson toJson() const;
    bool operator==(const IntegrationCallRecord&) const = default;
};

struct IntegrationSpan {
    QString name;
    QMap<QString, qint64> counts;
    qint64 durationMs = 0;
    QDateTime at;

    OrderedJson toJson() const;
    bool operator==(const IntegrationSpan&) const = default;
};

struct IntegrationServiceCounters {
    qint64 requests = 0;
    qint64 blocked = 0;
    qint64 errors = 0;
    qint64 totalMs = 0;

    OrderedJson toJson() const;
    bool operator==(const IntegrationServiceCounters&) const = default;
};

// The path as the recorder keeps it: no query, a user name after a "user"
// or "users" segment as "*", at most 200 characters.
QString reducedIntegrationPath(const QUrl& url);

// The process-wide record of outside calls. Bounded: 200 calls, 100 spans,
// 200 remembered blocked keys. Touched only from the UI event loop.
class IntegrationCallRecorder {
public:
    using Clock = std::function<QDateTime()>;
    // Also handed every line the recorder logs (tests read them).
    using LogSink = std::function<void(const QString&)>;

    static constexpr int kCallCapacity = 200;
    static constexpr int kSpanCapacity = 100;
    static constexpr int kBlockedKeyCapacity = 200;

    // Each recorded call is logged as an information entry of AppLogger,
    // whatever tap is given.
    explicit IntegrationCallRecorder(Clock clock = {}, LogSink tap = {});

    void recordCall(std::chrono::microseconds duration, const QString& method, IntegrationCallOutcome outcome,
                    IntegrationService service, const QUrl& url, std::optional<int> statusCode = std::nullopt);
    void record(const QString& name, const QMap<QString, qint64>& counts, std::chrono::microseconds duration);
    void updatePolicy(const IntegrationPolicy& policy);

    QList<IntegrationCallRecord> recentCalls() const { return tail(calls_, 100); }
    QList<IntegrationSpan> recentSpans() const { return tail(spans_, 50); }
    const IntegrationServiceCounters& counters(IntegrationService service) const { return counters_.at(service); }
    int callCount() const { return int(calls_.size()); }
    int spanCount() const { return int(spans_.size()); }

    OrderedJson toJson(int callLimit = 100, int spanLimit = 50) const;

private:
    template <typename T>
    static QList<T> tail(const std::deque<T>& ring, int limit)
    {
        QList<T> out;
        if (limit <= 0) {
            return out;
        }
        const std::size_t skip = ring.size() > std::size_t(limit) ? ring.size() - std::size_t(limit) : 0;
        for (std::size_t i = skip; i < ring.size(); ++i) {
            out.append(ring[i]);
        }
        return out;
    }

    using BlockedKey = std::tuple<IntegrationService, QString, QString>;
    Clock clock_;
    LogSink tap_;
    std::optional<IntegrationPolicy> policy_;
    std::list<BlockedKey> blockedKeys_; // oldest first
    std::deque<IntegrationCallRecord> calls_;
    std::deque<IntegrationSpan> spans_;
    std::map<IntegrationService, IntegrationServiceCounters> counters_;
};

} // namespace tarlo
