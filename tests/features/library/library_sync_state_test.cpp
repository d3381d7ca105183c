/*
 * Checks the sync state as a plain value: how copies are made, and how its derived answers follow
 * from its fields. copyWith returns a changed copy and leaves its source alone, with clear flags
 * to empty an optional, since a value left out means keep. The predicates combine status, plan
 * kind, pending counts and a held candidate, and backgroundWorkerResult reduces such fields plus a
 * playback flag to one word. Each test builds its own states, several by copying an earlier one
 * and changing a few fields.
 */
#include <gtest/gtest.h>

#include "features/library/domain/library_sync_state.h"

namespace tarlo {
namespace {

LibrarySyncState stateOf(LibrarySyncStatus status, LibrarySyncStage stage = LibrarySyncStage::completed)
{
    LibrarySyncState state;
    state.status = status;
    state.stage = stage;
    return state;
}

TEST(LibrarySyncState, CopyWithClearFlagsWinOverGivenValues)
{
    LibrarySyncState state = stateOf(LibrarySyncStatus::running, LibrarySyncStage::preparing);
    state.runRequestId = 4;
    state.runAttemptId = 9;
    state.total = 3;

    const LibrarySyncState withTotal = state.copyWith({.total = 5});
    EXPECT_EQ(withTotal.total, 5);
    EXPECT_EQ(state.total, 3) << "the source stays unchanged";

    EXPECT_FALSE(state.copyWith({.total = 5, .clearTotal = true}).total.has_value());

    // One flag drops both ids, so an attempt id is not left behind without its request id.
    const LibrarySyncState noRun = state.copyWith({.clearRunIdentity = true});
    EXPECT_FALSE(noRun.runRequestId.has_value());
    EXPECT_FALSE(noRun.runAttemptId.has_value());

    // Every clear flag against the field it clears.
    LibrarySyncState full = state;
    // Each optional gets a value first; one left empty would compare equal even if its flag did
    // nothing.
    full.processed = 1;
    full.hydratedAlbums = 1;
    full.pendingHydrationCount = 1;
    full.completedAt = QDateTime::currentDateTime();
    full.errorMessage = QStringLiteral("x");
    full.nextAutomaticCheckAt = QDateTime::currentDateTime();
    full.nextRetryAt = QDateTime::currentDateTime();
    full.averageLatencyMs = 1;
    full.hydrationThroughputAlbumsPerSecond = 1.5;
    full.planReason = QStringLiteral("r");
    full.failureCategory = QStringLiteral("sync");
    full.candidateGeneration = 2;
    full.candidateStatus = QStringLiteral("collecting");
    full.deletionCandidateFingerprint = QStringLiteral("f");
    const LibrarySyncState cleared = full.copyWith({
        .clearProcessed = true,
        .clearTotal = true,
        .clearHydratedAlbums = true,
        .clearPendingHydrationCount = true,
        .clearCompletedAt = true,
        .clearErrorMessage = true,
        .clearNextAutomaticCheckAt = true,
        .clearNextRetryAt = true,
        .clearAverageLatencyMs = true,
        .clearHydrationThroughput = true,
        .clearPlanReason = true,
        .clearFailureCategory = true,
        .clearCandidateGeneration = true,
        .clearCandidateStatus = true,
        .clearDeletionCandidateFingerprint = true,
    });
    // Starting from full and not from a default state makes the comparison cover the other fields
    // too: status, stage, runRequestId 4 and runAttemptId 9 have to survive, as clearRunIdentity
    // is not set above.
    LibrarySyncState expected = full;
    expected.processed.reset();
    expected.total.reset();
    expected.hydratedAlbums.reset();
    expected.pendingHydrationCount.reset();
    expected.completedAt.reset();
    expected.errorMessage.reset();
    expected.nextAutomaticCheckAt.reset();
    expected.nextRetryAt.reset();
    expected.averageLatencyMs.reset();
    expected.hydrationThroughputAlbumsPerSecond.reset();
    expected.planReason.reset();
    expected.failureCategory.reset();
    expected.candidateGeneration.reset();
    expected.candidateStatus.reset();
    expected.deletionCandidateFingerprint.reset();
    EXPECT_EQ(cleared, expected);
}

TEST(LibrarySyncState, DefaultsAndCancelled)
{
    const LibrarySyncState idle;
    EXPECT_EQ(idle.freshness, LibrarySyncFreshness::verificationPending);
    EXPECT_TRUE(idle.endpointRequests.isEmpty());
    // A cancelled run counts as finished: the stage is completed and completedAt is filled, so the
    // status is what tells it from a success.
    const LibrarySyncState cancelled = LibrarySyncState::cancelled();
    EXPECT_EQ(cancelled.status, LibrarySyncStatus::cancelled);
    EXPECT_EQ(cancelled.stage, LibrarySyncStage::completed);
    EXPECT_TRUE(cancelled.completedAt.has_value());
    EXPECT_EQ(syncEnumText(LibrarySyncStage::preparing), QStringLiteral("LibrarySyncStage.preparing"));
}

TEST(LibrarySyncState, UsabilityTests)
{
    LibrarySyncState pending = stateOf(LibrarySyncStatus::succeeded);
    // Three pending hydrations block full usability until onlyIncompleteAlbumDetails says that
    // details are all that is missing.
    pending.pendingHydrationCount = 3;
    EXPECT_FALSE(pending.isFullyUsable());
    pending.onlyIncompleteAlbumDetails = true;
    EXPECT_TRUE(pending.isFullyUsable());

    LibrarySyncState usable = pending;
    usable.metadataReady = true;
    usable.catalogPublishedThisRun = true;
    EXPECT_TRUE(usable.isUsableWithIncompleteDetails());
    usable.isHydrating = true;
    EXPECT_FALSE(usable.isUsableWithIncompleteDetails());

    // This copy matches usable before isHydrating was set; the candidate awaiting confirmation is
    // the single difference, and it makes both answers false.
    LibrarySyncState awaiting = pending;
    awaiting.metadataReady = true;
    awaiting.catalogPublishedThisRun = true;
    awaiting.candidateStatus = QStringLiteral("awaitingDeletionConfirmation");
    EXPECT_FALSE(awaiting.isFullyUsable());
    EXPECT_FALSE(awaiting.isUsableWithIncompleteDetails());

    LibrarySyncState verifying = stateOf(LibrarySyncStatus::succeeded);
    verifying.remainingVerificationCount = 1;
    EXPECT_FALSE(verifying.isFullyUsable());
}

TEST(LibrarySyncState, BusyDeferredAndBackgroundResults)
{
    LibrarySyncState busyDeferred = stateOf(LibrarySyncStatus::deferred);
    busyDeferred.failureCategory = QStringLiteral("databaseBusy");
    EXPECT_TRUE(busyDeferred.isDatabaseBusy());
    EXPECT_FALSE(busyDeferred.isDatabaseBusyFailure());
    // copyWith keeps the databaseBusy category, so the status alone turns a busy deferral into a
    // busy failure.
    LibrarySyncState busyFailed = busyDeferred.copyWith({.status = LibrarySyncStatus::failed});
    EXPECT_TRUE(busyFailed.isDatabaseBusyFailure());

    LibrarySyncState scan = stateOf(LibrarySyncStatus::deferred);
    scan.scanDeferred = true;
    // Even with updatesAvailable set, a deferral caused by a scan counts neither as pending
    // catalogue updates nor as deferred catalogue work.
    scan.updatesAvailable = true;
    scan.planKind = LibrarySyncPlanKind::catalogSnapshot;
    EXPECT_FALSE(scan.hasPendingCatalogUpdates());
    EXPECT_FALSE(scan.isCatalogWorkDeferred());

    LibrarySyncState probeDeferred = stateOf(LibrarySyncStatus::deferred);
    for (const auto kind : {LibrarySyncPlanKind::probe, LibrarySyncPlanKind::targetedHydration}) {
        probeDeferred.planKind = kind;
        EXPECT_FALSE(probeDeferred.isCatalogWorkDeferred());
    }
    // The status has been deferred throughout; the plan kind decides, since a probe or a targeted
    // hydration is no catalogue work.
    probeDeferred.planKind = LibrarySyncPlanKind::deltaReconcile;
    EXPECT_TRUE(probeDeferred.isCatalogWorkDeferred());
    EXPECT_TRUE(probeDeferred.hasPendingCatalogUpdates());

    struct Case {
        LibrarySyncState state;
        bool playing;
        const char* word;
    };
    LibrarySyncState leaseHeld = busyDeferred;
    leaseHeld.planReason = QStringLiteral("leaseHeld");
    // Precedence shows where a row fits two words. leaseHeld also has the databaseBusy category,
    // yet its plan reason wins; scan is passed with playback on, yet gives deferredScanChanged and
    // not deferredPlayback. A failure is transient when the category is databaseBusy and permanent
    // when there is none, and a plain deferral becomes deferredPlayback or deferredPolicy by the
    // playing flag.
    const Case cases[] = {
        {leaseHeld, false, "leaseHeld"},
        {busyFailed, false, "transientFailure"},
        {stateOf(LibrarySyncStatus::succeeded), false, "succeeded"},
        {stateOf(LibrarySyncStatus::partial), false, "succeeded"},
        {stateOf(LibrarySyncStatus::skipped), false, "succeeded"},
        {scan, true, "deferredScanChanged"},
        {stateOf(LibrarySyncStatus::deferred), true, "deferredPlayback"},
        {stateOf(LibrarySyncStatus::deferred), false, "deferredPolicy"},
        {stateOf(LibrarySyncStatus::failed), false, "permanentFailure"},
        {stateOf(LibrarySyncStatus::cancelled), false, "stoppedBySystem"},
        {stateOf(LibrarySyncStatus::running), false, "noWorkDue"},
        {stateOf(LibrarySyncStatus::idle), false, "noWorkDue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state.backgroundWorkerResult(c.playing), QString::fromLatin1(c.word)) << c.word;
    }
}

TEST(LibrarySyncState, SettledSnapshotNeedsAPublishedGenerationAndNothingStaged)
{
    LibrarySyncState state = stateOf(LibrarySyncStatus::partial);
    EXPECT_FALSE(state.isSettledSnapshot());
    state.catalogPublishedThisRun = true;
    // Albums still to hydrate do not matter here: partial with 4 pending is settled once a
    // generation was published.
    state.pendingHydrationCount = 4;
    EXPECT_TRUE(state.isSettledSnapshot());
    state.candidateStatus = QStringLiteral("collecting");
    EXPECT_FALSE(state.isSettledSnapshot());
    // The status is cleared so that the generation is tested alone; either one left over means a
    // candidate is still staged.
    state.candidateStatus.reset();
    state.candidateGeneration = 3;
    EXPECT_FALSE(state.isSettledSnapshot());
}

} // namespace
} // namespace tarlo
