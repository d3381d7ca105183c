#pragma once

#include "common/ordered_json.h"
#include "database/tarlo_database.h"
#include "features/library/domain/library_sync_state.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace tarlo {

class SyncRequestScope;
class SongIdentityReconciliationSession;

// One failure a run remembers for the diagnostics of the server.
struct SyncFailureDiagnostic {
    QString stage;
    QString endpoint;
    QString entityId;
    QString errorType;
    bool operator==(const SyncFailureDiagnostic&) const = default;

    OrderedJson toJson() const;
};

// The handles a run passes down explicitly: the request scope with its
// limits (none for runs without one) and the write fence of its lease.
struct SyncRunHandles {
    SyncRequestScope* requestScope = nullptr;
    ScopePtr writeScope;
};

// The figures of one run, updated in place by all of its phases and copied
// into every state it publishes.
struct SyncRunMetrics {
    static constexpr int kMaxFailureDiagnostics = 12;

    SyncRunHandles handles;
    qint64 apiRequests = 0;
    qint64 apiFailures = 0;
    qint64 dbWriteBatches = 0;
    qint64 hardAlbumFailures = 0;
    qint64 canonicalizedSongCount = 0;
    qint64 ambiguousMatchCount = 0;
    // Opened on the first identity step of the run and kept to its end.
    std::shared_ptr<SongIdentityReconciliationSession> songIdentitySession;
    bool metadataChanged = false;
    bool starredSynchronized = false;
    bool playlistHeadersSynchronized = false;
    std::optional<QString> skippedReason;
    SyncEndpointCounts endpointRequests;
    QList<SyncFailureDiagnostic> failureDiagnostics;
    QSet<QString> incompleteAlbumIds;
    qint64 latencyTotalMs = 0;
    qint64 latencySamples = 0;
    std::optional<double> hydrationAlbumsPerSecond;

    void recordRequest(std::chrono::nanoseconds elapsed, const QString& label);
    void countApiFailure() { apiFailures += 1; }
    void countWriteBatch() { dbWriteBatches += 1; }
    std::optional<qint64> averageLatencyMs() const;
    void recordFailure(const QString& endpoint, const QString& entityId, const std::exception_ptr& error,
                       const QString& stage);
    // The diagnostics as the JSON text stored in the sync metadata.
    QString failureDiagnosticsJson() const;
};

// The state with the run's figures copied in.
LibrarySyncState withMetrics(const LibrarySyncState& state, const SyncRunMetrics& metrics);

// "Library sync summary: status=... durationMs=..."
QString runSummaryLine(const SyncRunMetrics& metrics, const LibrarySyncState& state);

} // namespace tarlo
