/*
 * Turns a sync request, its plan kind and the network policy into the limits of a run, and
 * rebuilds requests from stored work items. SyncExecutionBudget::forRequest sets the limits, and
 * scopeOptions copies them into request scope options with endpoints spelled out as labels. For
 * stored work, requestForWorkItem merges what the checkpoint recorded into the incoming request
 * and takes the target from targetFromWorkItem. The functions work from their arguments alone and
 * keep no state.
 */
#include "features/library/domain/library_sync_plan.h"

#include "common/ordered_json.h"
#include "database/rules/library_sync_work_rules.h"
#include "features/library/domain/sync_metadata.h"

namespace tarlo {

namespace {

constexpr qint64 kMiB = 1048576;

} // namespace

// One endpoint can cover two labels: allowing catalogAlbums admits both getAlbumList2 and
// getAlbumListPage. A value outside the enumeration yields an empty list, which allows nothing.
QStringList syncEndpointLabels(SyncEndpoint endpoint)
{
    switch (endpoint) {
    case SyncEndpoint::indexes:
        return {QStringLiteral("getIndexes")};
    case SyncEndpoint::newestAlbums:
        return {QStringLiteral("getNewestAlbumList2")};
    case SyncEndpoint::catalogAlbums:
        return {QStringLiteral("getAlbumList2"), QStringLiteral("getAlbumListPage")};
    case SyncEndpoint::artists:
        return {QStringLiteral("getArtists")};
    case SyncEndpoint::artist:
        return {QStringLiteral("getArtist")};
    case SyncEndpoint::album:
        return {QStringLiteral("getAlbum")};
    case SyncEndpoint::playlists:
        return {QStringLiteral("getPlaylists"), QStringLiteral("getPlaylist")};
    case SyncEndpoint::starred:
        return {QStringLiteral("getStarredContent")};
    case SyncEndpoint::bulkSongs:
        return {QStringLiteral("searchSongsPage")};
    }
    return {};
}

SyncNetworkPolicy SyncNetworkPolicy::resolve(bool restrictMeteredSync, std::optional<bool> meteredOverride,
                                             NetworkType networkType)
{
    SyncNetworkPolicy policy;
    policy.networkType = networkType;
    // Returns the defaults, so metered is false as well. Check networkType before reading an
    // unmetered policy as a usable connection.
    if (networkType == NetworkType::offline) {
        return policy;
    }
    // Cellular always costs; an unknown kind of connection counts as metered
    // until the system says otherwise.
    switch (networkType) {
    case NetworkType::wifi:
        policy.metered = meteredOverride.value_or(false);
        break;
    case NetworkType::cellular:
        // The override is ignored here: even a system report of unmetered leaves cellular metered.
        policy.metered = true;
        break;
    case NetworkType::other:
    // Offline has already returned above; it is listed so that the switch names each network type.
    case NetworkType::offline:
        policy.metered = meteredOverride.value_or(true);
        break;
    }
    policy.probeAllowed = true;
    policy.targetedAllowed = true;
    policy.broadSyncAllowed = !(restrictMeteredSync && policy.metered);
    return policy;
}

QString syncTargetKeyOf(const LibrarySyncTarget& target)
{
    return syncTargetKey(syncEnumName(target.kind), target.id.value_or(QString()));
}

bool isUserInitiated(SyncRunOrigin origin)
{
    // Works by exclusion, so an origin added later counts as user initiated until it is listed
    // here.
    return origin != SyncRunOrigin::timer && origin != SyncRunOrigin::androidWorker;
}

int requestPriority(const LibrarySyncRequest& request)
{
    // Origin is tested before intent, so a repair started from an interaction gets 100, not 80.
    if (request.origin == SyncRunOrigin::interaction) {
        return 100;
    }
    switch (request.intent) {
    case SyncRunIntent::repairLibrary:
        return 80;
    case SyncRunIntent::automaticCatalogCheck:
        return 20;
    default:
        return 60;
    }
}

// Limits are layered, and the order matters: defaults by intent, then the plan kind's own values,
// then the bounded discovery caps, then the metered caps. A later layer overwrites an earlier one,
// so moving the last two above the switch would let the plan kind undo them.
SyncExecutionBudget SyncExecutionBudget::forRequest(const std::optional<QString>& capabilitiesJson,
                                                    LibrarySyncPlanKind kind, const SyncNetworkPolicy& policy,
                                                    const LibrarySyncRequest& request)
{
    const bool automatic = request.effectiveIntent() == SyncRunIntent::automaticCatalogCheck;
    const bool metered = policy.metered;
    // Bounded discovery needs all three: a delta plan, a metered network and the matching grant.
    // On an unmetered network the grant changes nothing here.
    const bool bounded = kind == LibrarySyncPlanKind::deltaReconcile && metered &&
                         request.networkGrant == SyncNetworkGrant::boundedMeteredDiscovery;

    SyncExecutionBudget budget;
    // The small runs share one shape; the whole-catalogue runs another.
    budget.entityBudget = automatic ? 32 : 64;
    budget.requestBudget = automatic ? 96 : 200;
    budget.timeBudget = std::chrono::seconds(automatic ? 30 : 60);
    budget.maxResponseBytes = 16 * kMiB;
    budget.byteBudget = (automatic ? 32 : 64) * kMiB;
    using E = SyncEndpoint;
    switch (kind) {
    case LibrarySyncPlanKind::probe:
        budget.allowedEndpoints = {E::indexes};
        // A probe is a single request to the indexes endpoint, whatever the intent.
        budget.requestBudget = 1;
        break;
    case LibrarySyncPlanKind::deltaReconcile: {
        budget.allowedEndpoints = {E::indexes, E::newestAlbums, E::artist, E::album};
        bool debt = false;
        // Only automatic runs read the streak, since others get 5 pages anyway. A stored "3"
        // raises an automatic run from 2 pages to 5; a missing, non-numeric, zero or negative
        // value leaves it at 2.
        if (automatic) {
            const std::optional<QString> streak = readSyncMetadataValue(
                capabilitiesJson, QString::fromLatin1(sync_metadata_keys::kDiscoveryDebtStreak));
            bool ok = false;
            const qint64 value = streak ? streak->trimmed().toLongLong(&ok) : 0;
            debt = ok && value > 0;
        }
        budget.pageBudget = automatic && !debt ? 2 : 5;
        break;
    }
    case LibrarySyncPlanKind::catalogSnapshot:
    case LibrarySyncPlanKind::fullRepair:
        budget.allowedEndpoints = {E::catalogAlbums, E::indexes, E::newestAlbums, E::artists,
                                   E::artist,        E::album,   E::bulkSongs};
        // Replaces the smaller limits set above, so an automatic snapshot gets the same totals as
        // a manual one; only its concurrency can still differ.
        budget.entityBudget = 10000;
        budget.requestBudget = 10000;
        budget.timeBudget = std::chrono::seconds(600);
        budget.maxResponseBytes = 64 * kMiB;
        budget.byteBudget = 512 * kMiB;
        break;
    case LibrarySyncPlanKind::compatibilityAudit:
        budget.allowedEndpoints = {E::newestAlbums, E::indexes, E::artists, E::artist, E::album};
        budget.pageBudget = 2;
        break;
    case LibrarySyncPlanKind::targetedHydration:
        if (request.target.kind == LibrarySyncTargetKind::starred) {
            // The phase fetches up to five starred albums whose songs are
            // incomplete.
            budget.allowedEndpoints = {E::starred, E::album};
        } else if (request.target.kind == LibrarySyncTargetKind::playlistHeaders) {
            budget.allowedEndpoints = {E::playlists};
        } else {
            budget.allowedEndpoints = {E::artist, E::album, E::playlists};
        }
        break;
    }
    // Cuts a manual delta run from 5 pages and 64 entities to 1 page and 3 entities.
    if (bounded) {
        budget.pageBudget = 1;
        budget.entityBudget = 3;
    }
    if (metered) {
        budget.maxResponseBytes = 16 * kMiB;
        // Whole-catalogue runs keep their 512 MiB total even when metered, and only their single
        // responses shrink from 64 to 16 MiB. For the other kinds a manual total drops from 64 to
        // 32 MiB, while an automatic one is already at 32.
        if (kind != LibrarySyncPlanKind::catalogSnapshot && kind != LibrarySyncPlanKind::fullRepair) {
            budget.byteBudget = 32 * kMiB;
        }
        budget.maxConcurrentRequests = 1;
    } else {
        budget.maxConcurrentRequests = automatic ? 3 : 6;
    }
    return budget;
}

QSet<QString> SyncExecutionBudget::allowedLabels() const
{
    QSet<QString> labels;
    for (const SyncEndpoint endpoint : allowedEndpoints) {
        for (const QString& label : syncEndpointLabels(endpoint)) {
            labels.insert(label);
        }
    }
    return labels;
}

SyncRequestScopeOptions SyncExecutionBudget::scopeOptions() const
{
    SyncRequestScopeOptions options;
    options.allowedEndpoints = allowedLabels();
    options.requestBudget = requestBudget;
    options.pageBudget = pageBudget;
    options.entityBudget = entityBudget;
    options.maxConcurrentRequests = maxConcurrentRequests;
    options.maxResponseBytes = maxResponseBytes;
    options.byteBudget = byteBudget;
    options.timeBudget = timeBudget;
    return options;
}

// Tries three sources in turn: the target kind in the checkpoint, then the entity id of a
// hydration item, and finally the whole catalogue. Unusable checkpoint data is no error; it just
// moves on to the next source.
LibrarySyncTarget targetFromWorkItem(const LibrarySyncWorkTableData& work,
                                     const std::optional<QString>& checkpointJson)
{
    std::optional<OrderedJson> checkpoint;
    if (checkpointJson) {
        checkpoint = tryParseOrderedJson(*checkpointJson);
        // Valid JSON that is not an object, such as an array, is dropped because the lookup below
        // needs keys.
        if (checkpoint && !checkpoint->is_object()) {
            checkpoint.reset();
        }
    }
    if (checkpoint) {
        const auto kindValue = checkpoint->find("targetKind");
        if (kindValue != checkpoint->end() && kindValue->is_string()) {
            if (const auto kind = syncEnumFromName<LibrarySyncTargetKind>(qStringOf(*kindValue))) {
                LibrarySyncTarget target{*kind, std::nullopt};
                // Only these three kinds carry an id. With kind artist, "artist:42" becomes "42",
                // and an id without that prefix is used unchanged.
                if (*kind == LibrarySyncTargetKind::artist || *kind == LibrarySyncTargetKind::album ||
                    *kind == LibrarySyncTargetKind::playlist) {
                    QString id = work.entityId;
                    const QString prefix = syncEnumName(*kind) + QLatin1Char(':');
                    if (id.startsWith(prefix)) {
                        id = id.mid(prefix.size());
                    }
                    target.id = id;
                }
                return target;
            }
        }
    }
    // Without a usable checkpoint, a hydration item is taken to mean an album: "album:42" and a
    // bare "42" both give id 42.
    if (work.kind == LibrarySyncWorkKind::targetedHydration && !work.entityId.isEmpty()) {
        QString id = work.entityId;
        if (id.startsWith(QLatin1String("album:"))) {
            id = id.mid(6);
        }
        return {LibrarySyncTargetKind::album, id};
    }
    return catalogTarget();
}

LibrarySyncRequest requestForWorkItem(const LibrarySyncWorkTableData& work, const LibrarySyncRequest& incoming)
{
    // Starts from the incoming request so that fields not replaced below, such as the network
    // grant, carry over to the resumed work.
    LibrarySyncRequest request = incoming;
    std::optional<OrderedJson> checkpoint;
    if (work.checkpointJson) {
        checkpoint = tryParseOrderedJson(*work.checkpointJson);
    }
    if (checkpoint && checkpoint->is_object()) {
        const auto intent = checkpoint->find("intent");
        // Only a recorded check for updates restores its origin and intent, so the work resumes as
        // a manual check even if an automatic run picks it up. Any other recorded intent leaves
        // the incoming values.
        if (intent != checkpoint->end() && intent->is_string() &&
            qStringOf(*intent) == QLatin1String(kIntentCheckForUpdates)) {
            request.origin = SyncRunOrigin::libraryPullToRefresh;
            request.intent = SyncRunIntent::manualCatalogCheck;
        }
    }
    // The incoming target is replaced in every case, even when the checkpoint could not be read.
    request.target = targetFromWorkItem(work, work.checkpointJson);
    return request;
}

} // namespace tarlo
