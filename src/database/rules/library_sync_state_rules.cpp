/*
 * Keeps the one row of library_sync_state that belongs to a server and derives the decisions that
 * rest on it. The functions that take a connection read or write the row, while the rest touch no
 * database: they turn row values into an answer, or into a change set holding just the columns to
 * alter. Such a change set takes effect once it is passed to upsertSyncState, which leaves absent
 * columns as they were. In a change set, an empty optional assigned to a slot writes NULL, whereas
 * an untouched slot is absent. A candidate moves from collecting, possibly through awaiting
 * confirmation, to either promotion or discard.
 */
#include "database/rules/library_sync_state_rules.h"

#include "common/exponential_backoff.h"
#include "database/database_errors.h"
#include "database/rules/rule_support.h"
#include "database/rules/server_config_rules.h"
#include "database/sqlite/connection.h"
#include "database/sqlite/sql_value.h"
#include "database/tables/database_tables.h"

#include <QCryptographicHash>

#include <algorithm>
#include <stdexcept>

namespace tarlo {

using rule_sql::inOneTransaction;
using rule_sql::seconds;

namespace {

constexpr char kSelectStateSql[] = "SELECT * FROM library_sync_state WHERE server_id = ?";

// Selecting the id out of server_config makes the insert add no row for an unknown server, and OR
// IGNORE leaves an already existing row as it is.
constexpr char kEnsureStateSql[] =
    "INSERT OR IGNORE INTO library_sync_state (server_id) SELECT id FROM server_config WHERE id = ?";

std::optional<LibrarySyncStateTableData> readState(Connection& connection, qint64 serverId)
{
    CachedStatement selectLease = connection.cached(QString::fromLatin1(kSelectStateSql));
    Statement& select = *selectLease;
    select.bindInt64(1, serverId);
    return rule_sql::readOptionalRow<LibrarySyncStateTable>(select);
}

// Takes the list by value, so the sort works on its own copy. Duplicates stay in the array.
OrderedJson sortedIds(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    OrderedJson array = OrderedJson::array();
    for (const QString& id : ids) {
        array.push_back(jsonString(id));
    }
    return array;
}

} // namespace

LibrarySyncStateTableData ensureSyncState(Connection& connection, qint64 serverId)
{
    // The common case ends here, with a read and no write transaction.
    if (std::optional<LibrarySyncStateTableData> existing = readState(connection, serverId)) {
        return *existing;
    }
    return inOneTransaction(connection, [&]() -> LibrarySyncStateTableData {
        CachedStatement ensureLease = connection.cached(QString::fromLatin1(kEnsureStateSql));
        Statement& ensure = *ensureLease;
        ensure.bindInt64(1, serverId);
        ensure.run();
        // Reading back picks up the column defaults filled in by the database. It also tells the
        // cases apart: still no row means that server_config has no such id, because an ignored
        // duplicate would be found here.
        std::optional<LibrarySyncStateTableData> created = readState(connection, serverId);
        if (!created) {
            throw ServerNotConfiguredException(serverId);
        }
        return *created;
    });
}

// Builds the statement from the present slots, so its text varies with the change set. For
// server_id and failure_streak, say, it inserts both columns but updates only the second on
// conflict.
void upsertSyncState(Connection& connection, const LibrarySyncStateTableCompanion& change)
{
    // The id is needed twice: as the conflict key among the columns and as the final parameter
    // that looks up server_config.
    if (change.serverId.isAbsent()) {
        throw std::invalid_argument("upsertSyncState: the change set has no serverId");
    }
    const LibrarySyncStateTable& table = tablesOf(connection).librarySyncStateTable();
    const QList<ValidationFailure> failures = table.validateIntegrity(change, false);
    if (!failures.isEmpty()) {
        throw InvalidDataException(table.actualTableName(), failures);
    }
    const ColumnValues values = change.toColumns();
    QStringList names;
    QStringList placeholders;
    QStringList updates;
    for (const ColumnValue& value : values) {
        const QString name = QString::fromLatin1(value.column->sqlName);
        names.append(name);
        placeholders.append(QStringLiteral("?"));
        // The conflict key already matches, so it is left out of the update list. A change set
        // holding nothing else leaves that list empty, and the statement then ends in DO NOTHING.
        if (name != QLatin1String("server_id")) {
            updates.append(name + QStringLiteral(" = excluded.") + name);
        }
    }
    // Column names come from the table's own declaration, never from input.
    const QString sql = QStringLiteral("INSERT INTO library_sync_state (%1) SELECT %2 FROM server_config WHERE id = ? "
                                       "ON CONFLICT (server_id) DO %3")
                            .arg(names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")),
                                 updates.isEmpty() ? QStringLiteral("NOTHING")
                                                   : QStringLiteral("UPDATE SET ") + updates.join(QStringLiteral(", ")));
    Statement upsert = connection.prepare(sql);
    int index = 1;
    for (const ColumnValue& value : values) {
        bindSqlValue(upsert, index++, value.value);
    }
    // After the loop, index points one past the column values, which is the placeholder in the
    // WHERE clause: with three columns it is parameter 4.
    upsert.bindInt64(index, change.serverId.value());
    upsert.run();
}

// Collects the given members into one change set and writes them with a single upsert. With no
// member set, an existing row stays unchanged, but a missing row of a configured server is still
// created with defaults.
void updateAndroidBackgroundState(Connection& connection, qint64 serverId, const AndroidBackgroundStateUpdate& update)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    if (update.attemptCount) {
        change.androidWorkAttemptCount = *update.attemptCount;
    }
    // The clear flag is tested first, so it wins when a new id is passed as well.
    if (update.clearWorkId) {
        change.androidWorkId = std::optional<QString>();
    } else if (update.workId) {
        change.androidWorkId = update.workId;
    }
    if (update.workState) {
        change.androidWorkState = update.workState;
    }
    if (update.clearRequestedIntervalMinutes) {
        change.androidRequestedIntervalMinutes = std::optional<qint64>();
    } else if (update.requestedIntervalMinutes) {
        change.androidRequestedIntervalMinutes = update.requestedIntervalMinutes;
    }
    // Dereferences without a check, so it may be called only after the member was found to be set.
    const auto utc = [](const std::optional<QDateTime>& value) {
        return std::optional<QDateTime>(value->toUTC());
    };
    if (update.scheduleReconciledAt) {
        change.androidScheduleReconciledAt = utc(update.scheduleReconciledAt);
    }
    if (update.workerStartedAt) {
        change.androidWorkerStartedAt = utc(update.workerStartedAt);
    }
    if (update.workerCompletedAt) {
        change.androidWorkerCompletedAt = utc(update.workerCompletedAt);
    }
    if (update.workerDurationMs) {
        change.androidWorkerDurationMs = update.workerDurationMs;
    }
    if (update.workerResult) {
        change.androidWorkerResult = update.workerResult;
    }
    if (update.workerStopReason) {
        change.androidWorkerStopReason = update.workerStopReason;
    }
    upsertSyncState(connection, change);
}

// Hashes a JSON array of generation, start time and the three sorted id lists. For generation 7
// with artists b and a, no albums and song c, it is [7, start, ["a","b"], [], ["c"]] and the count
// is 3. Keeping the lists nested means that an id moved from artists to albums changes the digest.
// Altering this layout would make newly computed digests differ from those already stored.
DeletionCandidate deletionCandidate(qint64 generation, const QDateTime& candidateStartedAt, QStringList artistIds,
                                    QStringList albumIds, QStringList songIds)
{
    // Counted before the lists are moved away below.
    const qint64 count = artistIds.size() + albumIds.size() + songIds.size();
    OrderedJson array = OrderedJson::array();
    array.push_back(generation);
    array.push_back(seconds(candidateStartedAt));
    array.push_back(sortedIds(std::move(artistIds)));
    array.push_back(sortedIds(std::move(albumIds)));
    array.push_back(sortedIds(std::move(songIds)));
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(dumpOrderedJsonUtf8(array)), QCryptographicHash::Sha256);
    return {QString::fromLatin1(digest.toHex()), count};
}

// The key order here is the stored order. The member "changed" is computed from the artist, album
// and song counts, for example 1 + 2 + 3 = 6, and does not include removedSongs.
OrderedJson LibraryPromotionDiagnostics::toJson() const
{
    OrderedJson object = OrderedJson::object();
    object["analysisDurationMs"] = analysisDurationMs;
    object["applyDurationMs"] = applyDurationMs;
    object["changed"] = changed();
    object["unchanged"] = unchanged;
    object["artistChanged"] = artistChanged;
    object["albumChanged"] = albumChanged;
    object["songChanged"] = songChanged;
    object["removedSongs"] = removedSongs;
    object["pages"] = pages;
    object["maximumPageSize"] = maximumPageSize;
    object["maximumPageLatencyMs"] = maximumPageLatencyMs;
    object["rssGrowthBytes"] = rssGrowthBytes;
    object["aliases"] = aliases;
    object["albumAliases"] = albumAliases;
    object["artistAliases"] = artistAliases;
    return object;
}

// Streaks 1, 2 and 3 give 15, 30 and 60 minutes, and from streak 6 on the 360-minute cap holds,
// since 480 would exceed it. A busy database waits 60 seconds at streaks 1 and 2, then joins the
// same scale at 60 minutes.
QDateTime syncFailureBackoff(const QDateTime& now, qint64 failureStreak, bool databaseBusy,
                             const std::optional<QDateTime>& runRetryAt)
{
    QDateTime backoff;
    if (databaseBusy && failureStreak < 3) {
        backoff = now.addSecs(60);
    } else {
        backoff = now.addSecs(exponentialBackoff(15, failureStreak - 1, 360) * 60);
    }
    // The run's own retry time can only lengthen the wait, never shorten it.
    if (runRetryAt && *runRetryAt > backoff) {
        return *runRetryAt;
    }
    return backoff;
}

bool isEndpointCircuitOpen(const LibrarySyncStateTableData& state, const QDateTime& now, SyncRunOrigin origin)
{
    // Requests of other origins, such as a pull to refresh, pass even during the back-off.
    if (origin != SyncRunOrigin::timer && origin != SyncRunOrigin::androidWorker) {
        return false;
    }
    // The circuit closes at the very second of nextEligibleAt. A missing time counts as closed,
    // whatever the streak.
    return state.failureStreak > 2 && state.nextEligibleAt && seconds(*state.nextEligibleAt) > seconds(now);
}

bool mayResumeCandidate(const LibrarySyncStateTableData& state, const CandidateResumeInputs& inputs)
{
    // A candidate is always ahead of the promoted generation, so one at or below currentGeneration
    // is left over and cannot be resumed.
    if (!state.candidateGeneration || !state.candidateStatus || *state.candidateGeneration <= state.currentGeneration) {
        return false;
    }
    // A status this build does not know is never resumed.
    if (!state.candidateStatus->value()) {
        return false;
    }
    const bool awaiting = state.candidateStatus == SyncCandidateStatus::awaitingDeletionConfirmation;
    // Fresh means started less than 86400 seconds, one day, ago; exactly one day is too old. A
    // pending confirmation lifts this age limit, but not the scan check below.
    const bool fresh = state.candidateStartedAt && seconds(*state.candidateStartedAt) > seconds(inputs.now) - 86400;
    if (!fresh && !inputs.confirmationPending) {
        return false;
    }
    // A candidate that is still collecting would mix pages from two library states once the scan
    // has moved on. One awaiting confirmation is resumed regardless.
    return awaiting || !inputs.scanMovedOn;
}

// The number comes from currentGeneration, not from the previous candidate. With generation 4
// current, a discarded candidate 5 is followed by another 5, and the start time is what tells the
// two apart in the deletion digest.
LibrarySyncStateTableCompanion newCandidateChange(const LibrarySyncStateTableData& state, const QDateTime& now)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = state.serverId;
    change.candidateGeneration = std::optional<qint64>(state.currentGeneration + 1);
    change.candidateStatus = SyncCandidateStatus::collecting;
    change.candidateStartedAt = std::optional<QDateTime>(now);
    change.candidateCarriedForwardCount = 0;
    return change;
}

LibrarySyncStateTableCompanion awaitDeletionConfirmationChange(qint64 serverId, const DeletionCandidate& deletion)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    change.candidateStatus = SyncCandidateStatus::awaitingDeletionConfirmation;
    // The digest is NULL exactly when nothing waits.
    change.deletionCandidateFingerprint =
        deletion.count > 0 ? std::optional<QString>(deletion.fingerprint) : std::optional<QString>();
    change.deletionCandidateCount = deletion.count;
    return change;
}

// The new current generation and the cleared candidate columns belong in one change set, so that
// no reader sees the promoted generation still listed as a candidate.
LibrarySyncStateTableCompanion promotionCompletedChange(qint64 serverId, qint64 promotedGeneration,
                                                       const LibraryPromotionDiagnostics& diagnostics)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    change.currentGeneration = promotedGeneration;
    change.lastApplyDurationMs = std::optional<qint64>(diagnostics.applyDurationMs);
    change.lastPromotionDiagnosticsJson = std::optional<QString>(dumpOrderedJson(diagnostics.toJson()));
    change.candidateGeneration = std::optional<qint64>();
    change.candidateStatus = std::optional<StoredName<SyncCandidateStatus>>();
    change.candidateStartedAt = std::optional<QDateTime>();
    change.deletionCandidateFingerprint = std::optional<QString>();
    change.deletionCandidateCount = 0;
    return change;
}

// Leaves currentGeneration alone, so the library stays at the last promoted generation.
LibrarySyncStateTableCompanion discardCandidateChange(qint64 serverId)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    change.candidateGeneration = std::optional<qint64>();
    change.candidateStatus = std::optional<StoredName<SyncCandidateStatus>>();
    change.candidateStartedAt = std::optional<QDateTime>();
    change.deletionCandidateFingerprint = std::optional<QString>();
    change.candidateCarriedForwardCount = 0;
    change.deletionCandidateCount = 0;
    return change;
}

// Either recorded sync time is enough to answer no. Without both, a generation above 0 still needs
// the first sync until initialCatalogUsableAt is set.
bool needsInitialSync(const std::optional<QDateTime>& serverLastSynced, const LibrarySyncStateTableData& state)
{
    return !serverLastSynced && !state.lastCatalogSyncedAt
           && (state.currentGeneration == 0 || !state.initialCatalogUsableAt);
}

// A stored time wins even if the interval has changed since. Otherwise a last check at 10:00 with
// a 15-minute interval gives 10:15. The result may lie in the past, which means the check is
// already due.
QDateTime plannedAutomaticCheckAt(const LibrarySyncStateTableData& state,
                                  const std::optional<QDateTime>& serverLastSynced, std::chrono::seconds interval,
                                  const QDateTime& now)
{
    if (state.nextAutomaticCheckAt) {
        return *state.nextAutomaticCheckAt;
    }
    if (state.lastCheckedAt) {
        return state.lastCheckedAt->addSecs(interval.count());
    }
    if (serverLastSynced) {
        return serverLastSynced->addSecs(interval.count());
    }
    return now;
}

bool isBackgroundWorkerRunning(const LibrarySyncStateTableData& state,
                               const std::optional<StoredName<SyncLeaseOwnerKind>>& leaseOwnerKind,
                               const std::optional<QDateTime>& leaseExpiresAt, const QDateTime& now)
{
    // An unexpired worker lease decides at once; without one, the start and completion times below
    // are consulted.
    if (leaseOwnerKind == SyncLeaseOwnerKind::androidWorker && leaseExpiresAt
        && seconds(*leaseExpiresAt) > seconds(now)) {
        return true;
    }
    // A worker started at second 1000 may count as running up to second 1539, but no longer at
    // 1540. The limit keeps a worker that ended without recording a completion from counting as
    // running forever.
    if (!state.androidWorkerStartedAt || seconds(now) - seconds(*state.androidWorkerStartedAt) >= 540) {
        return false;
    }
    // A completion earlier than the start belongs to a previous run. One in the same second as the
    // start counts as the end of this run.
    return !state.androidWorkerCompletedAt
           || seconds(*state.androidWorkerCompletedAt) < seconds(*state.androidWorkerStartedAt);
}

QString providerFingerprint(const QString& url, const QString& apiVersion)
{
    // The model's address carries the user info again; the stored form never does.
    return canonicalServerUrl(url) + QLatin1Char('|') + apiVersion;
}

} // namespace tarlo
