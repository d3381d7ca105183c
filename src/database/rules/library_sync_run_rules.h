#pragma once

// The statements that keep the book of the library-sync runs: filing a
// request (merged by coalescing key while one is open), opening, interrupting
// and finishing attempts, recording the one outcome of a request, attempt
// telemetry and the pruning of old history. Each runs on the writer, in one
// transaction of its own or inside the caller's.

// The enumerations of the library sync whose names or indexes the sync tables
// store, and the values built from them: the coalescing key of a run request
// and the run plan code.

#include "common/ordered_json.h"
#include "common/stored_name.h"
#include "database/tables/library_sync_run_attempt_table.h"
#include "database/tables/library_sync_run_outcome_table.h"
#include "database/tables/library_sync_run_request_table.h"
#include "database/tables/table_types.h"

#include <QDateTime>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tarlo {

namespace library_sync_enums {
Q_NAMESPACE

// Who asked for a run. The run tables store the index, so the order is fixed;
// nothing produces the reserved values.
enum class SyncRunOrigin {
    libraryPullToRefresh,
    settingsRepair,
    cacheReset,
    homeRefresh,
    desktopCommand,
    reserved5,
    timer,
    resume,
    reconnect,
    interaction,
    androidWorker,
    reserved11,
    reserved12,
    reserved13,
};
Q_ENUM_NS(SyncRunOrigin)

enum class SyncRunIntent { automaticCatalogCheck, manualCatalogCheck, repairLibrary, targetHydration, auxiliaryRefresh };
Q_ENUM_NS(SyncRunIntent)

enum class SyncNetworkGrant { none, boundedMeteredDiscovery, broadMeteredOnce };
Q_ENUM_NS(SyncNetworkGrant)

enum class LibrarySyncTargetKind { catalog, artist, album, playlist, playlistHeaders, starred };
Q_ENUM_NS(LibrarySyncTargetKind)

enum class LibrarySyncPlanKind { probe, targetedHydration, deltaReconcile, catalogSnapshot, compatibilityAudit, fullRepair };
Q_ENUM_NS(LibrarySyncPlanKind)

enum class SyncRunOutcomeKind { completed, noChanges, deferred, cancelled, partial, failed, awaitingConfirmation, skipped };
Q_ENUM_NS(SyncRunOutcomeKind)

enum class SyncSafeReason {
    none,
    offline,
    meteredPolicy,
    activePlayback,
    backgrounded,
    cooldown,
    leaseHeld,
    cancellation,
    confirmationRequired,
    networkFailure,
    authenticationFailure,
    responseBudgetExceeded,
    providerUnsupported,
    legacyAmbiguous,
    unknownFailure,
    databaseBusy,
    scanChanged,
};
Q_ENUM_NS(SyncSafeReason)

} // namespace library_sync_enums

using library_sync_enums::LibrarySyncPlanKind;
using library_sync_enums::LibrarySyncTargetKind;
using library_sync_enums::SyncNetworkGrant;
using library_sync_enums::SyncRunIntent;
using library_sync_enums::SyncRunOrigin;
using library_sync_enums::SyncRunOutcomeKind;
using library_sync_enums::SyncSafeReason;

// The value name of a sync enumeration value ("automaticCatalogCheck").
template <typename E>
QString syncEnumName(E value)
{
    return storedWordOf(value);
}

// The value of that exact name, or none (names are case-sensitive).
template <typename E>
std::optional<E> syncEnumFromName(const QString& name)
{
    return valueOfStoredWord<E>(name);
}

// The value stored as this index; std::out_of_range outside the enumeration.
template <typename E>
E syncEnumFromIndex(qint64 index)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    if (index < 0 || index >= meta.keyCount()) {
        throw std::out_of_range(QStringLiteral("%1 is no index of %2")
                                    .arg(index)
                                    .arg(QString::fromLatin1(meta.enumName()))
                                    .toStdString());
    }
    return static_cast<E>(index);
}

template <typename E>
qint64 syncEnumIndex(E value)
{
    return static_cast<qint64>(value);
}

// What a sync request is aimed at: a kind and, for an artist, album or
// playlist, its id.
struct LibrarySyncTarget {
    LibrarySyncTargetKind kind = LibrarySyncTargetKind::catalog;
    std::optional<QString> id;
    bool operator==(const LibrarySyncTarget&) const = default;
};

// The user's confirmation of the deletions a staged generation holds back;
// a repair request carries it.
struct HeldDeletionConfirmation {
    qint64 serverId = 0;
    qint64 generation = 0;
    qint64 deletionCount = 0;
    QString fingerprint;
    bool operator==(const HeldDeletionConfirmation&) const = default;
};

struct LibrarySyncRequest {
    SyncRunOrigin origin = SyncRunOrigin::timer;
    SyncRunIntent intent = SyncRunIntent::automaticCatalogCheck;
    LibrarySyncTarget target;
    SyncNetworkGrant networkGrant = SyncNetworkGrant::none;
    // Not part of the coalescing key.
    std::optional<HeldDeletionConfirmation> confirmation;
    bool operator==(const LibrarySyncRequest&) const = default;

    // The request's own intent for the catalogue; auxiliary refresh for the
    // starred items and playlist headers; target hydration for one entity.
    SyncRunIntent effectiveIntent() const;
    // Equal asks share a key while one of them is open, so a burst files one
    // request: intent:kind:id:grant:origin (origin only for a repair from the
    // settings or a cache reset).
    QString coalescingKey() const;
};

// How a run ended, as the outcome table keeps it.
struct SyncRunOutcome {
    SyncRunOutcomeKind kind = SyncRunOutcomeKind::completed;
    SyncSafeReason safeReason = SyncSafeReason::none;
    qint64 requestCount = 0;
    qint64 byteCount = 0;
    bool operator==(const SyncRunOutcome&) const = default;
};

// The code 0 to 6 stored in library_sync_run_request.plan_kind; targeted
// hydration splits by whether the effective intent is an auxiliary refresh.
qint64 runPlanCode(LibrarySyncPlanKind kind, SyncRunIntent effectiveIntent);
// The plan kind behind a stored code; SyncRunHistoryException outside 0 to 6.
LibrarySyncPlanKind planKindOfRunPlanCode(qint64 code);

// A stored sync run history that cannot be read back.
class SyncRunHistoryException : public TableDataException {
public:
    using TableDataException::TableDataException;
    const char* typeName() const override { return "SyncRunHistoryException"; }
};

// The texts of the plan kind columns map back by exact value name; a text that
// names no plan kind gives none.
std::optional<LibrarySyncPlanKind> planKindFromName(const QString& name);

// The composed words of last_plan_reason.
// "targeted" and the target kind's name, for a run aimed at one target other
// than the catalogue ("targetedalbum").
QString targetedPlanReason(LibrarySyncTargetKind kind);
// The target kind's name and "Fresh", for an automatic check of the starred
// items or the playlist headers that is not due ("starredFresh").
QString freshPlanReason(LibrarySyncTargetKind kind);
// "resume" and the plan kind's name with a capital first letter
// ("resumeDeltaReconcile").
QString resumePlanReason(LibrarySyncPlanKind kind);
// A reason of a plan that the network policy holds back: "Deferred" for the
// catalogue; for another target "Offline" without a network, "MeteredDeferred"
// on a metered one, else "Deferred".
QString heldBackPlanReason(const QString& reason, LibrarySyncTargetKind kind, bool online, bool metered);

} // namespace tarlo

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

// Replaces the telemetry of a running attempt (its texts redacted); false
// when the attempt is missing or no longer running.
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
