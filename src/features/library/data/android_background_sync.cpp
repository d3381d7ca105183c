/*
 * Brings an account's background work at the platform scheduler in line with the stored switch and
 * the requested interval. The answers of the scheduling, catch-up and clearing paths go through
 * recordObservation onto the server's sync-state row. The base scheduler gives one fixed answer,
 * so the same paths also run where there is no job scheduler. A configuration without an id has no
 * row to write to, so the methods that take one return before they call the scheduler.
 */
#include "features/library/data/android_background_sync.h"

#include "database/daos/library_sync_dao.h"

namespace tarlo {

namespace {
const AndroidBackgroundScheduleObservation kUnsupported{QStringLiteral("unsupported"), 0};
} // namespace

QCoro::Task<AndroidBackgroundScheduleObservation> AndroidBackgroundSyncScheduler::cancelWork(QString)
{
    co_return kUnsupported;
}

QCoro::Task<AndroidBackgroundScheduleObservation> AndroidBackgroundSyncScheduler::scheduleCatchup(QString, bool)
{
    co_return kUnsupported;
}

QCoro::Task<AndroidBackgroundScheduleObservation> AndroidBackgroundSyncScheduler::schedulePeriodic(qint64, QString,
                                                                                                   bool)
{
    co_return kUnsupported;
}

// A null scheduler is replaced by the base one, so scheduler_ can be called without a test. An
// empty clock is kept, and now() then falls back to the system time.
AndroidBackgroundSyncReconciler::AndroidBackgroundSyncReconciler(
    TarloDatabase& database, std::unique_ptr<AndroidBackgroundSyncScheduler> scheduler,
    std::function<QDateTime()> clock)
    : database_(database)
    , scheduler_(scheduler ? std::move(scheduler) : std::make_unique<AndroidBackgroundSyncScheduler>())
    , clock_(std::move(clock))
{
}

AndroidBackgroundSyncReconciler::~AndroidBackgroundSyncReconciler() = default;

QDateTime AndroidBackgroundSyncReconciler::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// Clearing is asked for by flag, apart from the optional interval: the cancelling paths pass
// std::nullopt together with true.
QCoro::Task<void> AndroidBackgroundSyncReconciler::recordObservation(
    std::optional<qint64> requestedIntervalMinutes, AndroidBackgroundScheduleObservation observation,
    qint64 serverId, bool clearRequestedIntervalMinutes, bool clearWorkId)
{
    AndroidBackgroundStateUpdate update;
    update.scheduleReconciledAt = now();
    update.requestedIntervalMinutes = requestedIntervalMinutes;
    update.clearRequestedIntervalMinutes = clearRequestedIntervalMinutes;
    update.clearWorkId = clearWorkId;
    update.workState = observation.workState;
    update.attemptCount = observation.attemptCount;
    co_await database_.librarySyncDao().updateAndroidBackgroundState(serverId, update);
}

QCoro::Task<void> AndroidBackgroundSyncReconciler::clearServerWork(ServerConfigModel configuration)
{
    if (!configuration.id) {
        co_return;
    }
    const AndroidBackgroundScheduleObservation answer = co_await scheduler_->cancelWork(configuration.accountKey());
    co_await recordObservation(std::nullopt, answer, *configuration.id, true, true);
}

QCoro::Task<void> AndroidBackgroundSyncReconciler::reconcile(ServerConfigModel configuration, bool catchup,
                                                             qint64 intervalMinutes, bool unmeteredOnly)
{
    if (!configuration.id) {
        co_return;
    }
    const LibrarySyncStateTableData row = co_await database_.librarySyncDao().ensureSyncState(*configuration.id);
    const QString key = configuration.accountKey();
    // Old work is cancelled before new work is requested, so a changed interval or network rule
    // starts afresh. The answer to this first cancel is not recorded.
    co_await scheduler_->cancelWork(key);
    // An interval of 0 or less counts as switched off: with 0 minutes the cancelling branch below
    // runs even if the row has sync enabled.
    if (row.androidBackgroundSyncEnabled && intervalMinutes > 0) {
        const AndroidBackgroundScheduleObservation answer =
            co_await scheduler_->schedulePeriodic(intervalMinutes, key, unmeteredOnly);
        co_await recordObservation(intervalMinutes, answer, *configuration.id);
        if (catchup) {
            co_await enqueueCatchup(configuration, unmeteredOnly);
        }
        co_return;
    }
    const AndroidBackgroundScheduleObservation answer = co_await scheduler_->cancelWork(key);
    co_await recordObservation(std::nullopt, answer, *configuration.id, true, true);
}

QCoro::Task<void> AndroidBackgroundSyncReconciler::enqueueCatchup(ServerConfigModel configuration, bool unmeteredOnly)
{
    if (!configuration.id) {
        co_return;
    }
    const LibrarySyncStateTableData row = co_await database_.librarySyncDao().ensureSyncState(*configuration.id);
    if (!row.androidBackgroundSyncEnabled) {
        co_return;
    }
    const AndroidBackgroundScheduleObservation answer =
        co_await scheduler_->scheduleCatchup(configuration.accountKey(), unmeteredOnly);
    // Hands back the interval read from the row, because a catch-up does not change the periodic
    // request. After reconcile has stored 60, this records 60 again.
    co_await recordObservation(row.androidRequestedIntervalMinutes, answer, *configuration.id);
}

} // namespace tarlo
