/*
 * Builds changed copies of the library sync state and answers questions about it from its fields.
 * copyWith makes two passes, first the given values and then the clear flags, the first one driven
 * by the field list in the header. Some answers build on others: hasPendingCatalogUpdates rests on
 * isCatalogWorkDeferred, and backgroundWorkerResult on isDatabaseBusyFailure. Nothing here alters
 * the object it is called on, and only cancelled reads the clock.
 */
#include "features/library/domain/library_sync_state.h"

namespace tarlo {

// Starts from a default state, so run ids, counters and earlier sync times are absent or zero in
// the result; a caller that wants to keep them has to go through copyWith instead.
LibrarySyncState LibrarySyncState::cancelled()
{
    LibrarySyncState state;
    state.status = LibrarySyncStatus::cancelled;
    state.stage = LibrarySyncStage::completed;
    state.completedAt = QDateTime::currentDateTime();
    return state;
}

LibrarySyncState LibrarySyncState::copyWith(const LibrarySyncStateUpdate& update) const
{
    LibrarySyncState result = *this;
// Expands to one guarded assignment per listed field. The test is for presence, not truth, so a
// given false or 0 does overwrite the old value.
#define TARLO_SYNC_STATE_COPY(Type, name, init)                                                                \
    if (update.name) {                                                                                          \
        result.name = *update.name;                                                                             \
    }
    TARLO_LIBRARY_SYNC_STATE_FIELDS(TARLO_SYNC_STATE_COPY)
#undef TARLO_SYNC_STATE_COPY
    if (update.clearRunIdentity) {
        // Both ids go under one flag, so clearing can't leave an attempt id without its request
        // id.
        result.runRequestId.reset();
        result.runAttemptId.reset();
    }
    auto clear = [](bool flag, auto& field) {
        if (flag) {
            field.reset();
        }
    };
    // The clears must stay after the assignments above: with processed = 5 and clearProcessed both
    // given, the field is first set to 5 and then emptied.
    clear(update.clearProcessed, result.processed);
    clear(update.clearTotal, result.total);
    clear(update.clearHydratedAlbums, result.hydratedAlbums);
    clear(update.clearPendingHydrationCount, result.pendingHydrationCount);
    clear(update.clearCompletedAt, result.completedAt);
    clear(update.clearErrorMessage, result.errorMessage);
    clear(update.clearNextAutomaticCheckAt, result.nextAutomaticCheckAt);
    clear(update.clearNextRetryAt, result.nextRetryAt);
    clear(update.clearAverageLatencyMs, result.averageLatencyMs);
    clear(update.clearHydrationThroughput, result.hydrationThroughputAlbumsPerSecond);
    clear(update.clearPlanReason, result.planReason);
    clear(update.clearFailureCategory, result.failureCategory);
    clear(update.clearCandidateGeneration, result.candidateGeneration);
    clear(update.clearCandidateStatus, result.candidateStatus);
    clear(update.clearDeletionCandidateFingerprint, result.deletionCandidateFingerprint);
    return result;
}

bool LibrarySyncState::isDatabaseBusy() const
{
    // The status is tested as well because failureCategory is a separate field, and a copy that
    // changes only the status carries the old category along.
    return (status == LibrarySyncStatus::failed || status == LibrarySyncStatus::deferred) &&
           failureCategory == QStringLiteral("databaseBusy");
}

bool LibrarySyncState::isDatabaseBusyFailure() const
{
    return status == LibrarySyncStatus::failed && failureCategory == QStringLiteral("databaseBusy");
}

bool LibrarySyncState::isFullyUsable() const
{
    // An absent hydration count is taken as 0. With 12 albums pending the answer is still true if
    // onlyIncompleteAlbumDetails is set, and false if it isn't.
    return status == LibrarySyncStatus::succeeded &&
           (pendingHydrationCount.value_or(0) <= 0 || onlyIncompleteAlbumDetails) && remainingVerificationCount == 0 &&
           !candidateGeneration && !candidateStatus;
}

bool LibrarySyncState::isUsableWithIncompleteDetails() const
{
    // Here an absent or zero hydration count gives false, since something must be left to hydrate.
    // A succeeded state can satisfy both this and isFullyUsable, so the two are not exclusive.
    return (status == LibrarySyncStatus::partial || status == LibrarySyncStatus::succeeded) &&
           stage == LibrarySyncStage::completed && metadataReady && !isHydrating && onlyIncompleteAlbumDetails &&
           catalogPublishedThisRun && pendingHydrationCount.value_or(0) > 0 && remainingVerificationCount == 0 &&
           !candidateGeneration && !candidateStatus;
}

bool LibrarySyncState::isCatalogWorkDeferred() const
{
    if (status != LibrarySyncStatus::deferred || scanDeferred || !planKind) {
        return false;
    }
    switch (*planKind) {
    case LibrarySyncPlanKind::catalogSnapshot:
    case LibrarySyncPlanKind::fullRepair:
    case LibrarySyncPlanKind::deltaReconcile:
    case LibrarySyncPlanKind::compatibilityAudit:
        return true;
    // A plan kind added later lands here and counts as no catalogue work until it is listed above.
    default:
        return false;
    }
}

bool LibrarySyncState::hasPendingCatalogUpdates() const
{
    // Checked first because a scan deferral hides the updates even when updatesAvailable is true.
    if (scanDeferred) {
        return false;
    }
    return updatesAvailable || isCatalogWorkDeferred();
}

bool LibrarySyncState::isSettledSnapshot() const
{
    // The status is not looked at, so this answers only for publication and staging.
    return catalogPublishedThisRun && !candidateGeneration && !candidateStatus;
}

QString LibrarySyncState::backgroundWorkerResult(bool playbackActive) const
{
    // Comes before the status, so a held lease decides the word whatever the status says.
    if (planReason == QStringLiteral("leaseHeld")) {
        return QStringLiteral("leaseHeld");
    }
    // Must precede the switch, where any failed status becomes permanentFailure. A deferred state
    // with the same category is not caught here and gets one of the deferral words.
    if (isDatabaseBusyFailure()) {
        return QStringLiteral("transientFailure");
    }
    switch (status) {
    case LibrarySyncStatus::succeeded:
    case LibrarySyncStatus::partial:
    case LibrarySyncStatus::skipped:
        return QStringLiteral("succeeded");
    case LibrarySyncStatus::deferred:
        // A scan deferral takes precedence over playback as the reported cause.
        if (scanDeferred) {
            return QStringLiteral("deferredScanChanged");
        }
        return playbackActive ? QStringLiteral("deferredPlayback") : QStringLiteral("deferredPolicy");
    case LibrarySyncStatus::failed:
        return QStringLiteral("permanentFailure");
    case LibrarySyncStatus::cancelled:
        return QStringLiteral("stoppedBySystem");
    case LibrarySyncStatus::idle:
    case LibrarySyncStatus::running:
        return QStringLiteral("noWorkDue");
    }
    // Reached only if status holds a value outside the enumerators.
    return QStringLiteral("noWorkDue");
}

} // namespace tarlo
