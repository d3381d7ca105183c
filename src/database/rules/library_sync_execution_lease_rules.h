#pragma once

// The execution lease that lets one library-sync run per server write, the
// sign-out block, and the short per-server journal of notable sync
// operations. Each operation is one statement or one transaction on the
// writer, so processes sharing the file see one holder at a time.

#include "common/ordered_json.h"
#include "database/tables/library_sync_execution_lease_table.h"
#include "database/tables/library_sync_operation_ledger_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tarlo {

class Connection;

namespace library_sync_lease {

inline constexpr std::chrono::seconds kLeaseValidity{600};
inline constexpr std::chrono::seconds kLeaseHeartbeat{60};
inline constexpr std::chrono::seconds kSignOutLeaseValidity{900};

inline constexpr int kLedgerEntriesPerServer = 50;

} // namespace library_sync_lease

// 24 lower-case hexadecimal digits from 12 bytes of the system's secure
// random source, high half of each byte first.
QString newLeaseOwnerToken();

// "signout:" and a secure random number in 0 to 4294967295.
QString newSignOutLeaseToken();

// Throws std::invalid_argument (named "executionOwnerKind") unless the kind is
// one a run may take the lease as: foreground or androidWorker.
void checkExecutionOwnerKind(SyncLeaseOwnerKind ownerKind);

std::optional<LibrarySyncExecutionLeaseTableData> getExecutionLease(Connection& connection, qint64 serverId);

// A lease is valid while it expires after now.
bool isLeaseValid(const LibrarySyncExecutionLeaseTableData& lease, const QDateTime& now);

struct ExecutionLeaseTake {
    bool held = false;
    // The holder found gone whose row this take replaced. Its lock file is
    // the only proof that it is gone, so it is removed only once the take
    // is committed (SyncLeaseOwnerLock::removeGoneOwner).
    std::optional<QString> goneOwnerToken;
};

// Takes the lease when there is none, it has expired, it already holds this
// token, a foreground run takes it from the background worker, or the
// process of its holder is gone (SyncLeaseOwnerLock). Taking it over from
// another token requeues the server's running sync work and runs. The
// validity is the lease's 600 s unless given.
ExecutionLeaseTake takeExecutionLeaseRow(Connection& connection, const QDateTime& now, SyncLeaseOwnerKind ownerKind,
                                         const QString& ownerToken, qint64 serverId,
                                         std::chrono::seconds validity = library_sync_lease::kLeaseValidity);

// takeExecutionLeaseRow; returns whether the caller holds the lease. When it
// ran in its own transaction, a gone holder's file is removed after the
// commit; inside a caller's transaction the file stays.
bool acquireExecutionLease(Connection& connection, const QDateTime& now, SyncLeaseOwnerKind ownerKind,
                           const QString& ownerToken, qint64 serverId,
                           std::chrono::seconds validity = library_sync_lease::kLeaseValidity);

// Moves the heartbeat and expiry where server and token match; true when
// exactly one row changed.
bool renewExecutionLease(Connection& connection, const QDateTime& now, const QString& ownerToken, qint64 serverId,
                         std::chrono::seconds validity = library_sync_lease::kLeaseValidity);

// Gives the lease up; a row of another holder is left alone. Returns the
// rows deleted (0 or 1).
int releaseExecutionLease(Connection& connection, const QString& ownerToken, qint64 serverId);

// After a sign-in over a kept server row: lifts that server's sign-out block.
// Returns the rows deleted.
int clearSignoutLease(Connection& connection, qint64 serverId);

// Blocks runs of every configured server for 900 s with one sign-out token.
void writeSignOutLeases(Connection& connection, const QDateTime& now);

// ---- Operation ledger ----

// Appends an entry with occurred_at = now and keeps only the server's newest
// 50 (by occurred_at, then id). Credentials in the details (an error text
// with a request address, say) are redacted before they are stored.
// Returns the new entry's id.
qint64 appendLedgerEntry(Connection& connection, const QDateTime& now, const OrderedJson& details,
                         const QString& operation, const QString& reason, qint64 serverId);

// The server's newest 50 entries, newest first.
QList<LibrarySyncOperationLedgerTableData> readOperationLedger(Connection& connection, qint64 serverId);

// The details of an "executionLeaseLost" entry: the lease row found, or null.
OrderedJson leaseLostDetails(const std::optional<LibrarySyncExecutionLeaseTableData>& holder);

// What the last sync removed, as the sync settings screen shows it.
struct LedgerRemovalSummary {
    qint64 artists = 0;
    qint64 albums = 0;
    qint64 songs = 0;
    QDateTime occurredAt;
    bool operator==(const LedgerRemovalSummary&) const = default;
};

// The first entry (in the order given, newest first) of a catalogue promotion
// or starred reconciliation whose "removed" counts add up to more than 0.
// Entries whose details are no JSON object or lack those counts are skipped.
std::optional<LedgerRemovalSummary> latestLedgerRemoval(const QList<LibrarySyncOperationLedgerTableData>& entries);

} // namespace tarlo
