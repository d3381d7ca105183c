/*
 * Decides when a catalogue snapshot is filed because of a library scan, and runs the smaller
 * refreshes that follow a catalogue request. The snapshot path goes from cheap checks on the
 * request to the network policy, then to the stored work item and the scan observation, and ends
 * in one upsert. The follow-up path runs its requests one after another and stops when the epoch
 * or the active server no longer matches the values it was given.
 */
#include "features/library/data/sync_request_routines.h"

#include "common/app_logger.h"
#include "database/rules/library_scan_observation_rules.h"
#include "database/rules/library_sync_state_rules.h"
#include "database/rules/library_sync_work_rules.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/domain/library_sync_planner.h"

namespace tarlo {

bool isSnapshotWorkEligible(const std::optional<LibrarySyncWorkTableData>& work, bool manualRequest,
                            const QDateTime& now)
{
    if (!work) {
        return true;
    }
    if (work->status == LibrarySyncWorkStatus::running) {
        return false;
    }
    // A queued item without a cool-down, or with one that has passed, is already waiting its turn,
    // so filing it again would gain nothing.
    if (work->status == LibrarySyncWorkStatus::queued) {
        return manualRequest && work->notBefore && *work->notBefore > now;
    }
    if (manualRequest) {
        return true;
    }
    // An item changed exactly 86400 seconds ago qualifies, one changed 86399 seconds ago does not.
    // A change time in the future gives a negative distance that would block automatic checks
    // until the clock caught up, hence the second test.
    return work->updatedAt.secsTo(now) >= 24 * 3600 || work->updatedAt > now;
}

// The engine and the dao are held by reference across suspensions, so both must outlive the
// returned task; the input is taken by value and lives in the coroutine frame.
QCoro::Task<bool> scheduleScanTriggeredSnapshot(DatabaseLibrarySyncEngine& engine, LibrarySyncDao& dao,
                                                ScanTriggeredSnapshotInput input)
{
    const LibrarySyncRequest& request = input.request;
    const bool manual = request.intent == SyncRunIntent::manualCatalogCheck;
    const bool automaticStale = request.intent == SyncRunIntent::automaticCatalogCheck && input.isStale;
    if (request.target.kind != LibrarySyncTargetKind::catalog || !(manual || automaticStale) || !input.hasCatalog) {
        co_return false;
    }
    if (input.syncRow && input.syncRow->candidateStatus == SyncCandidateStatus::awaitingDeletionConfirmation) {
        co_return false;
    }
    if (!LibrarySyncPlanner::networkAllows(input.isPlaybackActive, input.isBackgroundExecution, input.isForeground,
                                           LibrarySyncPlanKind::catalogSnapshot, input.policy, request,
                                           QString::fromLatin1(kWorkBackground), true)) {
        co_return false;
    }
    const LibrarySyncWorkKind kind = LibrarySyncWorkKind::catalogSnapshot;
    const std::optional<LibrarySyncWorkTableData> before = co_await dao.findWork(kind, input.serverId);
    // Asked before the scan observation is refreshed, so an item that cannot be filed costs no
    // refresh.
    if (!isSnapshotWorkEligible(before, manual, input.now)) {
        co_return false;
    }
    co_await engine.refreshScanObservation(input.serverId);
    const std::optional<LibraryScanObservationTableData> observation = co_await dao.getScanObservation(input.serverId);
    if (!isScanReconciliationDue(observation)) {
        co_return false;
    }
    // Read again because the item may have been queued or started while the refresh was awaited;
    // the earlier copy could let a running item through.
    const std::optional<LibrarySyncWorkTableData> existing = co_await dao.findWork(kind, input.serverId);
    if (!isSnapshotWorkEligible(existing, manual, input.now)) {
        co_return false;
    }
    WorkEnqueue work;
    work.serverId = input.serverId;
    work.kind = kind;
    work.priority = 70;
    work.checkpointJson = scanSnapshotCheckpoint(manual);
    // The observation is dereferenced without a check here, so isScanReconciliationDue must keep
    // returning false for an empty one.
    work.evidenceVersion = observation->observedToken;
    work.now = input.now;
    work.releaseCooldown = manual;
    // A queued item gets this far only on a manual request with a future cool-down: it has
    // releaseCooldown set and reactivate clear. An item in another state has reactivate set, and a
    // first filing does not.
    work.reactivate = existing && existing->status != LibrarySyncWorkStatus::queued;
    co_await dao.upsertWork(work);
    co_return true;
}

namespace {

// Every intent but the automatic one becomes a manual catalogue check. The one-time metered grant
// is carried over only for those; an automatic request always continues without a grant.
LibrarySyncRequest followUpRequest(const LibrarySyncRequest& request, LibrarySyncTarget target)
{
    const bool automatic = request.intent == SyncRunIntent::automaticCatalogCheck;
    LibrarySyncRequest follow;
    follow.origin = request.origin;
    follow.intent = automatic ? SyncRunIntent::automaticCatalogCheck : SyncRunIntent::manualCatalogCheck;
    follow.target = std::move(target);
    follow.networkGrant = !automatic && request.networkGrant == SyncNetworkGrant::broadMeteredOnce
                              ? SyncNetworkGrant::broadMeteredOnce
                              : SyncNetworkGrant::none;
    return follow;
}

} // namespace

QCoro::Task<void> runAuxiliaryFollowUp(AuxiliaryFollowUpInput input)
{
    const bool automatic = input.request.intent == SyncRunIntent::automaticCatalogCheck;
    QList<LibrarySyncTarget> targets;
    targets.append(starredTarget());
    targets.append(playlistHeadersTarget());
    for (const LibrarySyncTarget& target : targets) {
        if (input.readEpoch() != input.startEpoch) {
            co_return;
        }
        const std::optional<qint64> active = co_await input.readActiveServerId();
        // An empty optional compares unequal to any id, so having no active server ends the
        // follow-up too.
        if (active != input.serverId) {
            co_return;
        }
        // Only automatic requests ask whether a refresh is due; the others refresh both targets
        // every time.
        if (automatic) {
            const bool due = co_await input.isRefreshDue(target);
            if (!due) {
                continue;
            }
        }
        // Checked a second time because the epoch may have moved during the awaits above.
        if (input.readEpoch() != input.startEpoch) {
            co_return;
        }
        // A failed starred refresh must not keep the playlist headers from running. Only the
        // request itself is covered: an exception from the other callbacks leaves the routine.
        try {
            co_await input.runRequest(followUpRequest(input.request, target));
        } catch (...) {
            AppLogger::debug(QStringLiteral("Auxiliary follow-up failed: %1").arg(typeNameOf(std::current_exception())));
        }
    }
    // The entries of the playlists queued by the header refresh: catalogue
    // checks pass over targeted work, so nothing else would run them and a
    // playlist never opened would stay empty offline. Each is tried once
    // here; one that fails is retried after its back-off by a later check.
    QSet<QString> tried;
    // The due list is read anew on each pass. With A and B due and A failing, the second pass
    // finds A in the tried set and takes B, and the third finds nothing new and ends.
    while (true) {
        if (input.readEpoch() != input.startEpoch) {
            co_return;
        }
        const std::optional<qint64> active = co_await input.readActiveServerId();
        if (active != input.serverId) {
            co_return;
        }
        std::optional<LibrarySyncTarget> next;
        for (const LibrarySyncTarget& target : co_await input.readDuePlaylists()) {
            if (target.id && !tried.contains(*target.id)) {
                next = target;
                break;
            }
        }
        if (!next || input.readEpoch() != input.startEpoch) {
            co_return;
        }
        // Marked before the run, so a playlist that fails and stays due is not picked again, which
        // would keep the loop from ending.
        tried.insert(*next->id);
        try {
            co_await input.runRequest(followUpRequest(input.request, *next));
        } catch (...) {
            AppLogger::debug(QStringLiteral("Playlist follow-up failed: %1").arg(typeNameOf(std::current_exception())));
        }
    }
}

} // namespace tarlo
