/*
 * Delivers queued star, unstar and rating rows to the server one at a time, under a lease kept
 * through the queue's DAO. Queue updates, the retry timer and the controller's events lead to
 * drainOnce, which joins a running drain or starts one. A drain takes the lease, sends due rows,
 * records each outcome while the lease holds, releases it and arms the timer for the earliest row
 * left. Callers and the heartbeat steer a running drain through shared members: a flag for the
 * lease, a token for the request, a completer for the waiters. Once disposed, the dispatcher
 * starts no further drains.
 */
#include "features/library/data/annotation_sync_dispatcher.h"

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/lifetime_guard.h"
#include "common/task_timeout.h"
#include "database/rules/star_sync_queue_rules.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace tarlo {

namespace {

QCoro::Task<void> completeRow(StarSyncDao& dao, qint64 id)
{
    co_await dao.completeItem(id);
}

QCoro::Task<void> recordFailure(StarSyncDao& dao, StarSyncQueueTableData row, std::optional<QString> errorType,
                                QDateTime notBefore)
{
    co_await dao.markAttemptFailed(std::move(row), std::move(errorType), notBefore);
}

// The operation is tested first, because a rating row carries its number as text in the action
// field. For other rows, an action that isn't the stored word for star goes out as unstar.
QCoro::Task<void> send(SubsonicApiClient& api, StarSyncQueueTableData row, CancellationToken token)
{
    SubsonicCallOptions options;
    options.cancelToken = token;
    if (row.operation == QLatin1String("rating")) {
        co_await api.setRating(row.itemId, row.action.toInt(), options, row.itemType.text());
    } else if (row.action == storedWordOf(StarAction::star)) {
        co_await api.star(row.itemId, row.itemType.text(), options);
    } else {
        co_await api.unstar(row.itemId, row.itemType.text(), options);
    }
}

} // namespace

// Doubles from 15 seconds per earlier attempt and stops at an hour: count 0 gives 15, count 3
// gives 120, count 7 gives 1920, and count 8 would give 3840 but is cut to 3600. An authentication
// failure waits a full day whatever the count, unless retryNow releases the hold sooner.
std::chrono::seconds annotationDispatchBackoff(qint64 attemptCount, bool authenticationFailure)
{
    if (authenticationFailure) {
        return std::chrono::seconds(86400);
    }
    // The clamp also keeps the shift valid for a negative or very large count.
    const qint64 exponent = std::clamp<qint64>(attemptCount, 0, 8);
    return std::chrono::seconds(std::min<qint64>(15LL << exponent, 3600));
}

AnnotationSyncDispatcher::AnnotationSyncDispatcher(TarloDatabase& database, ApiReader currentApi,
                                                   IdentityReader serverIdentity, std::function<bool()> canDispatch,
                                                   AnnotationSyncDispatcherOptions options, QObject* parent)
    : QObject(parent)
    , database_(database)
    , currentApi_(std::move(currentApi))
    , serverIdentity_(std::move(serverIdentity))
    , canDispatch_(std::move(canDispatch))
    , options_(std::move(options))
{
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { kick(); });
    // Only the interval is set here; the tick is connected for each drain, since it needs that
    // drain's lease token.
    heartbeat_.setInterval(options_.heartbeatInterval);
}

// Does not wait for a running drain; an owner that wants to wait calls shutdown first.
AnnotationSyncDispatcher::~AnnotationSyncDispatcher()
{
    dispose();
}

QDateTime AnnotationSyncDispatcher::now() const
{
    return options_.clock ? options_.clock() : QDateTime::currentDateTimeUtc();
}

// May be called again: the queue is watched once, and a later call only kicks.
void AnnotationSyncDispatcher::start()
{
    if (disposed_) {
        return;
    }
    if (!subscription_) {
        StarSyncDao& dao = database_.starSyncDao();
        auto watch = dao.watchQueue();
        connect(watch.get(), &WatchQuery::updated, this, [this] { kick(); });
        subscription_ = std::move(watch);
    }
    // Rows queued before the watch existed get their first attempt here.
    kick();
}

// Fire and forget: a failed drain is logged by its error type alone, and the timer armed by
// runDrain brings the next try.
void AnnotationSyncDispatcher::kick()
{
    if (disposed_) {
        return;
    }
    launchDetached(drainOnce(), QStringLiteral("Annotation dispatch"), [](std::exception_ptr error) {
        AppLogger::warning(QStringLiteral("Annotation dispatch deferred: %1.").arg(typeNameOf(error)));
    });
}

// Callers that arrive during a drain share its completer, and so its result or its exception.
QCoro::Task<void> AnnotationSyncDispatcher::drainOnce()
{
    if (disposed_) {
        co_return;
    }
    // Held before the drain starts: a drain that ends without waiting clears
    // it again at once, so this wait keeps its own copy.
    std::optional<Completer<Unit>> running = inFlight_;
    if (!running) {
        const Completer<Unit> done;
        // Must be stored before the launch. A drain that ends without suspending resets the member
        // in runDrain; storing it afterwards would leave a finished completer that later calls
        // would join forever.
        inFlight_ = done;
        running = done;
        launchDetached(completeDrain(this, done), QStringLiteral("Annotation drain"));
    }
    co_await running->wait();
}

// Holds the completer in its own frame and leaves self alone after the await, so waiters are
// released even when the dispatcher was destroyed meanwhile.
QCoro::Task<void> AnnotationSyncDispatcher::completeDrain(AnnotationSyncDispatcher* self, Completer<Unit> done)
{
    try {
        co_await self->runDrain();
        done.complete();
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

QCoro::Task<void> AnnotationSyncDispatcher::runDrain()
{
    QPointer<AnnotationSyncDispatcher> self(this);
    std::exception_ptr failure;
    try {
        co_await drain();
    } catch (const ContextGoneException&) {
        // The object is gone, so no member may be touched; a plain return still lets completeDrain
        // release the waiters.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Cleared before the queue is read for the next retry, so a kick during that read starts a new
    // drain instead of joining one that has finished sending.
    inFlight_.reset();
    try {
        co_await guardedAwait(this, scheduleRetry());
    } catch (const ContextGoneException&) {
        co_return;
    }
    // Rethrown only now, so that a failed drain has its retry timer armed as well.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Cancels the current request, lifts the authentication holds, lets the old drain end and then
// runs a new one.
QCoro::Task<void> AnnotationSyncDispatcher::retryNow()
{
    if (disposed_) {
        co_return;
    }
    if (requestToken_) {
        requestToken_->cancel(QStringLiteral("retry"));
    }
    StarSyncDao& dao = database_.starSyncDao();
    co_await guardedAwait(this, dao.releaseAuthenticationHolds());
    // A drain that started before the holds were released may have passed
    // those rows over; the next one sees them.
    if (inFlight_) {
        // A copy, because runDrain resets the member while this waits.
        const Completer<Unit> running = *inFlight_;
        try {
            co_await guardedAwait(this, running.wait());
        } catch (const ContextGoneException&) {
            throw;
        } catch (...) {
        }
    }
    co_await guardedAwait(this, drainOnce());
}

// Can run more than once, as shutdown and the destructor both reach it. It doesn't release the
// lease: a drain still running does that on its way out, if the object lives that long.
void AnnotationSyncDispatcher::dispose()
{
    disposed_ = true;
    retryTimer_.stop();
    heartbeat_.stop();
    if (requestToken_) {
        requestToken_->cancel(QStringLiteral("disposed"));
    }
    subscription_.reset();
}

QCoro::Task<void> AnnotationSyncDispatcher::shutdown()
{
    dispose();
    if (!inFlight_) {
        co_return;
    }
    // Copied for the same reason as in retryNow: the member is reset before the completer
    // finishes.
    const Completer<Unit> running = *inFlight_;
    try {
        co_await withTimeout(running.wait(), std::chrono::seconds(5), QStringLiteral("Annotation delivery at exit"));
    } catch (...) {
        // Its own failure was logged where it happened; a time-out only ends the wait.
    }
}

QCoro::Task<void> AnnotationSyncDispatcher::drain()
{
    // A missing canDispatch_ counts as permission, while a missing client reader or a null client
    // ends the drain.
    if (disposed_ || (canDispatch_ && !canDispatch_()) || !currentApi_ || !currentApi_()) {
        co_return;
    }
    StarSyncDao& dao = database_.starSyncDao();
    // Looking for a due row first means that an empty queue never takes the lease.
    const std::optional<StarSyncQueueTableData> due = co_await guardedAwait(this, dao.getNextDue(now()));
    if (!due || disposed_) {
        co_return;
    }
    if (!serverIdentity_ || !serverIdentity_() || disposed_) {
        co_return;
    }
    // A fresh token for each drain names the lease's owner in acquiring, renewing and releasing.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!co_await guardedAwait(this, dao.tryAcquireDispatchLease(token, now()))) {
        co_return;
    }
    // If dispose came while the lease was being acquired, nothing is sent and control falls
    // through to the release at the end.
    if (!disposed_) {
        runningToken_ = token;
        holdsLease_ = true;
        startHeartbeat(token);
        std::exception_ptr failure;
        try {
            co_await guardedAwait(this, deliveryLoop(token));
        } catch (const ContextGoneException&) {
            throw;
        } catch (...) {
            // Kept for later because C++ forbids co_await inside a handler, and the lease has to
            // be released before the error travels on.
            failure = std::current_exception();
        }
        stopHeartbeat();
        if (runningToken_ == token) {
            runningToken_.reset();
        }
        if (failure) {
            co_await guardedAwait(this, dao.releaseDispatchLease(token));
            std::rethrow_exception(failure);
        }
    }
    co_await guardedAwait(this, dao.releaseDispatchLease(token));
}

void AnnotationSyncDispatcher::startHeartbeat(const QString& token)
{
    // Drops the previous drain's connection, whose lambda holds an old token.
    heartbeat_.disconnect();
    connect(&heartbeat_, &QTimer::timeout, this,
            [this, token] { launchDetached(renewLease(token), QStringLiteral("Annotation lease heartbeat")); });
    heartbeat_.start();
}

QCoro::Task<void> AnnotationSyncDispatcher::renewLease(QString owner)
{
    bool renewed = false;
    try {
        StarSyncDao& dao = database_.starSyncDao();
        renewed = co_await guardedAwait(this, dao.renewDispatchLease(owner, now()));
    } catch (const ContextGoneException&) {
        co_return;
    } catch (...) {
        // A failing renewal counts as not renewed.
    }
    // deliveryLoop reads this at the top of each turn, so a failed renewal ends the drain even
    // when no request is running.
    holdsLease_ = renewed;
    // The owner check keeps a late renewal for a finished drain from cancelling a newer drain's
    // request.
    if (!renewed && runningToken_ == owner && requestToken_) {
        requestToken_->cancel(QString::fromLatin1("lease lost"));
    }
}

void AnnotationSyncDispatcher::stopHeartbeat()
{
    heartbeat_.stop();
    heartbeat_.disconnect();
}

// Sends at most kMaxTurnsPerDrain rows; those still due are left to the timer that scheduleRetry
// arms.
QCoro::Task<void> AnnotationSyncDispatcher::deliveryLoop(QString token)
{
    for (int turn = 0; turn < kMaxTurnsPerDrain && !disposed_; ++turn) {
        if (!holdsLease_ || (canDispatch_ && !canDispatch_())) {
            co_return;
        }
        const std::shared_ptr<SubsonicApiClient> api = currentApi_ ? currentApi_() : nullptr;
        const std::optional<QString> identity = serverIdentity_ ? serverIdentity_() : std::nullopt;
        if (!api || !identity) {
            co_return;
        }
        StarSyncDao& dao = database_.starSyncDao();
        const std::optional<StarSyncQueueTableData> row = co_await guardedAwait(this, dao.getNextDue(now()));
        if (!row || disposed_) {
            co_return;
        }
        // The row may have left the queue since it was read. Skipping it still uses up a turn.
        if (!co_await guardedAwait(this, dao.isQueued(row->id))) {
            continue;
        }
        // Confirms ownership right before the request, so a drain that has lost the lease sends
        // nothing more.
        if (!co_await guardedAwait(this, dao.renewDispatchLease(token, now()))) {
            co_return;
        }
        const CancellationToken cancel;
        requestToken_ = cancel;
        std::exception_ptr failure;
        try {
            co_await guardedAwait(this, send(*api, *row, cancel));
        } catch (const ContextGoneException&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // When the client or the identity changed during the request, neither success nor failure
        // is recorded and the drain stops. Holding api keeps its address from being reused, so the
        // pointer comparison is reliable.
        const bool sameSession = !disposed_ && currentApi_() == api && serverIdentity_() == identity;
        bool goOn = false;
        if (!failure) {
            if (sameSession) {
                const qint64 id = row->id;
                StarSyncDao::LeasedAction complete = [id](StarSyncDao& leased) { return completeRow(leased, id); };
                // False ends the loop, so no further row is sent after an outcome that wasn't
                // stored under the lease.
                goOn = co_await guardedAwait(this, dao.runWhileLeaseHeld(token, now(), complete));
            }
        } else if (sameSession) {
            bool authentication = false;
            bool connection = false;
            std::optional<QDateTime> retryAfter;
            try {
                std::rethrow_exception(failure);
            } catch (const SubsonicAuthException& e) {
                authentication = true;
                retryAfter = e.retryAfter();
            } catch (const SubsonicApiException& e) {
                retryAfter = e.retryAfter();
            } catch (const SubsonicConnectionException&) {
                connection = true;
            } catch (...) {
            }
            const QDateTime at = now();
            // The later of the two times wins. With an attempt count of 2 the backoff is 60
            // seconds; a server time 90 seconds ahead replaces it, one 20 seconds ahead does not.
            QDateTime notBefore =
                at.addSecs(annotationDispatchBackoff(row->attemptCount, authentication).count());
            if (retryAfter && *retryAfter > notBefore) {
                notBefore = *retryAfter;
            }
            const std::optional<QString> errorType =
                authentication ? QStringLiteral("authentication") : typeNameOf(failure);
            const StarSyncQueueTableData failed = *row;
            StarSyncDao::LeasedAction record = [failed, errorType, notBefore](StarSyncDao& leased) {
                return recordFailure(leased, failed, errorType, notBefore);
            };
            const bool recorded = co_await guardedAwait(this, dao.runWhileLeaseHeld(token, at, record));
            // Authentication and connection failures end the drain; after other recorded errors
            // the loop goes on to the next due row.
            goOn = recorded && !authentication && !connection;
        }
        // Clears the member only while it still holds this turn's token.
        if (requestToken_ == cancel) {
            requestToken_.reset();
        }
        if (!goOn) {
            co_return;
        }
    }
}

// Replaces any armed timer with one for the earliest deliverable row. With none left the timer
// stays stopped, and a queue update starts the next drain.
QCoro::Task<void> AnnotationSyncDispatcher::scheduleRetry()
{
    retryTimer_.stop();
    if (disposed_) {
        co_return;
    }
    StarSyncDao& dao = database_.starSyncDao();
    const QList<StarSyncQueueTableData> rows = co_await guardedAwait(this, dao.getQueuedOperations());
    const QDateTime at = now();
    std::optional<QDateTime> earliest;
    qsizetype undeliverable = 0;
    for (const StarSyncQueueTableData& row : rows) {
        // The same test as the due read's: a row it never hands out must not
        // wake the dispatcher either.
        if (row.itemType == AnnotatedItemType::song
            && (row.itemId.isEmpty() || !isDeliverableStarSyncRow(row.itemType, row.itemId))) {
            ++undeliverable;
            continue;
        }
        // A row without a time counts as due now.
        const QDateTime due = row.notBefore.value_or(at);
        if (!earliest || due < *earliest) {
            earliest = due;
        }
    }
    if (undeliverable > 0) {
        AppLogger::info(
            QStringLiteral("Annotation sync: %1 pending remote song actions left undelivered.").arg(undeliverable));
    }
    if (disposed_ || !earliest) {
        co_return;
    }
    const qint64 delayMs = at.msecsTo(*earliest);
    // Something is still due, for example after the turn limit or a refused lease. The configured
    // delay is used instead of the zero or negative difference.
    if (delayMs <= 0) {
        retryTimer_.start(options_.dueRetryDelay);
    } else {
        retryTimer_.start(std::chrono::milliseconds(delayMs));
    }
}

// ---- Controller ----

StarSyncDispatchController::StarSyncDispatchController(AnnotationSyncDispatcher& dispatcher)
    : dispatcher_(dispatcher)
{
}

// Acts only on a change to online. A first report of online counts as one; a repeated report does
// nothing.
void StarSyncDispatchController::reachabilityChanged(bool online)
{
    const std::optional<bool> previous = online_;
    online_ = online;
    if (online && previous != true) {
        launchDetached(dispatcher_.drainOnce(), QStringLiteral("Annotation dispatch on reachability"));
    }
}

// Uses retryNow because new sign-in data may clear rows held after an authentication failure. An
// absent configuration is remembered too, so signing out and back in with equal data triggers a
// retry, while repeating the same data does not.
void StarSyncDispatchController::configurationChanged(const std::optional<Configuration>& configuration)
{
    const std::optional<Configuration> previous = configuration_;
    configuration_ = configuration;
    if (configuration && (!previous || *previous != *configuration)) {
        launchDetached(dispatcher_.retryNow(), QStringLiteral("Annotation dispatch on sign-in change"));
    }
}

} // namespace tarlo
