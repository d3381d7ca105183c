#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "database/daos/star_sync_dao.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class SubsonicApiClient;
class WatchQuery;

struct AnnotationSyncDispatcherOptions {
    std::function<QDateTime()> clock;
    std::chrono::milliseconds heartbeatInterval{10000};
    // The retry timer's wait when something is due already.
    std::chrono::milliseconds dueRetryDelay{30000};
};

// The back-off of a failed annotation delivery: a day after an
// authentication failure, else 15 s doubling per earlier attempt, at most
// an hour.
std::chrono::seconds annotationDispatchBackoff(qint64 attemptCount, bool authenticationFailure);

// Delivers the queued likes and ratings to the server one at a time, in
// queue order, while it holds the database's dispatch lease; so two
// dispatchers on one database never deliver the same operation.
class AnnotationSyncDispatcher : public QObject {
    Q_OBJECT
public:
    // Each request holds the client it was sent on, so a client replaced
    // meanwhile (another address, a new sign-in) lives until it is answered.
    using ApiReader = std::function<std::shared_ptr<SubsonicApiClient>()>;
    using IdentityReader = std::function<std::optional<QString>()>;

    static constexpr int kMaxTurnsPerDrain = 50;

    AnnotationSyncDispatcher(TarloDatabase& database, ApiReader currentApi, IdentityReader serverIdentity,
                             std::function<bool()> canDispatch, AnnotationSyncDispatcherOptions options = {},
                             QObject* parent = nullptr);
    ~AnnotationSyncDispatcher() override;

    // Follows the queue's changes and drains once.
    void start();
    // Joins the drain in flight, else runs one; then schedules the next try.
    QCoro::Task<void> drainOnce();
    // After a sign-in change: rows held back by an authentication failure
    // are due again at once.
    QCoro::Task<void> retryNow();
    void dispose();
    // dispose(), then waits (5 s at most) for a delivery already under way,
    // so that none reaches the database after its owner closed it.
    QCoro::Task<void> shutdown();

    bool retryScheduled() const { return retryTimer_.isActive(); }
    std::chrono::milliseconds retryDelay() const { return retryTimer_.intervalAsDuration(); }

private:
    void kick();
    QDateTime now() const;
    static QCoro::Task<void> completeDrain(AnnotationSyncDispatcher* self, Completer<Unit> done);
    QCoro::Task<void> runDrain();
    QCoro::Task<void> drain();
    QCoro::Task<void> deliveryLoop(QString token);
    QCoro::Task<void> scheduleRetry();
    void startHeartbeat(const QString& token);
    void stopHeartbeat();
    QCoro::Task<void> renewLease(QString owner);

    TarloDatabase& database_;
    ApiReader currentApi_;
    IdentityReader serverIdentity_;
    std::function<bool()> canDispatch_;
    AnnotationSyncDispatcherOptions options_;
    bool disposed_ = false;
    bool holdsLease_ = false;
    std::unique_ptr<WatchQuery> subscription_;
    QTimer retryTimer_;
    QTimer heartbeat_;
    std::optional<Completer<Unit>> inFlight_;
    std::optional<CancellationToken> requestToken_;
    std::optional<QString> runningToken_;
};

// Starts drains when the server becomes reachable and retries at once when
// the sign-in changes (another server, user or password).
class StarSyncDispatchController {
public:
    struct Configuration {
        std::optional<qint64> id;
        QString url;
        QString username;
        QString password;
        bool operator==(const Configuration&) const = default;
    };

    explicit StarSyncDispatchController(AnnotationSyncDispatcher& dispatcher);

    void reachabilityChanged(bool online);
    void configurationChanged(const std::optional<Configuration>& configuration);

private:
    AnnotationSyncDispatcher& dispatcher_;
    std::optional<bool> online_;
    std::optional<Configuration> configuration_;
};

} // namespace tarlo
