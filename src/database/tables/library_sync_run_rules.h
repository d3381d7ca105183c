#pragma once

// The statements that keep the book of the library-sync runs: filing a
// request (merged by coalescing key while one is open), opening, interrupting
// and finishing attempts, recording the one outcome of a request, attempt
// telemetry and the pruning of old history. Each runs on the writer, in one
// transaction of its own or inside the caller's.

#include "common/ordered_json.h"
#include "database/tables/library_sync_codes.h"
#include "database/tables/library_sync_run_attempt_table.h"
#include "database/tables/library_sync_run_outcome_table.h"
#include "database/tables/library_sync_run_request_table.h"

#include <QDateTime>
#include <QList>

#include <chrono>
#include <optional>

namespace tarlo {

class Connection;

namespace library_sync_runs {

// Request status codes.
inline constexpr qint64 kRequestQueued = 0;
inline constexpr qint64 kRequestRunning = 1;
inline constexpr qint64 kRequestFinished = 2;
// Attempt status codes.
inline constexpr qint64 kAttemptRunning = 0;
inline constexpr qint64 kAttemptInterrupted = 1;
inline constexpr qint64 kAttemptFinished = 2;
// Attempt owner kinds.
inline constexpr qint64 kAttemptOwnerForeground = 0;
inline constexpr qint64 kAttemptOwnerBackground = 1;

inline constexpr qint64 kRunContractVersion = 1;
inline constexpr std::chrono::seconds kRunHistoryRetention{7776000}; // 90 days
inline constexpr std::chrono::seconds kAttemptTelemetryRetention{604800}; // 7 days
inline constexpr int kRunHistoryLimit = 50;

} // namespace library_sync_runs

// One line of the run history: an outcome with its request and the start of
// the attempt that ended it (none when that attempt is gone).
struct LibrarySyncRunHistoryEntry {
    qint64 outcomeId = 0;
    qint64 requestId = 0;
    SyncRunOrigin origin = SyncRunOrigin::timer;
    SyncRunIntent intent = SyncRunIntent::automaticCatalogCheck;
    LibrarySyncTargetKind targetKind = LibrarySyncTargetKind::catalog;
    LibrarySyncPlanKind planKind = LibrarySyncPlanKind::probe;
    qint64 planCode = 0;
    SyncRunOutcomeKind outcomeKind = SyncRunOutcomeKind::completed;
    SyncSafeReason safeReason = SyncSafeReason::none;
    qint64 requestCount = 0;
    qint64 byteCount = 0;
    std::optional<QDateTime> attemptStartedAt;
    QDateTime completedAt;
    bool operator==(const LibrarySyncRunHistoryEntry&) const = default;
};

// Files a run for the server and returns the request id: the newest open
// request (queued or running) with the same coalescing key when there is
// one, unchanged; else a new queued request.
qint64 enqueueRunRequest(Connection& connection, const QDateTime& now, const LibrarySyncRequest& request,
                         LibrarySyncPlanKind planKind, qint64 serverId);

// Starts an attempt of a request that has not finished: the request becomes
// running, any running attempt of it interrupted, and the new running
// attempt is returned. None when the request is missing or finished.
std::optional<LibrarySyncRunAttemptTableData> beginRunAttempt(Connection& connection, bool isBackgroundExecution,
                                                              const QDateTime& now, qint64 requestId);

// Ends a request and records its one outcome. With an attempt, that attempt
// must be running; without one, only a queued request ends. Returns whether
// the outcome was recorded (false: nothing was written).
bool completeRun(Connection& connection, const QDateTime& now, const SyncRunOutcome& outcome, qint64 requestId,
                 std::optional<qint64> attemptId = std::nullopt);

// The server's running requests go back to queued and their running
// attempts become interrupted.
void requeueInterruptedRuns(Connection& connection, qint64 serverId, const QDateTime& now);

// Replaces the telemetry of a running attempt; false when the attempt is
// missing or no longer running.
bool updateRunAttempt(Connection& connection, qint64 attemptId, const OrderedJson& telemetry);

// Drops the telemetry of attempts that are not running and started before
// the cutoff.
void clearStaleAttemptTelemetry(Connection& connection, const QDateTime& cutoff);

// Deletes outcomes completed before the cutoff, then finished requests last
// changed before it (their attempts and outcomes go with them).
void pruneRunHistory(Connection& connection, const QDateTime& cutoff);

// The server's newest outcomes, at most 50. Fails with std::out_of_range for
// a stored origin, intent, target kind or outcome kind outside its
// enumeration and with SyncRunHistoryException for an unknown plan code; an
// unknown safe reason reads as unknownFailure.
QList<LibrarySyncRunHistoryEntry> readRunHistory(Connection& connection, qint64 serverId);

} // namespace tarlo
