#pragma once

#include "features/library/domain/library_sync_plan.h"

#include <QObject>

namespace tarlo {

namespace library_sync_planner_enums {
Q_NAMESPACE
enum class SyncCapabilityMode { unknown, reliable, unsupported };
Q_ENUM_NS(SyncCapabilityMode)
} // namespace library_sync_planner_enums

using library_sync_planner_enums::SyncCapabilityMode;

// What is known of the server's artist index, from the sync metadata.
SyncCapabilityMode syncCapabilityModeOf(const std::optional<QString>& capabilitiesJson);

struct LibrarySyncPlannerContext {
    LibrarySyncRequest request;
    SyncNetworkPolicy policy;
    bool hasCatalog = false;
    bool isStale = false;
    qint64 unhydratedAlbumCount = 0;
    qint64 pendingWorkCount = 0;
    SyncCapabilityMode capabilityMode = SyncCapabilityMode::unknown;
    bool auxiliaryDue = false;
    bool verificationDue = false;
    bool isForeground = false;
    bool isPlaybackActive = false;
    bool isBackgroundExecution = false;
};

// Decides the kind of run for a request and whether it may use the network
// now. Holds nothing.
class LibrarySyncPlanner {
public:
    LibrarySyncPlan plan(const LibrarySyncPlannerContext& context) const;

    static bool networkAllows(bool isPlaybackActive, bool isBackgroundExecution, bool isForeground,
                              LibrarySyncPlanKind kind, const SyncNetworkPolicy& policy,
                              const LibrarySyncRequest& request, const QString& workClass,
                              bool scanTriggeredSnapshot = false);

    // The decision before the network deferral.
    static LibrarySyncPlan baseDecision(const LibrarySyncPlannerContext& context);
};

} // namespace tarlo
