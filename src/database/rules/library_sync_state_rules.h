#pragma once

// The writes and values of the per-server sync state: the ensured default
// row, upserts of the present columns only, the candidate cycle, the
// deletion-candidate digest, the promotion diagnostics and the failure
// back-off. (The upgrade seeds the rows in the schema's migration steps.)

#include "common/ordered_json.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/tables/library_sync_state_table.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tarlo {

class Connection;

// The server's row, created with every column at its default first when it
// is missing. Throws std::runtime_error when the server has no configuration
// row (nothing is created then).
LibrarySyncStateTableData ensureSyncState(Connection& connection, qint64 serverId);

// Writes exactly the present slots: inserted (absent columns at their
// defaults) or updated (absent columns kept). Nothing is written for a server
// without a configuration row. Throws std::invalid_argument without serverId.
void upsertSyncState(Connection& connection, const LibrarySyncStateTableCompanion& change);

// The platform's background-work observation; an empty member leaves its
// column alone, the two clear flags write NULL.
struct AndroidBackgroundStateUpdate {
    std::optional<qint64> attemptCount;
    std::optional<QString> workId;
    bool clearWorkId = false;
    std::optional<QString> workState;
    std::optional<qint64> requestedIntervalMinutes;
    bool clearRequestedIntervalMinutes = false;
    std::optional<QDateTime> scheduleReconciledAt;
    std::optional<QDateTime> workerStartedAt;
    std::optional<QDateTime> workerCompletedAt;
    std::optional<qint64> workerDurationMs;
    std::optional<QString> workerResult;
    std::optional<QString> workerStopReason;
};
void updateAndroidBackgroundState(Connection& connection, qint64 serverId, const AndroidBackgroundStateUpdate& update);

// The digest of the removals that wait for the user's confirmation, and how
// many items they cover. The order in which the ids were collected does not
// matter.
struct DeletionCandidate {
    QString fingerprint;
    qint64 count = 0;
    bool operator==(const DeletionCandidate&) const = default;
};
DeletionCandidate deletionCandidate(qint64 generation, const QDateTime& candidateStartedAt, QStringList artistIds,
                                    QStringList albumIds, QStringList songIds);

// last_promotion_diagnostics_json, members in their stored order.
struct LibraryPromotionDiagnostics {
    qint64 analysisDurationMs = 0;
    qint64 applyDurationMs = 0;
    qint64 unchanged = 0;
    qint64 artistChanged = 0;
    qint64 albumChanged = 0;
    qint64 songChanged = 0;
    qint64 removedSongs = 0;
    qint64 pages = 0;
    qint64 maximumPageSize = 0;
    qint64 maximumPageLatencyMs = 0;
    qint64 rssGrowthBytes = 0;
    qint64 aliases = 0;
    qint64 albumAliases = 0;
    qint64 artistAliases = 0;
    bool operator==(const LibraryPromotionDiagnostics&) const = default;

    qint64 changed() const { return artistChanged + albumChanged + songChanged; }
    OrderedJson toJson() const;
};

// The earliest next catalogue run after a failure that made the streak
// failureStreak: a minute for the first two busy-database failures, else 15
// minutes doubling per failure up to 6 hours; a later retry time of the run
// itself wins.
QDateTime syncFailureBackoff(const QDateTime& now, qint64 failureStreak, bool databaseBusy,
                             const std::optional<QDateTime>& runRetryAt = std::nullopt);

// While three or more runs failed in a row and the back-off has not passed,
// catalogue requests of the timer and the background worker are held back.
bool isEndpointCircuitOpen(const LibrarySyncStateTableData& state, const QDateTime& now, SyncRunOrigin origin);

// ---- The candidate cycle, as change sets of the server's row ----

// Whether a stored candidate is taken up again by a catalogue run.
struct CandidateResumeInputs {
    QDateTime now;
    // The server is scanning, or reports another scan token than when the
    // candidate began.
    bool scanMovedOn = false;
    // The user confirmed the deletions of exactly this candidate and the
    // confirmation has not been acted on yet.
    bool confirmationPending = false;
};
bool mayResumeCandidate(const LibrarySyncStateTableData& state, const CandidateResumeInputs& inputs);

// A new candidate: the next generation, collecting, started now.
LibrarySyncStateTableCompanion newCandidateChange(const LibrarySyncStateTableData& state, const QDateTime& now);
// The candidate's removals wait for the user's confirmation.
LibrarySyncStateTableCompanion awaitDeletionConfirmationChange(qint64 serverId, const DeletionCandidate& deletion);
// The one write of a completed promotion.
LibrarySyncStateTableCompanion promotionCompletedChange(qint64 serverId, qint64 promotedGeneration,
                                                       const LibraryPromotionDiagnostics& diagnostics);
// The held candidate is given up from the review of removed items.
LibrarySyncStateTableCompanion discardCandidateChange(qint64 serverId);

// ---- What the readers derive from the row ----

// The library still needs its first sync.
bool needsInitialSync(const std::optional<QDateTime>& serverLastSynced, const LibrarySyncStateTableData& state);

// When the next automatic check is planned: the stored time, else the last
// check (or the server's last sync) plus the interval, else now.
QDateTime plannedAutomaticCheckAt(const LibrarySyncStateTableData& state,
                                  const std::optional<QDateTime>& serverLastSynced, std::chrono::seconds interval,
                                  const QDateTime& now);

// A phone background worker counts as running while its lease is held and
// unexpired, or while its last start is under 540 s old with no completion
// at or after it.
bool isBackgroundWorkerRunning(const LibrarySyncStateTableData& state,
                               const std::optional<StoredName<SyncLeaseOwnerKind>>& leaseOwnerKind,
                               const std::optional<QDateTime>& leaseExpiresAt, const QDateTime& now);

// "url|api_version" of the server configuration.
QString providerFingerprint(const QString& url, const QString& apiVersion);

} // namespace tarlo
