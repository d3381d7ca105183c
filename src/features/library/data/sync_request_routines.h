#pragma once

#include "database/daos/library_sync_dao.h"
#include "features/library/domain/library_sync_plan.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class DatabaseLibrarySyncEngine;

// Whether the server's "catalogSnapshot" work item may be filed again: none
// yet; queued with a future cool-down that a manual request releases; never
// while running; otherwise a manual request, or 24 hours after (or, with a
// clock gone back, before) its last change.
bool isSnapshotWorkEligible(const std::optional<LibrarySyncWorkTableData>& work, bool manualRequest,
                            const QDateTime& now);

struct ScanTriggeredSnapshotInput {
    qint64 serverId = 0;
    bool hasCatalog = false;
    bool isStale = false;
    QDateTime now;
    std::optional<LibrarySyncStateTableData> syncRow;
    SyncNetworkPolicy policy;
    LibrarySyncRequest request;
    bool isPlaybackActive = false;
    bool isBackgroundExecution = false;
    bool isForeground = true;
};

// Files a catalogue snapshot when the server's library scan changed since
// the last published generation; true when it filed one. Runs before
// planning, outside a run.
QCoro::Task<bool> scheduleScanTriggeredSnapshot(DatabaseLibrarySyncEngine& engine, LibrarySyncDao& dao,
                                                ScanTriggeredSnapshotInput input);

struct AuxiliaryFollowUpInput {
    qint64 serverId = 0;
    LibrarySyncRequest request;
    std::function<qint64()> readEpoch;
    qint64 startEpoch = 0;
    std::function<QCoro::Task<std::optional<qint64>>()> readActiveServerId;
    // The targeted refresh of the target is due.
    std::function<QCoro::Task<bool>(LibrarySyncTarget)> isRefreshDue;
    // Runs a request through the coordinator; its failure is ignored.
    std::function<QCoro::Task<void>(LibrarySyncRequest)> runRequest;
    // The playlists whose entries the header refresh queued and that are
    // due now.
    std::function<QCoro::Task<QList<LibrarySyncTarget>>()> readDuePlaylists;
};

// After a catalogue request: the starred items, the playlist headers, then
// the entries of the playlists the headers found changed.
QCoro::Task<void> runAuxiliaryFollowUp(AuxiliaryFollowUpInput input);

} // namespace tarlo
