/*
 * Decides which run may sync a server's library by keeping one lease row per server, and records
 * sync operations in a ledger of bounded length. A take reads the row, lets the upsert's own
 * conditions decide, then reads the row back to learn the outcome. Renewal and release match on
 * the owner token, so a run that has lost its lease changes nothing. Sign-out overwrites the
 * leases of the configured servers, which holds off new takers until those rows expire or are
 * cleared. Ledger rows are trimmed and read in the same newest-first order, which the search for
 * the latest removal depends on.
 */
#include "database/rules/library_sync_execution_lease_rules.h"

#include "common/credential_redaction.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/rules/library_sync_work_rules.h"
#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/sync_lease_owner_lock.h"
#include "database/sync_write_fence.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace tarlo {

using namespace library_sync_lease;
using rule_sql::inOneTransaction;
using rule_sql::seconds;

namespace {

constexpr char kSelectLeaseSql[] = "SELECT * FROM library_sync_execution_lease WHERE server_id = ?";

// ?1 server, ?2 token, ?3 kind, ?4 now, ?5 expiry, ?6 the token of a holder
// whose process is gone (or null). The conditions of a taking sit in the
// statement itself, so the read and the write cannot be separated by
// another writer.
constexpr char kTakeLeaseSql[] =
    "INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, started_at, heartbeat_at, expires_at) "
    "VALUES (?1, ?2, ?3, ?4, ?4, ?5) "
    "ON CONFLICT (server_id) DO UPDATE SET "
    "started_at = CASE WHEN owner_token = excluded.owner_token THEN started_at ELSE excluded.started_at END, "
    "owner_token = excluded.owner_token, owner_kind = excluded.owner_kind, "
    "heartbeat_at = excluded.heartbeat_at, expires_at = excluded.expires_at "
    "WHERE expires_at <= excluded.heartbeat_at OR owner_token = excluded.owner_token "
    "OR (owner_kind = 'androidWorker' AND excluded.owner_kind = 'foreground') OR owner_token = ?6";

// Matches on the token but not on the expiry, so a holder that is late can still renew as long as
// nobody else has taken the row.
constexpr char kRenewLeaseSql[] =
    "UPDATE library_sync_execution_lease SET heartbeat_at = ?, expires_at = ? WHERE server_id = ? AND owner_token = ?";

constexpr char kReleaseLeaseSql[] = "DELETE FROM library_sync_execution_lease WHERE server_id = ? AND owner_token = ?";

constexpr char kClearSignoutLeaseSql[] =
    "DELETE FROM library_sync_execution_lease WHERE server_id = ? AND owner_kind = 'signout'";

// Inserts or overwrites whatever the row held; an upsert, never a replace.
constexpr char kSignOutLeasesSql[] =
    "INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, started_at, heartbeat_at, expires_at) "
    "SELECT id, ?1, 'signout', ?2, ?2, ?3 FROM server_config WHERE true "
    "ON CONFLICT (server_id) DO UPDATE SET owner_token = excluded.owner_token, owner_kind = excluded.owner_kind, "
    "started_at = excluded.started_at, heartbeat_at = excluded.heartbeat_at, expires_at = excluded.expires_at";

// Keeps the newest ?2 entries of one server. The id settles ties between entries with the same
// time, so the cut is well defined and agrees with the order of kReadLedgerSql.
constexpr char kTrimLedgerSql[] =
    "DELETE FROM library_sync_operation_ledger WHERE server_id = ?1 AND id NOT IN ("
    "SELECT id FROM library_sync_operation_ledger WHERE server_id = ?1 "
    "ORDER BY occurred_at DESC, id DESC LIMIT ?2)";

constexpr char kReadLedgerSql[] =
    "SELECT * FROM library_sync_operation_ledger WHERE server_id = ? ORDER BY occurred_at DESC, id DESC LIMIT ?";

// Qt::ISODate leaves out milliseconds, and the conversion to UTC makes the text independent of the
// device's time zone.
QString isoUtc(const QDateTime& value)
{
    return value.toUTC().toString(Qt::ISODate);
}

// Yields a value only for a JSON integer. A missing key, a string or a number such as 2.5 gives
// nullopt, which the caller can tell apart from a real 0.
std::optional<qint64> wholeCount(const OrderedJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<qint64>();
}

} // namespace

QString newLeaseOwnerToken()
{
    return newSyncLeaseOwnerToken(12);
}

// The fixed prefix is followed by a random 32-bit number in decimal, drawn from the system
// generator.
QString newSignOutLeaseToken()
{
    return QStringLiteral("signout:") + QString::number(QRandomGenerator::system()->generate());
}

// Throws for a kind that may not run a sync. The taking functions below do not make this check
// themselves.
void checkExecutionOwnerKind(SyncLeaseOwnerKind ownerKind)
{
    if (ownerKind != SyncLeaseOwnerKind::foreground && ownerKind != SyncLeaseOwnerKind::androidWorker) {
        throw std::invalid_argument("executionOwnerKind: must be foreground or androidWorker");
    }
}

std::optional<LibrarySyncExecutionLeaseTableData> getExecutionLease(Connection& connection, qint64 serverId)
{
    Statement select = connection.prepare(QString::fromLatin1(kSelectLeaseSql));
    select.bindInt64(1, serverId);
    return rule_sql::readOptionalRow<LibrarySyncExecutionLeaseTable>(select);
}

// The expiry second itself no longer counts: with an expiry of 1000 the lease is valid at 999 and
// free at 1000. This must stay the exact opposite of the expires_at <= heartbeat_at test in
// kTakeLeaseSql.
bool isLeaseValid(const LibrarySyncExecutionLeaseTableData& lease, const QDateTime& now)
{
    return seconds(lease.expiresAt) > seconds(now);
}

// Besides a free row, four existing rows can be taken: an expired one, the caller's own, an
// androidWorker's when the caller is foreground, and one whose owner is gone. An androidWorker
// cannot pre-empt a live foreground run. Taking one's own row again extends it and keeps
// started_at.
ExecutionLeaseTake takeExecutionLeaseRow(Connection& connection, const QDateTime& now, SyncLeaseOwnerKind ownerKind,
                                         const QString& ownerToken, qint64 serverId, std::chrono::seconds validity)
{
    return inOneTransaction(connection, [&]() -> ExecutionLeaseTake {
        const std::optional<LibrarySyncExecutionLeaseTableData> before = getExecutionLease(connection, serverId);
        // A live row of another holder whose process is gone is free at once.
        std::optional<QString> goneOwner;
        // The claim comes last, so it is tried only for another holder's live row. An expired row
        // needs no claim, since the statement takes it anyway.
        if (before && before->ownerToken != ownerToken && isLeaseValid(*before, now)
            && SyncLeaseOwnerLock::claimGoneOwner(connection.path(), before->ownerToken)) {
            goneOwner = before->ownerToken;
        }
        CachedStatement takeLease = connection.cached(QString::fromLatin1(kTakeLeaseSql));
        Statement& take = *takeLease;
        take.bindInt64(1, serverId);
        take.bindText(2, ownerToken);
        take.bindText(3, storedWordOf(ownerKind));
        take.bindInt64(4, seconds(now));
        // The expiry counts from the given time, not from the old expiry: now 1000 with a validity
        // of 90 seconds gives 1090.
        take.bindInt64(5, seconds(now) + validity.count());
        if (goneOwner) {
            take.bindText(6, *goneOwner);
        } else {
            // Comparing owner_token with NULL is never true in SQL, so the gone-owner condition
            // then matches no row.
            take.bindNull(6);
        }
        take.run();
        // An upsert whose WHERE fails leaves the row alone without an error, so only reading the
        // row again shows who holds it.
        const std::optional<LibrarySyncExecutionLeaseTableData> after = getExecutionLease(connection, serverId);
        const bool holds = after && after->ownerToken == ownerToken;
        // Runs only when the row passed from one token to another. A first take or a repeated take
        // by the same owner must not requeue, or the owner's own running work would be handed out
        // again. It shares the take's transaction, so the lease and the requeued work change
        // together.
        if (holds && before && before->ownerToken != ownerToken) {
            // The previous holder's run is gone or pre-empted: its work and
            // its run requests wait to be taken up again.
            LibrarySyncWorkStore(connection).requeueRunning(serverId, now);
            requeueInterruptedRuns(connection, serverId, now);
        }
        // The gone owner's token is reported only when the take succeeded.
        return ExecutionLeaseTake{holds, holds ? goneOwner : std::nullopt};
    });
}

bool acquireExecutionLease(Connection& connection, const QDateTime& now, SyncLeaseOwnerKind ownerKind,
                           const QString& ownerToken, qint64 serverId, std::chrono::seconds validity)
{
    // Inside a caller's transaction the take can still be rolled back after this function returns,
    // so the gone owner is removed only when no transaction was open on entry.
    const bool ownTransaction = !connection.inTransaction();
    const ExecutionLeaseTake take = takeExecutionLeaseRow(connection, now, ownerKind, ownerToken, serverId, validity);
    if (ownTransaction && take.goneOwnerToken) {
        SyncLeaseOwnerLock::removeGoneOwner(connection.path(), *take.goneOwnerToken);
    }
    return take.held;
}

// Returns false when the row is missing or carries another token, which tells the holder that its
// lease is lost.
bool renewExecutionLease(Connection& connection, const QDateTime& now, const QString& ownerToken, qint64 serverId,
                         std::chrono::seconds validity)
{
    CachedStatement renewLease = connection.cached(QString::fromLatin1(kRenewLeaseSql));
    Statement& renew = *renewLease;
    renew.bindInt64(1, seconds(now));
    renew.bindInt64(2, seconds(now) + validity.count());
    renew.bindInt64(3, serverId);
    renew.bindText(4, ownerToken);
    renew.run();
    return connection.changes() == 1;
}

// Returns 1 when the caller's row was deleted and 0 when it no longer held one. A late release
// therefore cannot drop a successor's lease.
int releaseExecutionLease(Connection& connection, const QString& ownerToken, qint64 serverId)
{
    CachedStatement releaseLease = connection.cached(QString::fromLatin1(kReleaseLeaseSql));
    Statement& release = *releaseLease;
    release.bindInt64(1, serverId);
    release.bindText(2, ownerToken);
    release.run();
    return connection.changes();
}

// Needs no token because it matches the kind, so a foreground or androidWorker lease stays in
// place.
int clearSignoutLease(Connection& connection, qint64 serverId)
{
    CachedStatement clearLease = connection.cached(QString::fromLatin1(kClearSignoutLeaseSql));
    Statement& clear = *clearLease;
    clear.bindInt64(1, serverId);
    clear.run();
    return connection.changes();
}

// Takes over live leases too, since the upsert has no condition. A run that held one finds out
// when its next renewal returns false. One token is shared by the rows of all configured servers.
void writeSignOutLeases(Connection& connection, const QDateTime& now)
{
    CachedStatement blockLease = connection.cached(QString::fromLatin1(kSignOutLeasesSql));
    Statement& block = *blockLease;
    block.bindText(1, newSignOutLeaseToken());
    block.bindInt64(2, seconds(now));
    block.bindInt64(3, seconds(now) + kSignOutLeaseValidity.count());
    block.run();
}

qint64 appendLedgerEntry(Connection& connection, const QDateTime& now, const OrderedJson& details,
                         const QString& operation, const QString& reason, qint64 serverId)
{
    // Insert and trim form one transaction, so the ledger is not left above its limit if the trim
    // fails.
    return inOneTransaction(connection, [&]() -> qint64 {
        TableWriter writer(connection);
        const qint64 id = writer
                              .insert(tablesOf(connection).librarySyncOperationLedgerTable(),
                                      LibrarySyncOperationLedgerTableCompanion::insert(
                                          serverId, operation, reason,
                                          dumpOrderedJson(redactJsonCredentials(details)), now))
                              .value();
        CachedStatement trimLease = connection.cached(QString::fromLatin1(kTrimLedgerSql));
        Statement& trim = *trimLease;
        trim.bindInt64(1, serverId);
        trim.bindInt64(2, kLedgerEntriesPerServer);
        trim.run();
        return id;
    });
}

QList<LibrarySyncOperationLedgerTableData> readOperationLedger(Connection& connection, qint64 serverId)
{
    CachedStatement selectLease = connection.cached(QString::fromLatin1(kReadLedgerSql));
    Statement& select = *selectLease;
    select.bindInt64(1, serverId);
    select.bindInt64(2, kLedgerEntriesPerServer);
    QList<LibrarySyncOperationLedgerTableData> entries;
    const LibrarySyncOperationLedgerTable& table = tablesOf(select.connection()).librarySyncOperationLedgerTable();
    while (select.step() == StepResult::Row) {
        entries.append(table.map(select));
    }
    return entries;
}

// The holder key is always present, as null when there is no lease. The holder's owner token is
// left out of the details.
OrderedJson leaseLostDetails(const std::optional<LibrarySyncExecutionLeaseTableData>& holder)
{
    OrderedJson details = OrderedJson::object();
    if (!holder) {
        details["holder"] = nullptr;
        return details;
    }
    OrderedJson row = OrderedJson::object();
    row["ownerKind"] = jsonString(holder->ownerKind.text());
    row["startedAt"] = jsonString(isoUtc(holder->startedAt));
    row["heartbeatAt"] = jsonString(isoUtc(holder->heartbeatAt));
    row["expiresAt"] = jsonString(isoUtc(holder->expiresAt));
    details["holder"] = std::move(row);
    return details;
}

// Expects entries newest first, as readOperationLedger returns them, because the first match wins.
// An unreadable or incomplete entry is passed over and the search goes on to older ones.
std::optional<LedgerRemovalSummary> latestLedgerRemoval(const QList<LibrarySyncOperationLedgerTableData>& entries)
{
    for (const LibrarySyncOperationLedgerTableData& entry : entries) {
        if (entry.operation != QLatin1String("catalogPromotion")
            && entry.operation != QLatin1String("starredReconciliation")) {
            continue;
        }
        const std::optional<OrderedJson> details = tryParseOrderedJson(entry.detailsJson);
        if (!details || !details->is_object()) {
            continue;
        }
        const auto removed = details->find("removed");
        if (removed == details->end() || !removed->is_object()) {
            continue;
        }
        const auto artists = wholeCount(*removed, "artists");
        const auto albums = wholeCount(*removed, "albums");
        const auto songs = wholeCount(*removed, "songs");
        // All three counts must be present and their sum positive: 0, 0 and 0 is skipped, while 0
        // artists, 2 albums and 15 songs give 17 and are returned.
        if (!artists || !albums || !songs || *artists + *albums + *songs <= 0) {
            continue;
        }
        return LedgerRemovalSummary{*artists, *albums, *songs, entry.occurredAt};
    }
    return std::nullopt;
}

} // namespace tarlo
