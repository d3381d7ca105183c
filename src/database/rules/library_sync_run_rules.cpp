/*
 * Stores sync work as requests, attempts and outcomes, and names and numbers the plans behind
 * them. A request is queued (0), running (1) or finished (2); an attempt is running (0),
 * interrupted (1) or finished (2). enqueueRunRequest creates or finds a request, beginRunAttempt
 * starts it, updateRunAttempt stores telemetry while it runs, and completeRun finishes it with an
 * outcome row for readRunHistory. requeueInterruptedRuns puts a server's running requests back in
 * the queue. Status checks inside the SQL guard these steps, so callers learn from the return
 * value whether theirs took effect.
 */
#include "database/rules/library_sync_run_rules.h"

#include "common/credential_redaction.h"
#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

// Only a catalog target keeps the intent it was given; for the others the target decides, whatever
// the caller set.
SyncRunIntent LibrarySyncRequest::effectiveIntent() const
{
    switch (target.kind) {
    case LibrarySyncTargetKind::catalog:
        return intent;
    case LibrarySyncTargetKind::starred:
    case LibrarySyncTargetKind::playlistHeaders:
        return SyncRunIntent::auxiliaryRefresh;
    case LibrarySyncTargetKind::artist:
    case LibrarySyncTargetKind::album:
    case LibrarySyncTargetKind::playlist:
        return SyncRunIntent::targetHydration;
    }
    return intent;
}

// Requests with equal keys share one open row in enqueueRunRequest. Five parts are joined and
// empty ones keep their place, so a missing id cannot shift the later parts. Origin counts only
// for settingsRepair and cacheReset: these two stay apart from other work, while requests that
// differ only in another origin merge.
QString LibrarySyncRequest::coalescingKey() const
{
    const bool keepsOrigin = origin == SyncRunOrigin::settingsRepair || origin == SyncRunOrigin::cacheReset;
    return QStringList{syncEnumName(effectiveIntent()), syncEnumName(target.kind), target.id.value_or(QString()),
                       syncEnumName(networkGrant), keepsOrigin ? syncEnumName(origin) : QString()}
        .join(QLatin1Char(':'));
}

// These numbers are stored in plan_kind, so changing one would alter the meaning of existing rows.
// Targeted hydration has two codes: 4 for an auxiliary refresh, 3 for any other intent.
qint64 runPlanCode(LibrarySyncPlanKind kind, SyncRunIntent effectiveIntent)
{
    switch (kind) {
    case LibrarySyncPlanKind::probe:
        return 0;
    case LibrarySyncPlanKind::deltaReconcile:
        return 1;
    case LibrarySyncPlanKind::fullRepair:
        return 2;
    case LibrarySyncPlanKind::targetedHydration:
        return effectiveIntent == SyncRunIntent::auxiliaryRefresh ? 4 : 3;
    case LibrarySyncPlanKind::catalogSnapshot:
        return 5;
    case LibrarySyncPlanKind::compatibilityAudit:
        return 6;
    }
    return 0;
}

// Not a full inverse of runPlanCode: 3 and 4 both give targetedHydration, and only the code itself
// still tells them apart. A code outside 0 to 6 throws.
LibrarySyncPlanKind planKindOfRunPlanCode(qint64 code)
{
    switch (code) {
    case 0:
        return LibrarySyncPlanKind::probe;
    case 1:
        return LibrarySyncPlanKind::deltaReconcile;
    case 2:
        return LibrarySyncPlanKind::fullRepair;
    case 3:
    case 4:
        return LibrarySyncPlanKind::targetedHydration;
    case 5:
        return LibrarySyncPlanKind::catalogSnapshot;
    case 6:
        return LibrarySyncPlanKind::compatibilityAudit;
    default:
        throw SyncRunHistoryException(QStringLiteral("Unknown sync history plan kind"));
    }
}

std::optional<LibrarySyncPlanKind> planKindFromName(const QString& name)
{
    return syncEnumFromName<LibrarySyncPlanKind>(name);
}

QString targetedPlanReason(LibrarySyncTargetKind kind)
{
    return QStringLiteral("targeted") + syncEnumName(kind);
}

QString freshPlanReason(LibrarySyncTargetKind kind)
{
    return syncEnumName(kind) + QStringLiteral("Fresh");
}

QString resumePlanReason(LibrarySyncPlanKind kind)
{
    QString name = syncEnumName(kind);
    // Indexing an empty string would be out of range. A name of "deltaReconcile" becomes
    // "resumeDeltaReconcile".
    if (!name.isEmpty()) {
        name[0] = name[0].toUpper();
    }
    return QStringLiteral("resume") + name;
}

// For a catalog the connection state makes no difference. For other targets being offline wins
// over being metered, so offline and metered together give "Offline".
QString heldBackPlanReason(const QString& reason, LibrarySyncTargetKind kind, bool online, bool metered)
{
    if (kind == LibrarySyncTargetKind::catalog) {
        return reason + QStringLiteral("Deferred");
    }
    if (!online) {
        return reason + QStringLiteral("Offline");
    }
    return reason + (metered ? QStringLiteral("MeteredDeferred") : QStringLiteral("Deferred"));
}

} // namespace tarlo

namespace tarlo {

using namespace library_sync_runs;
using rule_sql::inOneTransaction;
using rule_sql::seconds;

namespace {

// Open means queued or running. Should several rows match, the most recently updated one is taken.
constexpr char kFindOpenRequestSql[] =
    "SELECT id FROM library_sync_run_request WHERE server_id = ? AND coalescing_key = ? AND status IN (0, 1) "
    "ORDER BY updated_at DESC, id DESC LIMIT 1";

// Also matches a request that is already running, which is why beginRunAttempt interrupts running
// attempts afterwards.
constexpr char kStartRequestSql[] =
    "UPDATE library_sync_run_request SET status = 1, updated_at = ? WHERE id = ? AND status <> 2";

constexpr char kInterruptRunningAttemptsSql[] =
    "UPDATE library_sync_run_attempt SET status = 1 WHERE request_id = ? AND status = 0";

constexpr char kSelectAttemptSql[] = "SELECT * FROM library_sync_run_attempt WHERE id = ?";

constexpr char kAttemptIsRunningSql[] = "SELECT 1 FROM library_sync_run_attempt WHERE id = ? AND request_id = ? AND status = 0";

constexpr char kFinishRequestWithAttemptSql[] =
    "UPDATE library_sync_run_request SET status = 2, target_key = '', updated_at = ? WHERE id = ? AND status <> 2";

// Without an attempt only a queued request may be finished; one that is running has to be ended
// through its attempt.
constexpr char kFinishQueuedRequestSql[] =
    "UPDATE library_sync_run_request SET status = 2, target_key = '', updated_at = ? WHERE id = ? AND status = 0";

constexpr char kFinishAttemptSql[] =
    "UPDATE library_sync_run_attempt SET status = 2, completed_at = ? WHERE id = ?";

constexpr char kRequeueRequestsSql[] =
    "UPDATE library_sync_run_request SET status = 0, updated_at = ? WHERE server_id = ? AND status = 1";

// Runs before the requests change, while they still read as running.
constexpr char kInterruptServerAttemptsSql[] =
    "UPDATE library_sync_run_attempt SET status = 1 WHERE status = 0 AND request_id IN ("
    "SELECT id FROM library_sync_run_request WHERE server_id = ? AND status = 1)";

// The status check keeps a late write from changing an attempt that was interrupted or finished.
constexpr char kUpdateTelemetrySql[] =
    "UPDATE library_sync_run_attempt SET telemetry_json = ? WHERE id = ? AND status = 0";

constexpr char kClearStaleTelemetrySql[] =
    "UPDATE library_sync_run_attempt SET telemetry_json = NULL "
    "WHERE status <> 0 AND started_at < ? AND telemetry_json IS NOT NULL";

constexpr char kPruneOutcomesSql[] = "DELETE FROM library_sync_run_outcome WHERE completed_at < ?";

constexpr char kPruneRequestsSql[] = "DELETE FROM library_sync_run_request WHERE status = 2 AND updated_at < ?";

// The inner join supplies the server id, which is read from the request. The left join keeps
// outcomes of requests finished without an attempt; their start time is NULL.
constexpr char kReadHistorySql[] =
    "SELECT o.id AS outcome_id, o.request_id, o.outcome_kind, o.safe_reason, o.request_count, o.byte_count, "
    "o.completed_at, r.origin, r.intent, r.target_kind, r.plan_kind, a.started_at AS attempt_started_at "
    "FROM library_sync_run_outcome o "
    "JOIN library_sync_run_request r ON r.id = o.request_id "
    "LEFT JOIN library_sync_run_attempt a ON a.id = o.attempt_id "
    "WHERE r.server_id = ? "
    "ORDER BY o.completed_at DESC, o.id DESC LIMIT 50";

} // namespace

qint64 enqueueRunRequest(Connection& connection, const QDateTime& now, const LibrarySyncRequest& request,
                         LibrarySyncPlanKind planKind, qint64 serverId)
{
    const QString key = request.coalescingKey();
    // Lookup and insert share a transaction, so another connection cannot add the same key between
    // them.
    return inOneTransaction(connection, [&]() -> qint64 {
        CachedStatement findLease = connection.cached(QString::fromLatin1(kFindOpenRequestSql));
        Statement& find = *findLease;
        find.bindInt64(1, serverId);
        find.bindText(2, key);
        // The open row is returned as it stands: the new call's plan kind and origin are not
        // written to it.
        if (find.step() == StepResult::Row) {
            return find.columnInt64(0);
        }
        const SyncRunIntent intent = request.effectiveIntent();
        LibrarySyncRunRequestTableCompanion row = LibrarySyncRunRequestTableCompanion::insert(
            serverId, kRunContractVersion, syncEnumIndex(request.origin), syncEnumIndex(intent),
            syncEnumIndex(request.target.kind), syncEnumIndex(SyncNetworkGrant::none), runPlanCode(planKind, intent),
            0, key, now, now);
        row.targetKey = QString();
        row.status = kRequestQueued;
        TableWriter writer(connection);
        return writer.insert(tablesOf(connection).librarySyncRunRequestTable(), row).value();
    });
}

std::optional<LibrarySyncRunAttemptTableData> beginRunAttempt(Connection& connection, bool isBackgroundExecution,
                                                              const QDateTime& now, qint64 requestId)
{
    return inOneTransaction(connection, [&]() -> std::optional<LibrarySyncRunAttemptTableData> {
        CachedStatement startLease = connection.cached(QString::fromLatin1(kStartRequestSql));
        Statement& start = *startLease;
        start.bindInt64(1, seconds(now));
        start.bindInt64(2, requestId);
        start.run();
        // No row changed means the request is missing or already finished, and no attempt is
        // created. The count must be read before the next statement replaces it.
        if (connection.changes() != 1) {
            return std::nullopt;
        }
        // Leaves the request with a single running attempt. If attempt 3 of request 7 is still
        // running, it becomes interrupted before attempt 4 is inserted, and completeRun then
        // refuses attempt 3.
        CachedStatement interruptLease = connection.cached(QString::fromLatin1(kInterruptRunningAttemptsSql));
        Statement& interrupt = *interruptLease;
        interrupt.bindInt64(1, requestId);
        interrupt.run();

        LibrarySyncRunAttemptTableCompanion attempt = LibrarySyncRunAttemptTableCompanion::insert(requestId, now);
        attempt.status = kAttemptRunning;
        attempt.ownerKind = isBackgroundExecution ? kAttemptOwnerBackground : kAttemptOwnerForeground;
        TableWriter writer(connection);
        const qint64 attemptId = writer.insert(tablesOf(connection).librarySyncRunAttemptTable(), attempt).value();

        // Reads the row back so the caller gets it as stored, including columns the insert did not
        // set.
        Statement select = connection.prepare(QString::fromLatin1(kSelectAttemptSql));
        select.bindInt64(1, attemptId);
        return rule_sql::readOptionalRow<LibrarySyncRunAttemptTable>(select);
    });
}

// Returns false, with nothing written, when the attempt is no longer running, belongs to another
// request, or the request is not in a state that may finish. A run whose attempt was interrupted
// by a requeue therefore cannot record an outcome, and a repeated call adds no second one.
bool completeRun(Connection& connection, const QDateTime& now, const SyncRunOutcome& outcome, qint64 requestId,
                 std::optional<qint64> attemptId)
{
    return inOneTransaction(connection, [&]() -> bool {
        if (attemptId) {
            // The attempt must belong to this request, or one request's end
            // would finish another's attempt.
            CachedStatement runningLease = connection.cached(QString::fromLatin1(kAttemptIsRunningSql));
            Statement& running = *runningLease;
            running.bindInt64(1, *attemptId);
            running.bindInt64(2, requestId);
            if (running.step() != StepResult::Row) {
                return false;
            }
        }
        // An attempt id selects the statement that accepts any unfinished request; without one the
        // request must still be queued.
        Statement finish = connection.prepare(
            QString::fromLatin1(attemptId ? kFinishRequestWithAttemptSql : kFinishQueuedRequestSql));
        finish.bindInt64(1, seconds(now));
        finish.bindInt64(2, requestId);
        finish.run();
        if (connection.changes() != 1) {
            return false;
        }
        if (attemptId) {
            CachedStatement finishAttemptLease = connection.cached(QString::fromLatin1(kFinishAttemptSql));
            Statement& finishAttempt = *finishAttemptLease;
            finishAttempt.bindInt64(1, seconds(now));
            finishAttempt.bindInt64(2, *attemptId);
            finishAttempt.run();
        }
        LibrarySyncRunOutcomeTableCompanion row = LibrarySyncRunOutcomeTableCompanion::insert(
            requestId, syncEnumIndex(outcome.kind), syncEnumIndex(outcome.safeReason), now);
        // Stays NULL for a request finished from the queue, so its history entry has no start
        // time.
        row.attemptId = attemptId;
        row.requestCount = outcome.requestCount;
        row.byteCount = outcome.byteCount;
        TableWriter writer(connection);
        writer.insert(tablesOf(connection).librarySyncRunOutcomeTable(), row);
        return true;
    });
}

// The requests keep their id and coalescing key, so an equal request still finds them, and the
// next beginRunAttempt adds a new attempt. The transaction keeps an interrupted attempt from being
// seen under a request that still reads as running.
void requeueInterruptedRuns(Connection& connection, qint64 serverId, const QDateTime& now)
{
    inOneTransaction(connection, [&] {
        CachedStatement attemptsLease = connection.cached(QString::fromLatin1(kInterruptServerAttemptsSql));
        Statement& attempts = *attemptsLease;
        attempts.bindInt64(1, serverId);
        attempts.run();
        Statement requests = connection.prepare(QString::fromLatin1(kRequeueRequestsSql));
        requests.bindInt64(1, seconds(now));
        requests.bindInt64(2, serverId);
        requests.run();
    });
}

// Replaces the whole telemetry value; nothing is merged. False means the attempt is missing or no
// longer running.
bool updateRunAttempt(Connection& connection, qint64 attemptId, const OrderedJson& telemetry)
{
    // Telemetry carries what the run saw, error texts among it.
    CachedStatement updateLease = connection.cached(QString::fromLatin1(kUpdateTelemetrySql));
    Statement& update = *updateLease;
    update.bindText(1, dumpOrderedJson(redactJsonCredentials(telemetry)));
    update.bindInt64(2, attemptId);
    update.run();
    return connection.changes() == 1;
}

// Age is measured from the attempt's start, not its end. A running attempt keeps its telemetry
// however old it is, and the row itself stays.
void clearStaleAttemptTelemetry(Connection& connection, const QDateTime& cutoff)
{
    CachedStatement clearLease = connection.cached(QString::fromLatin1(kClearStaleTelemetrySql));
    Statement& clear = *clearLease;
    clear.bindInt64(1, seconds(cutoff));
    clear.run();
}

// completeRun stamps the outcome and its request with the same time, so one cutoff takes both.
// Outcomes go first because they refer to requests. Queued and running requests stay at any age.
void pruneRunHistory(Connection& connection, const QDateTime& cutoff)
{
    inOneTransaction(connection, [&] {
        CachedStatement outcomesLease = connection.cached(QString::fromLatin1(kPruneOutcomesSql));
        Statement& outcomes = *outcomesLease;
        outcomes.bindInt64(1, seconds(cutoff));
        outcomes.run();
        CachedStatement requestsLease = connection.cached(QString::fromLatin1(kPruneRequestsSql));
        Statement& requests = *requestsLease;
        requests.bindInt64(1, seconds(cutoff));
        requests.run();
    });
}

QList<LibrarySyncRunHistoryEntry> readRunHistory(Connection& connection, qint64 serverId)
{
    CachedStatement selectLease = connection.cached(QString::fromLatin1(kReadHistorySql));
    Statement& select = *selectLease;
    select.bindInt64(1, serverId);
    QList<LibrarySyncRunHistoryEntry> entries;
    // Looks columns up by name, so the aliases in kReadHistorySql must match the names used here.
    const auto integer = [&](const char* name) { return select.columnInt64(select.columnIndex(std::string(name))); };
    while (select.step() == StepResult::Row) {
        LibrarySyncRunHistoryEntry entry;
        entry.outcomeId = integer("outcome_id");
        entry.requestId = integer("request_id");
        entry.origin = syncEnumFromIndex<SyncRunOrigin>(integer("origin"));
        entry.intent = syncEnumFromIndex<SyncRunIntent>(integer("intent"));
        entry.targetKind = syncEnumFromIndex<LibrarySyncTargetKind>(integer("target_kind"));
        entry.outcomeKind = syncEnumFromIndex<SyncRunOutcomeKind>(integer("outcome_kind"));
        // Kept beside the plan kind because the kind alone cannot tell code 3 from code 4. An
        // unknown code throws on the next line and ends the whole read.
        entry.planCode = integer("plan_kind");
        entry.planKind = planKindOfRunPlanCode(entry.planCode);
        const qint64 reason = integer("safe_reason");
        const qint64 reasonCount = QMetaEnum::fromType<SyncSafeReason>().keyCount();
        // A stored number outside the enum becomes unknownFailure instead of an invalid value. The
        // check takes the enum's values to run from 0 without gaps: with 5 keys, 4 is cast and 5
        // falls back.
        entry.safeReason = reason >= 0 && reason < reasonCount ? static_cast<SyncSafeReason>(reason)
                                                               : SyncSafeReason::unknownFailure;
        entry.requestCount = integer("request_count");
        entry.byteCount = integer("byte_count");
        entry.completedAt = dateTimeFromSeconds(integer("completed_at"));
        const int startedIndex = select.columnIndex(std::string("attempt_started_at"));
        // SQLite reads a NULL integer as 0, which would show as a start in 1970, so the field is
        // left unset instead.
        if (!select.columnIsNull(startedIndex)) {
            entry.attemptStartedAt = dateTimeFromSeconds(select.columnInt64(startedIndex));
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace tarlo
