/*
 * Defines the value that describes a library sync, the update that changes it and the enums both
 * use. One macro lists the state's fields and is expanded three times: for the members of
 * LibrarySyncState, for the optional slots of LibrarySyncStateUpdate and for the assignments in
 * copyWith. A change therefore fills some slots or clear flags, passes them to copyWith and takes
 * the returned copy. The predicates then read several fields together, so status alone rarely
 * tells whether the library can be used.
 */
#pragma once

#include "database/rules/library_sync_run_rules.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <type_traits>

namespace tarlo {

namespace library_sync_state_enums {
// Gives the namespace the meta-object that Q_ENUM_NS registers into, so the enums have to be
// declared inside it; the using lines further down bring them into tarlo.
Q_NAMESPACE

// Stored and logged by value name, never by position.
enum class LibrarySyncStatus { idle, running, succeeded, partial, skipped, deferred, cancelled, failed };
// The registration is required by QMetaEnum::fromType, which syncEnumText calls. Renaming an
// enumerator changes the text it produces, while reordering does not.
Q_ENUM_NS(LibrarySyncStatus)

enum class LibrarySyncMode { incremental, fullInitial, forceFull };
// The state holds the mode as an optional, so a state without a mode is distinct from one in
// incremental mode.
Q_ENUM_NS(LibrarySyncMode)

enum class LibrarySyncFreshness { current, verificationPending, repairRecommended };
// verificationPending is both the default in the state and the fallback of readSyncFreshness, so
// missing information reads as unverified and not as current.
Q_ENUM_NS(LibrarySyncFreshness)

enum class LibrarySyncStage {
    // Stage and status are separate fields that copyWith changes independently; a copy that moves
    // one has to give the other too if both should change.
    idle,
    preparing,
    fetchingStarred,
    fetchingPlaylists,
    fetchingArtists,
    fetchingAlbums,
    fetchingSongs,
    persistingMetadata,
    collectingCandidate,
    validatingCandidate,
    applyingCandidate,
    cleaningCandidate,
    finalizing,
    // Means that the run has ended, not that it succeeded: cancelled() uses this stage as well.
    // Check the status for the outcome.
    completed,
};
Q_ENUM_NS(LibrarySyncStage)

} // namespace library_sync_state_enums

using library_sync_state_enums::LibrarySyncFreshness;
using library_sync_state_enums::LibrarySyncMode;
using library_sync_state_enums::LibrarySyncStage;
using library_sync_state_enums::LibrarySyncStatus;

// The text form used in log lines: "LibrarySyncStage.preparing".
template <typename E>
QString syncEnumText(E value)
{
    // enumName() leaves out the enclosing namespace, so the prefix is the bare type name. The call
    // compiles only for enums registered with Qt's meta-object system.
    return QString::fromLatin1(QMetaEnum::fromType<E>().enumName()) + QLatin1Char('.') + syncEnumName(value);
}

using SyncEndpointCounts = QMap<QString, qint64>;

// Every field of the state: type, name, default. Optional fields are
// std::optional and absent by default.
#define TARLO_LIBRARY_SYNC_STATE_FIELDS(X)                                                                       \
    X(LibrarySyncStatus, status, LibrarySyncStatus::idle)                                                      \
    X(LibrarySyncStage, stage, LibrarySyncStage::idle)                                                         \
    X(std::optional<LibrarySyncMode>, mode, std::nullopt)                                                      \
    X(std::optional<qint64>, runRequestId, std::nullopt)                                                       \
    X(std::optional<qint64>, runAttemptId, std::nullopt)                                                       \
    X(bool, metadataReady, false)                                                                              \
    X(bool, isHydrating, false)                                                                                \
    X(bool, fastPathActive, false)                                                                             \
    X(qint64, songIndexEntriesScanned, 0)                                                                      \
    X(std::optional<qint64>, processed, std::nullopt)                                                          \
    X(std::optional<qint64>, total, std::nullopt)                                                              \
    X(std::optional<qint64>, hydratedAlbums, std::nullopt)                                                     \
    X(std::optional<qint64>, pendingHydrationCount, std::nullopt)                                              \
    X(bool, onlyIncompleteAlbumDetails, false)                                                                 \
    X(bool, catalogPublishedThisRun, false)                                                                    \
    X(std::optional<QDateTime>, startedAt, std::nullopt)                                                       \
    X(std::optional<QDateTime>, completedAt, std::nullopt)                                                     \
    X(std::optional<QString>, errorMessage, std::nullopt)                                                      \
    X(std::optional<QDateTime>, lastSyncedAt, std::nullopt)                                                    \
    X(std::optional<QDateTime>, lastCheckedAt, std::nullopt)                                                   \
    X(std::optional<QDateTime>, nextAutomaticCheckAt, std::nullopt)                                            \
    X(std::optional<QDateTime>, nextRetryAt, std::nullopt)                                                     \
    X(std::optional<QDateTime>, lastCatalogUpdatedAt, std::nullopt)                                            \
    X(std::optional<QDateTime>, lastAuxiliarySyncedAt, std::nullopt)                                           \
    X(bool, starredSynchronized, false)                                                                        \
    X(bool, playlistHeadersSynchronized, false)                                                                \
    X(qint64, apiRequests, 0)                                                                                  \
    X(SyncEndpointCounts, endpointRequests, {})                                                                \
    X(qint64, apiRetries, 0)                                                                                   \
    X(qint64, apiFailures, 0)                                                                                  \
    X(std::optional<qint64>, averageLatencyMs, std::nullopt)                                                   \
    X(qint64, dbWriteBatches, 0)                                                                               \
    X(std::optional<double>, hydrationThroughputAlbumsPerSecond, std::nullopt)                                 \
    X(LibrarySyncFreshness, freshness, LibrarySyncFreshness::verificationPending)                              \
    X(qint64, remainingVerificationCount, 0)                                                                   \
    X(qint64, canonicalizedSongCount, 0)                                                                       \
    X(qint64, ambiguousMatchCount, 0)                                                                          \
    X(std::optional<LibrarySyncPlanKind>, planKind, std::nullopt)                                              \
    X(std::optional<QString>, planReason, std::nullopt)                                                        \
    X(qint64, pendingWorkCount, 0)                                                                             \
    X(qint64, lastRunBytes, 0)                                                                                 \
    X(std::optional<QString>, failureCategory, std::nullopt)                                                   \
    X(std::optional<qint64>, candidateGeneration, std::nullopt)                                                \
    X(std::optional<QString>, candidateStatus, std::nullopt)                                                   \
    X(qint64, deletionCandidateCount, 0)                                                                       \
    X(std::optional<QString>, deletionCandidateFingerprint, std::nullopt)                                      \
    X(qint64, carriedForwardEntityCount, 0)                                                                    \
    X(std::optional<qint64>, lastApplyDurationMs, std::nullopt)                                                \
    X(std::optional<bool>, probeIndexChanged, std::nullopt)                                                    \
    X(std::optional<QString>, probeEvidenceVersion, std::nullopt)                                              \
    X(bool, probeIndexesUnsupported, false)                                                                    \
    X(std::optional<qint64>, probeDiscoveryDebtStreak, std::nullopt)                                           \
    X(bool, updatesAvailable, false)                                                                           \
    X(bool, scanDeferred, false)

namespace library_sync_state_detail {
// Chooses the type of an update member. A plain field such as bool becomes std::optional<bool>, so
// "not given" differs from "set to false".
template <typename T>
struct Slot {
    using type = std::optional<T>;
};
// A field that is already optional keeps its type and isn't wrapped twice. The price is that
// std::nullopt in an update means "leave as it is", so removing such a value takes a clear flag.
template <typename T>
struct Slot<std::optional<T>> {
    using type = std::optional<T>;
};
} // namespace library_sync_state_detail

// What a copy-with changes: a given member replaces its field; a clear
// flag removes its field(s) and wins over a value given for the same one.
struct LibrarySyncStateUpdate {
// The default from the list is ignored here: each slot starts empty, so a default-constructed
// update makes copyWith return an equal state.
#define TARLO_SYNC_STATE_SLOT(Type, name, init) typename library_sync_state_detail::Slot<Type>::type name{};
    TARLO_LIBRARY_SYNC_STATE_FIELDS(TARLO_SYNC_STATE_SLOT)
#undef TARLO_SYNC_STATE_SLOT
    bool clearRunIdentity = false;
    // Clear flags are written by hand, not generated from the list. A new one needs a member here
    // and a matching line in copyWith. Optional fields without a flag, such as mode, startedAt and
    // planKind, can be replaced through copyWith but not emptied.
    bool clearProcessed = false;
    bool clearTotal = false;
    bool clearHydratedAlbums = false;
    // Once cleared, the count is read as 0 by the usability checks: it no longer stands in the way
    // of isFullyUsable, but isUsableWithIncompleteDetails turns false.
    bool clearPendingHydrationCount = false;
    bool clearCompletedAt = false;
    bool clearErrorMessage = false;
    bool clearNextAutomaticCheckAt = false;
    bool clearNextRetryAt = false;
    bool clearAverageLatencyMs = false;
    // Empties hydrationThroughputAlbumsPerSecond; the flag's name is shorter than the field's.
    bool clearHydrationThroughput = false;
    // A planReason of "leaseHeld" decides backgroundWorkerResult for as long as it stays, so it
    // has to be cleared or replaced before a later status can show there.
    bool clearPlanReason = false;
    // Changing the status does not drop the category. If "databaseBusy" is left from a failure, a
    // later deferred status makes isDatabaseBusy true again.
    bool clearFailureCategory = false;
    // Usually matters together with clearCandidateStatus: while either field is present,
    // isFullyUsable, isUsableWithIncompleteDetails and isSettledSnapshot are all false.
    bool clearCandidateGeneration = false;
    bool clearCandidateStatus = false;
    // Removes only the fingerprint; deletionCandidateCount is a plain number and has to be set to
    // 0 separately.
    bool clearDeletionCandidateFingerprint = false;
};

// The one published value that describes library sync. Immutable in use:
// every change is a copy.
struct LibrarySyncState {
// A new entry in the list reaches this struct, the update, copyWith and the defaulted comparison
// at once. A comma outside parentheses would split an entry into extra macro arguments, so the
// endpoint map enters under its alias SyncEndpointCounts. Equality covers counters and times too:
// two states that differ only in apiRequests are unequal.
#define TARLO_SYNC_STATE_FIELD(Type, name, init) Type name = init;
    TARLO_LIBRARY_SYNC_STATE_FIELDS(TARLO_SYNC_STATE_FIELD)
#undef TARLO_SYNC_STATE_FIELD

    bool operator==(const LibrarySyncState&) const = default;

    // Status cancelled, stage completed, completed now.
    static LibrarySyncState cancelled();

    // Leaves this object untouched, so the result must be used.
    LibrarySyncState copyWith(const LibrarySyncStateUpdate& update) const;

    // True for a busy database whether the run failed or was deferred.
    bool isDatabaseBusy() const;
    // The narrower form, failed runs only; backgroundWorkerResult reports it as a transient
    // failure.
    bool isDatabaseBusyFailure() const;
    // Needs a succeeded run with no verification left and no candidate staged; missing album
    // details alone do not prevent it.
    bool isFullyUsable() const;
    // Also accepts a partial run, but demands that this run published the catalogue and that
    // hydration has stopped with albums still pending.
    bool isUsableWithIncompleteDetails() const;
    // False when the plan kind is unknown or the deferral came from a scan.
    bool isCatalogWorkDeferred() const;
    // Combines known updates with deferred catalogue work, and a scan deferral silences both.
    bool hasPendingCatalogUpdates() const;
    // A partial run that published its catalogue generation and left none
    // staged: what is left (album details) does not make the snapshot work
    // incomplete.
    bool isSettledSnapshot() const;

    // The result word of a background sync job.
    QString backgroundWorkerResult(bool playbackActive) const;
};

} // namespace tarlo
