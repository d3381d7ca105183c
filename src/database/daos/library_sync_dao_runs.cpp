/*
 * Stores the course of a sync run: a request is enqueued, an attempt is started for it, telemetry
 * goes to the attempt and the request is completed, after which the history can be listed and
 * pruned. Each step is a lambda run through runWrite or runRead with the caller's scope. The
 * request id links starting and completing, while telemetry is addressed by attempt id.
 */
#include "database/daos/library_sync_dao.h"

namespace tarlo {

QCoro::Task<EnqueuedRunRequest> LibrarySyncDao::enqueueRunRequest(qint64 serverId, LibrarySyncRequest request,
                                                                  LibrarySyncPlanKind planKind, QDateTime now,
                                                                  ScopePtr scope)
{
    auto file = [serverId, request, planKind, now](Connection& c) {
        return EnqueuedRunRequest{tarlo::enqueueRunRequest(c, now, request, planKind, serverId)};
    };
    co_return co_await runWrite(file, std::move(scope));
}

QCoro::Task<std::optional<LibrarySyncRunAttemptTableData>>
LibrarySyncDao::startRunAttempt(qint64 requestId, bool backgroundExecution, QDateTime now, ScopePtr scope)
{
    auto start = [requestId, backgroundExecution, now](Connection& c) {
        // The free functions order their arguments differently from the methods: here the request
        // id comes last, and in completeRun the time comes first.
        return beginRunAttempt(c, backgroundExecution, now, requestId);
    };
    co_return co_await runWrite(start, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::updateRunAttempt(qint64 attemptId, OrderedJson telemetry, ScopePtr scope)
{
    auto write = [attemptId, telemetry](Connection& c) { tarlo::updateRunAttempt(c, attemptId, telemetry); };
    co_await runWrite(write, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::completeRun(qint64 requestId, SyncRunOutcome outcome, QDateTime now,
                                              std::optional<qint64> attemptId, ScopePtr scope)
{
    auto complete = [requestId, outcome, now, attemptId](Connection& c) {
        // attemptId may be empty, in which case the run is completed by its request id with no
        // attempt named.
        tarlo::completeRun(c, now, outcome, requestId, attemptId);
    };
    co_await runWrite(complete, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::requeueInterruptedRuns(qint64 serverId, std::optional<QDateTime> now,
                                                         ScopePtr scope)
{
    // The parameter now hides the method, hence this->now(). The argument of value_or is evaluated
    // in any case, so the clock is read even when the caller passes a time, and that reading is
    // then dropped.
    auto requeue = [serverId, at = now.value_or(this->now())](Connection& c) {
        tarlo::requeueInterruptedRuns(c, serverId, at);
    };
    co_await runWrite(requeue, std::move(scope));
}

QCoro::Task<QList<LibrarySyncRunHistoryEntry>> LibrarySyncDao::listRunHistory(qint64 serverId, ScopePtr scope)
{
    auto read = [serverId](Connection& c) { return readRunHistory(c, serverId); };
    co_return co_await runRead(read, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::clearAttemptTelemetry(QDateTime cutoff, ScopePtr scope)
{
    auto clear = [cutoff](Connection& c) { clearStaleAttemptTelemetry(c, cutoff); };
    co_await runWrite(clear, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::pruneRunHistory(QDateTime cutoff, ScopePtr scope)
{
    auto prune = [cutoff](Connection& c) { tarlo::pruneRunHistory(c, cutoff); };
    co_await runWrite(prune, std::move(scope));
}

} // namespace tarlo
