#pragma once

#include "api/subsonic_exception.h"
#include "common/completer.h"
#include "common/network_type.h"
#include "features/library/data/subsonic_library_sync_api.h"
#include "features/library/domain/catalog_change_sets.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/domain/song_identity_session.h"
#include "features/library/domain/sync_exceptions.h"
#include "features/library/domain/sync_metadata.h"
#include "features/library/domain/sync_run_metrics.h"
#include "features/server/domain/server_config_model.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

class DatabaseTransaction;
class ServerConfigRepository;
class TarloDatabase;
class DatabaseLibrarySyncEngine;

using SyncProgressCallback = std::function<void(const LibrarySyncState&)>;

// The cache files a catalogue write gave back, deleted after its commit:
// each distinct non-blank path once, with its ".part" and ".mime"
// siblings; file-system errors are ignored.
void deleteDeferredCacheFiles(const QStringList& paths);

// What the catalogue run hands the body it chose.
struct CatalogPassContext {
    const SyncExecutionPlan& plan;
    SyncRunMetrics& metrics;
    SyncProgressCallback onProgress;
    QSet<QString> priorityAlbumIds;
    ServerConfigModel server;
    LibrarySyncState state;
    std::optional<QString> wildcardQuery;
    LibrarySyncMode mode = LibrarySyncMode::incremental;
    bool audit = false;
    bool manualDiscovery = false;
    qint64 unhydratedAlbums = 0;
    // A published snapshot's removal of its staged rows, still running; the
    // run awaits it before it ends.
    std::optional<QCoro::Task<void>>* stagedRowsRemoval = nullptr;
};

// The phases the frame calls. Each later phase plugs in here; a phase that
// is not given does nothing (a catalogue body returns its state as it got
// it, a targeted run fails as "Metadata sync failed.").
struct LibrarySyncPhases {
    using CatalogBody = std::function<QCoro::Task<LibrarySyncState>(DatabaseLibrarySyncEngine&, CatalogPassContext&)>;
    using TrackedRun = std::function<QCoro::Task<LibrarySyncState>(DatabaseLibrarySyncEngine&, const SyncExecutionPlan&,
                                                                   SyncProgressCallback, SyncRunHandles)>;
    using HydrationRefresh = std::function<QCoro::Task<LibrarySyncState>(
        DatabaseLibrarySyncEngine&, LibrarySyncState, QStringList unhydratedIds, SyncRunMetrics&)>;
    using ScanStatusRead = std::function<QCoro::Task<void>(DatabaseLibrarySyncEngine&, qint64 serverId, SyncRunMetrics&)>;

    CatalogBody hydrationPass;  // album hydration, then the end of the pass
    CatalogBody indexesPhase;   // incremental: indexes cursor and artist discovery
    CatalogBody candidateScan;  // full: the candidate generation
    HydrationRefresh refreshHydrationState;
    TrackedRun probe;
    TrackedRun albumTarget;
    TrackedRun artist;
    TrackedRun playlist;
    TrackedRun playlistHeaders;
    TrackedRun starred;
    ScanStatusRead readScanStatus;
};

struct LibrarySyncEngineOptions {
    std::function<SyncNetworkPolicy()> readPolicy;
    NetworkType initialNetworkType = NetworkType::other;
    std::function<std::optional<NetworkType>()> readNetworkType;
    std::chrono::milliseconds scanPollInterval{5000};
    int scanPollAttempts = 12;
    int albumPageSize = 500;
    int songSearchPageSize = 1000;
    // The limits of the discovery and hydration phases, in the order the
    // factory gives them.
    std::array<int, 8> tuning{4, 2, 1, 2, 8, 1, 4, 48};
    SongIdentityRemapHook onBeforeSongIdentityRemap;
    std::function<std::optional<QString>()> readActiveSongId;
    // The song identity reconciler's sessions; without it provisional songs
    // are only counted when a write turns them into catalogue songs.
    SongIdentitySessionFactory openSongIdentitySession;
    std::function<QSet<QString>()> readProtectedSongIds;
    std::function<QCoro::Task<void>(QStringList songIds)> relinkExternalCopies;
};

struct TrackedRunOptions {
    bool beginRun = true;
    bool deferrable = true;
    bool partialOnIncomplete = true;
    bool pendingOnIncomplete = false;
    std::function<QCoro::Task<void>(LibrarySyncState, SyncRunMetrics&, std::exception_ptr)> onFailure;
};

struct FinishRunOptions {
    bool deferrable = true;
    std::optional<QString> errorMessage;
    bool partialOnIncomplete = true;
    std::optional<LibrarySyncStatus> status;
};

// Executes one planned run against the signed-in server and the local
// database, publishing its states through the progress callback and
// returning the final one. Failures, deferrals and cancellations end as a
// final state; the engine does not throw for them. Runs on the UI event
// loop; one catalogue run at a time, a second catalogue request shares the
// running one's result. The caller (the coordinator) passes the run's
// request scope and write fence explicitly.
class DatabaseLibrarySyncEngine {
public:
    DatabaseLibrarySyncEngine(SubsonicLibrarySyncApi& api, TarloDatabase& database,
                              ServerConfigRepository& serverConfigRepository, LibrarySyncEngineOptions options = {},
                              LibrarySyncPhases phases = {});

    QCoro::Task<LibrarySyncState> execute(SyncExecutionPlan plan, SyncProgressCallback onProgress = {},
                                          QSet<QString> priorityAlbumIds = {}, SyncRunHandles handles = {});
    void cancelSync();

    using TrackedBody = std::function<QCoro::Task<LibrarySyncState>(LibrarySyncState, SyncRunMetrics&)>;
    // The first state of a run for one album, artist or playlist.
    static LibrarySyncState targetedRunStart(LibrarySyncStage stage);
    QCoro::Task<LibrarySyncState> runTracked(LibrarySyncState initial, SyncProgressCallback onProgress,
                                             TrackedBody body, TrackedRunOptions options = {},
                                             SyncRunHandles handles = {});
    LibrarySyncState finishRun(const LibrarySyncState& state, const SyncRunMetrics& metrics,
                               const std::exception_ptr& error, const FinishRunOptions& options = {}) const;
    QCoro::Task<void> refreshScanObservation(qint64 serverId);

    // Every Subsonic request of a run: refused after a cancel, admitted into
    // the run's request scope, counted in the metrics.
    template <typename T>
    QCoro::Task<T> budgetedRequest(SyncRunMetrics& metrics, QString label, std::function<QCoro::Task<T>()> call);
    // The network checkpoint phases pass at safe points.
    void ensureNetworkAllowed(const SyncRunMetrics& metrics);
    bool isBoundedMeteredDiscovery(bool requested) const;

    // ---- sync metadata ----
    QCoro::Task<void> mergeSyncMetadata(SyncMetadataUpdates updates, SyncRunMetrics& metrics);
    QCoro::Task<void> persistFailureDiagnostics(SyncRunMetrics& metrics, bool clear);
    QCoro::Task<void> writeIncompleteAlbumEvidence(QMap<QString, QString> evidence, SyncRunMetrics& metrics);
    // Album id -> fingerprint of the albums that still wait for their songs.
    QCoro::Task<QMap<QString, QString>> albumFingerprints(QStringList albumIds,
                                                         std::optional<qint64> candidateServerId = std::nullopt,
                                                         std::optional<qint64> generation = std::nullopt);

    // ---- parent rows ----
    // Writes the missing placeholder artists and albums as provisional rows
    // and returns the artist ids the song change sets may reference.
    // Inside an open transaction its reads and writes run in it.
    QCoro::Task<QSet<QString>> ensureReferencedParents(std::optional<QDateTime> snapshotStartedAt, QList<Song> songs,
                                                       QList<Album> albums, SyncRunMetrics& metrics,
                                                       DatabaseTransaction* transaction = nullptr);

    // ---- song identities ----
    // Lets the run's reconciliation session match provisional songs to the
    // songs just written; previouslyProvisional are the written ids whose
    // rows were provisional before the write. Inside the caller's
    // transaction when one is given.
    QCoro::Task<void> reconcileSongIdentities(QStringList songIds, SyncRunMetrics& metrics,
                                              QSet<QString> previouslyProvisional,
                                              DatabaseTransaction* transaction = nullptr,
                                              QStringList* deferredFiles = nullptr);

    // ---- single album ----
    // Fetches one album's details and makes its rows match them.
    QCoro::Task<LibrarySyncState> syncAlbum(QString albumId, bool beginRun = false, SyncProgressCallback onProgress = {},
                                            SyncRunHandles handles = {});
    // The targeted album run: the plan's trimmed target id.
    QCoro::Task<LibrarySyncState> syncAlbumTarget(const SyncExecutionPlan& plan, SyncProgressCallback onProgress,
                                                  SyncRunHandles handles);
    // ---- targeted runs ----
    QCoro::Task<LibrarySyncState> syncArtist(QString artistId, SyncProgressCallback onProgress = {},
                                             SyncRunHandles handles = {});
    QCoro::Task<LibrarySyncState> syncPlaylist(QString playlistId, SyncProgressCallback onProgress = {},
                                               SyncRunHandles handles = {});
    QCoro::Task<LibrarySyncState> syncPlaylistHeaders(SyncProgressCallback onProgress = {},
                                                      SyncRunHandles handles = {});
    // The frame of the starred and playlist-header runs.
    using AuxiliaryBody = std::function<QCoro::Task<void>(SyncRunMetrics&)>;
    QCoro::Task<LibrarySyncState> runAuxiliary(SyncProgressCallback onProgress, AuxiliaryBody body,
                                               LibrarySyncStage stage, SyncRunHandles handles);
    // The server's playlist headers into the local ones; queues the entry
    // fetch of each playlist that may have changed.
    QCoro::Task<void> syncPlaylistHeadersStrict(SyncRunMetrics& metrics);

    // 16 MiB on a metered connection, else none.
    std::optional<qint64> albumDetailByteLimit() const;

    // ---- read by the phases ----
    SubsonicLibrarySyncApi& api() { return api_; }
    TarloDatabase& database() { return database_; }
    ServerConfigRepository& serverConfigRepository() { return serverConfigRepository_; }
    const LibrarySyncEngineOptions& options() const { return options_; }
    const std::optional<SyncExecutionPlan>& currentPlan() const { return currentPlan_; }
    bool cancelRequested() const { return cancelRequested_; }
    int activeOperations() const { return activeOperations_; }
    NetworkType currentNetworkType() const;

private:
    QCoro::Task<LibrarySyncState> runCatalog(SyncExecutionPlan plan, SyncProgressCallback onProgress,
                                             QSet<QString> priorityAlbumIds, SyncRunHandles handles);
    QCoro::Task<LibrarySyncState> catalogRun(const SyncExecutionPlan& plan, SyncProgressCallback onProgress,
                                             QSet<QString> priorityAlbumIds, SyncRunHandles handles);
    QCoro::Task<LibrarySyncState> endCatalogFailure(std::exception_ptr error, LibrarySyncState state,
                                                    SyncRunMetrics& metrics, SyncProgressCallback publish,
                                                    const ServerConfigModel& server);
    QCoro::Task<LibrarySyncState> runMissingPhase(const SyncExecutionPlan& plan, SyncProgressCallback onProgress,
                                                  SyncRunHandles handles);
    QCoro::Task<LibrarySyncState> runArtistBody(QString id, LibrarySyncState state, SyncRunMetrics& metrics);
    QCoro::Task<LibrarySyncState> runPlaylistBody(QString id, LibrarySyncState state, SyncRunMetrics& metrics);
    void enter();
    void leave();

    SubsonicLibrarySyncApi& api_;
    TarloDatabase& database_;
    ServerConfigRepository& serverConfigRepository_;
    LibrarySyncEngineOptions options_;
    LibrarySyncPhases phases_;

    std::optional<Completer<LibrarySyncState>> inFlightCatalogRun_;
    bool cancelRequested_ = false;
    int activeOperations_ = 0;
    std::optional<SyncExecutionPlan> currentPlan_;
};

template <typename T>
QCoro::Task<T> DatabaseLibrarySyncEngine::budgetedRequest(SyncRunMetrics& metrics, QString label,
                                                          std::function<QCoro::Task<T>()> call)
{
    if (cancelRequested_) {
        throw SyncCancelledException();
    }
    QElapsedTimer watch;
    watch.start();
    SyncRequestScope* scope = metrics.handles.requestScope;
    std::exception_ptr failure;
    try {
        if (!scope) {
            T result = co_await call();
            metrics.recordRequest(std::chrono::nanoseconds(watch.nsecsElapsed()), label);
            co_return result;
        }
        co_await scope->enterAdmission();
        scope->admit(label); // gives the place back when it refuses
        std::optional<T> result;
        try {
            result.emplace(co_await call());
        } catch (...) {
            scope->leaveAdmission();
            throw;
        }
        scope->leaveAdmission();
        metrics.recordRequest(std::chrono::nanoseconds(watch.nsecsElapsed()), label);
        co_return std::move(*result);
    } catch (const SyncCancelledException&) {
        throw;
    } catch (const SyncNetworkDeferredException&) {
        throw;
    } catch (const SubsonicResponseBudgetExceededException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    metrics.recordRequest(std::chrono::nanoseconds(watch.nsecsElapsed()), label);
    metrics.countApiFailure();
    std::rethrow_exception(failure);
}

} // namespace tarlo
