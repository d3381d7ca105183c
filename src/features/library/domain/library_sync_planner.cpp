/*
 * Picks the kind of sync run a request needs and decides whether it may use the network now.
 * LibrarySyncPlanner::plan takes the choice from baseDecision and puts it to networkAllows as
 * background work. A refused plan keeps its kind but comes back deferred, with a reason that tells
 * why it was held back. Both helpers are chains of early returns, so the order of their tests is
 * their priority and moving one changes the outcome.
 */
#include "features/library/domain/library_sync_planner.h"

#include "database/rules/library_sync_work_rules.h"
#include "features/library/domain/sync_metadata.h"

namespace tarlo {

SyncCapabilityMode syncCapabilityModeOf(const std::optional<QString>& capabilitiesJson)
{
    // The unsupported mark wins even if a cursor is stored too. A cursor that does not read as a
    // time leaves the mode unknown.
    if (readSyncMetadataValue(capabilitiesJson, QString::fromLatin1(sync_metadata_keys::kIndexesUnsupportedAt))) {
        return SyncCapabilityMode::unsupported;
    }
    if (readSyncMetadataTime(capabilitiesJson, QString::fromLatin1(sync_metadata_keys::kIndexesCursor))) {
        return SyncCapabilityMode::reliable;
    }
    return SyncCapabilityMode::unknown;
}

LibrarySyncPlan LibrarySyncPlanner::baseDecision(const LibrarySyncPlannerContext& context)
{
    using K = LibrarySyncPlanKind;
    const LibrarySyncRequest& request = context.request;
    const LibrarySyncTargetKind target = request.target.kind;
    // Any target but the catalogue ends here as targeted hydration, whatever the intent, so the
    // rules below deal with the catalogue alone.
    if (target != LibrarySyncTargetKind::catalog) {
        if ((target == LibrarySyncTargetKind::starred || target == LibrarySyncTargetKind::playlistHeaders) &&
            request.intent == SyncRunIntent::automaticCatalogCheck && !context.auxiliaryDue) {
            return {K::targetedHydration, freshPlanReason(target), false, false};
        }
        return {K::targetedHydration, targetedPlanReason(target), true, false};
    }

    const SyncNetworkPolicy& policy = context.policy;
    const SyncNetworkGrant grant = request.networkGrant;
    // The two flags are read together: no network and not deferred means nothing to do, while no
    // network but deferred means work is waiting for a better moment.
    auto plan = [](K kind, const char* reason, bool network = true, bool deferred = false) {
        return LibrarySyncPlan{kind, QString::fromLatin1(reason), network, deferred};
    };
    if (request.intent == SyncRunIntent::repairLibrary) {
        return plan(K::fullRepair, "userRequestedRepair");
    }
    // Comes before the offline and metered tests, so a first sync is always planned as a snapshot;
    // plan() then defers it if the network does not allow it.
    if (!context.hasCatalog) {
        return plan(K::catalogSnapshot, "initialCatalog");
    }
    if (request.intent == SyncRunIntent::manualCatalogCheck) {
        // Already marked as needing no network, so plan() returns it at once and this reason is
        // kept.
        if (policy.networkType == NetworkType::offline) {
            return plan(K::deltaReconcile, "manualCatalogDiscoveryOffline", false, true);
        }
        // Looks at metered alone: without a grant, a manual check on cellular becomes a probe even
        // where broad sync is allowed.
        if (policy.metered && grant != SyncNetworkGrant::broadMeteredOnce &&
            grant != SyncNetworkGrant::boundedMeteredDiscovery) {
            return plan(K::probe, "manualMeteredProbe");
        }
        if (!policy.metered || grant == SyncNetworkGrant::broadMeteredOnce) {
            return plan(K::deltaReconcile, "manualCatalogDiscovery");
        }
        // Reached only on a metered network with the bounded discovery grant.
        return plan(K::deltaReconcile, "manualMeteredLimitedDiscovery");
    }
    if (request.intent == SyncRunIntent::automaticCatalogCheck && policy.metered && !policy.broadSyncAllowed &&
        grant != SyncNetworkGrant::broadMeteredOnce) {
        if (context.isStale || context.auxiliaryDue || context.unhydratedAlbumCount > 0 ||
            context.pendingWorkCount > 0) {
            return plan(K::probe, "cellularProbeOnly");
        }
        return plan(K::probe, "allDomainsFresh", false, false);
    }
    // Must stay above the plain backlog test, which would also match. With 5 unhydrated albums, a
    // stale catalogue gets discovery first and a fresh one goes straight to hydration.
    if (context.isStale && context.unhydratedAlbumCount > 0) {
        return plan(K::deltaReconcile, "automaticDiscoveryBeforeBacklog");
    }
    if (context.unhydratedAlbumCount > 0) {
        return plan(K::targetedHydration, "resumePendingWork");
    }
    if (context.capabilityMode == SyncCapabilityMode::unsupported && context.verificationDue) {
        return plan(K::compatibilityAudit, "providerCompatibilityAudit");
    }
    if (context.capabilityMode == SyncCapabilityMode::reliable && context.verificationDue) {
        return plan(K::compatibilityAudit, "weeklyRotatingVerification");
    }
    if (!context.isStale) {
        if (!context.auxiliaryDue && !context.verificationDue) {
            return plan(K::probe, "allDomainsFresh", false, false);
        }
        // Also reached when only verification is due and the capability mode is unknown, as the
        // audits above need a known mode.
        return plan(K::probe, "auxiliaryDue");
    }
    return plan(K::deltaReconcile, "automaticCatalogDiscovery");
}

LibrarySyncPlan LibrarySyncPlanner::plan(const LibrarySyncPlannerContext& context) const
{
    LibrarySyncPlan base = baseDecision(context);
    if (!base.requiresNetwork) {
        return base;
    }
    if (networkAllows(context.isPlaybackActive, context.isBackgroundExecution, context.isForeground, base.kind,
                      context.policy, context.request, QString::fromLatin1(kWorkBackground))) {
        return base;
    }
    base.requiresNetwork = false;
    base.deferred = true;
    base.reason = heldBackPlanReason(base.reason, context.request.target.kind,
                                     context.policy.networkType != NetworkType::offline, context.policy.metered);
    return base;
}

bool LibrarySyncPlanner::networkAllows(bool isPlaybackActive, bool isBackgroundExecution, bool isForeground,
                                       LibrarySyncPlanKind kind, const SyncNetworkPolicy& policy,
                                       const LibrarySyncRequest& request, const QString& workClass,
                                       bool scanTriggeredSnapshot)
{
    using K = LibrarySyncPlanKind;
    const LibrarySyncTargetKind target = request.target.kind;
    const bool entityTarget = target == LibrarySyncTargetKind::artist || target == LibrarySyncTargetKind::album ||
                              target == LibrarySyncTargetKind::playlist;
    const bool interactive = workClass == QLatin1String(kWorkInteractive);
    if (policy.networkType == NetworkType::offline) {
        return false;
    }
    // A snapshot set off by a scan needs the one-time broad grant on a metered network, even if
    // broad sync is otherwise allowed there.
    if (scanTriggeredSnapshot && kind == K::catalogSnapshot && policy.metered &&
        request.networkGrant != SyncNetworkGrant::broadMeteredOnce) {
        return false;
    }
    if (kind == K::fullRepair && request.intent != SyncRunIntent::repairLibrary) {
        return false;
    }
    // Answered before the foreground and playback tests, so neither holds back a probe.
    if (kind == K::probe) {
        return policy.probeAllowed;
    }
    // With the app neither in the foreground nor in background execution, automatic, single-entity
    // and interactive work is refused, while a manual catalogue check goes on to the later tests.
    if (!isForeground && !isBackgroundExecution &&
        (request.intent == SyncRunIntent::automaticCatalogCheck || entityTarget || interactive)) {
        return false;
    }
    if (!isForeground && isBackgroundExecution && isPlaybackActive) {
        return false;
    }
    // Returns before the playback test below, so a user's own request in the foreground is not
    // held up by playing music.
    if ((kind == K::targetedHydration && interactive) ||
        (entityTarget && request.origin == SyncRunOrigin::interaction)) {
        return policy.targetedAllowed;
    }
    if (request.intent == SyncRunIntent::automaticCatalogCheck && isPlaybackActive) {
        return false;
    }
    // Placed after the playback tests, so the grant lifts the metered limit but does not let an
    // automatic run start during playback.
    if (request.networkGrant == SyncNetworkGrant::broadMeteredOnce) {
        return true;
    }
    if (!policy.metered || policy.broadSyncAllowed) {
        return policy.broadSyncAllowed;
    }
    // Left for metered networks where broad sync is not allowed: a delta run with the bounded
    // grant passes, and a snapshot with the same grant does not.
    return kind == K::deltaReconcile && request.networkGrant == SyncNetworkGrant::boundedMeteredDiscovery;
}

} // namespace tarlo
