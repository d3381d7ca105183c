#pragma once

#include "api/sync_request_scope.h"
#include "common/network_type.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/tables/library_sync_work_table.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tarlo {

namespace library_sync_plan_enums {
Q_NAMESPACE
// What a sync run may call, each standing for the request labels it covers.
enum class SyncEndpoint { indexes, newestAlbums, catalogAlbums, artists, artist, album, playlists, starred, bulkSongs };
Q_ENUM_NS(SyncEndpoint)
} // namespace library_sync_plan_enums

using library_sync_plan_enums::SyncEndpoint;

QStringList syncEndpointLabels(SyncEndpoint endpoint);

// What the current network allows a sync to do.
struct SyncNetworkPolicy {
    NetworkType networkType = NetworkType::offline;
    bool metered = false;
    bool broadSyncAllowed = false;
    bool probeAllowed = false;
    bool targetedAllowed = false;
    bool operator==(const SyncNetworkPolicy&) const = default;

    // Offline allows nothing; otherwise probes and targeted runs are
    // allowed, and a broad sync unless the network is metered while the
    // user restricts metered sync. Cellular is always metered; Wi-Fi only
    // when the system reports it so; any other connection unless the
    // system reports it unmetered.
    static SyncNetworkPolicy resolve(bool restrictMeteredSync, std::optional<bool> meteredOverride,
                                     NetworkType networkType);
};

inline LibrarySyncTarget catalogTarget() { return {LibrarySyncTargetKind::catalog, std::nullopt}; }
inline LibrarySyncTarget starredTarget() { return {LibrarySyncTargetKind::starred, std::nullopt}; }
inline LibrarySyncTarget playlistHeadersTarget() { return {LibrarySyncTargetKind::playlistHeaders, std::nullopt}; }

// "album:<id>" with an id (trimmed), "" for the catalogue, "@<kind>" else.
QString syncTargetKeyOf(const LibrarySyncTarget& target);

// Every origin but the timer and the phone's background worker.
bool isUserInitiated(SyncRunOrigin origin);
// The priority of the work item filed for the request.
int requestPriority(const LibrarySyncRequest& request);

// The planner's decision.
struct LibrarySyncPlan {
    LibrarySyncPlanKind kind = LibrarySyncPlanKind::probe;
    QString reason;
    bool requiresNetwork = true;
    bool deferred = false;
    bool operator==(const LibrarySyncPlan&) const = default;
};

// The limits of one run, copied into its request scope.
struct SyncExecutionBudget {
    QSet<SyncEndpoint> allowedEndpoints;
    int pageBudget = 0;
    int entityBudget = 0;
    qint64 maxResponseBytes = 0;
    qint64 byteBudget = 0;
    int maxConcurrentRequests = 1;
    int requestBudget = 0;
    std::chrono::milliseconds timeBudget{0};
    bool operator==(const SyncExecutionBudget&) const = default;

    static SyncExecutionBudget forRequest(const std::optional<QString>& capabilitiesJson, LibrarySyncPlanKind kind,
                                          const SyncNetworkPolicy& policy, const LibrarySyncRequest& request);

    // The request labels of the allowed endpoints.
    QSet<QString> allowedLabels() const;
    // The scope options of these limits; the caller adds the network check
    // and the limit action.
    SyncRequestScopeOptions scopeOptions() const;
};

struct SyncExecutionPlan {
    LibrarySyncRequest request;
    LibrarySyncPlanKind kind = LibrarySyncPlanKind::probe;
    SyncExecutionBudget budget;
    bool scanTriggered = false;
    bool operator==(const SyncExecutionPlan&) const = default;
};

// The target a stored work item stands for.
LibrarySyncTarget targetFromWorkItem(const LibrarySyncWorkTableData& work,
                                     const std::optional<QString>& checkpointJson);
// The request that resumes a work item for the incoming request.
LibrarySyncRequest requestForWorkItem(const LibrarySyncWorkTableData& work, const LibrarySyncRequest& incoming);

} // namespace tarlo
