/*
 * Runs a library sync plan and turns its outcome, thrown or returned, into a final
 * LibrarySyncState. execute() picks a phase callback from the plan's kind and target: targeted
 * work goes to tracked phases, the rest to a catalogue pass, of which one runs at a time while
 * later callers wait for its result. Both routes share a counter of active operations and a cancel
 * flag, so enter() and leave() must be paired, and a final state must be built before leave() can
 * clear the flag. Phase bodies report trouble by throwing; finishRun() maps the exception to a
 * status and message, while a lost write lease is passed on to the caller. The remaining methods
 * serve the phases: the network gate, sync metadata writes, album fingerprints and placeholder
 * parent rows.
 */
#include "features/library/data/database_library_sync_engine.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/timeout_exception.h"
#include "common/uncaught_error_report.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/server_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/database_errors.h"
#include "database/sync_write_fence.h"
#include "features/server/data/server_config_repository.h"

#include <QTimeZone>

namespace tarlo {

namespace {

// Sorts by exception type, rethrowing to recover it, since an exception_ptr can't be inspected
// directly. The pointer must not be null: rethrowing a null one is undefined behaviour, and unlike
// holds() there is no check here.
bool isDeferral(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncNetworkDeferredException&) {
        return true;
    } catch (const SubsonicResponseBudgetExceededException&) {
        return true;
    } catch (const SubsonicSyncLimitException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Tests for E or a type derived from it. Null is accepted and gives false, so finishRun() and
// runTracked() can ask without first checking that there was an error.
template <typename E>
bool holds(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The user-facing text of a failure.
QString failureTextOf(const std::exception_ptr& error)
{
    // Needs a non-null error. The handlers are tried from top to bottom, so SubsonicApiException
    // has to stay below the specific types: placed higher, it would catch those derived from it
    // and show the server's own message in place of the fixed text.
    try {
        std::rethrow_exception(error);
    } catch (const SyncNetworkDeferredException&) {
        return QStringLiteral("Sync deferred by network policy.");
    } catch (const SyncCancelledException&) {
        return QStringLiteral("Sync cancelled.");
    } catch (const SubsonicResponseBudgetExceededException&) {
        return QStringLiteral("Sync deferred: response exceeded the mobile-data budget.");
    } catch (const SubsonicConnectionException&) {
        return QStringLiteral("Connection failed while syncing metadata. Retrying later may help.");
    } catch (const SubsonicAuthException&) {
        return QStringLiteral("Authentication failed while syncing metadata.");
    } catch (const SubsonicApiException& api) {
        return api.message();
    } catch (...) {
        return QStringLiteral("Metadata sync failed.");
    }
}

// A failure that a later retry may not see: transport, throttling, a
// server error, a time-out.
bool isTransient(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicConnectionException&) {
        return true;
    } catch (const SubsonicGenericException& generic) {
        // A missing code counts as 0 and so as permanent. For example, 429 and 503 give true,
        // while 404 gives false.
        const int code = generic.code().value_or(0);
        return code == 429 || (code >= 500 && code <= 599);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Gives a time when the error is an API exception that carries one. A time-out can be transient
// and still yield nothing here, so callers must handle the empty case.
std::optional<QDateTime> retryTimeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicApiException& api) {
        return api.retryAfter();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

DatabaseLibrarySyncEngine::DatabaseLibrarySyncEngine(SubsonicLibrarySyncApi& api, TarloDatabase& database,
                                                     ServerConfigRepository& serverConfigRepository,
                                                     LibrarySyncEngineOptions options, LibrarySyncPhases phases)
    : api_(api)
    , database_(database)
    , serverConfigRepository_(serverConfigRepository)
    , options_(std::move(options))
    , phases_(std::move(phases))
{
    // The checks read phases_, not the parameter, which has been moved from by now. Four phases
    // get a default that calls the engine's own method. The other callbacks stay empty if the
    // caller left them so, and each use tests for that: execute() ends in a failed run,
    // catalogRun() skips the body.
    if (!phases_.albumTarget) {
        phases_.albumTarget = [](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan& plan,
                                 SyncProgressCallback onProgress, SyncRunHandles handles) {
            return engine.syncAlbumTarget(plan, std::move(onProgress), std::move(handles));
        };
    }
    if (!phases_.artist) {
        phases_.artist = [](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan& plan,
                            SyncProgressCallback onProgress, SyncRunHandles handles) {
            // execute() picks this phase only for a non-blank id, so the empty fallback matters
            // just to a direct caller of the callback.
            return engine.syncArtist(plan.request.target.id.value_or(QString()), std::move(onProgress),
                                     std::move(handles));
        };
    }
    if (!phases_.playlist) {
        phases_.playlist = [](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan& plan,
                              SyncProgressCallback onProgress, SyncRunHandles handles) {
            return engine.syncPlaylist(plan.request.target.id.value_or(QString()), std::move(onProgress),
                                       std::move(handles));
        };
    }
    if (!phases_.playlistHeaders) {
        phases_.playlistHeaders = [](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan&,
                                     SyncProgressCallback onProgress, SyncRunHandles handles) {
            return engine.syncPlaylistHeaders(std::move(onProgress), std::move(handles));
        };
    }
}

NetworkType DatabaseLibrarySyncEngine::currentNetworkType() const
{
    // The reader may be absent or may return nothing; both cases fall back to the type given at
    // construction.
    if (options_.readNetworkType) {
        if (const std::optional<NetworkType> type = options_.readNetworkType()) {
            return *type;
        }
    }
    return options_.initialNetworkType;
}

void DatabaseLibrarySyncEngine::enter()
{
    // Only the first of several overlapping operations clears the cancel state. If a nested or
    // parallel one did so too, it would wipe out a cancel still meant for the operation already
    // running.
    if (activeOperations_ == 0) {
        cancelRequested_ = false;
        api_.clearCancelled();
    }
    activeOperations_ += 1;
}

void DatabaseLibrarySyncEngine::leave()
{
    // The count is held at zero, so a surplus leave() can't push it negative and keep a later
    // enter() from seeing itself as the first. The flag drops with the last operation, which is
    // why code that reads cancelRequested_ to choose a status has to run before this.
    activeOperations_ = std::max(0, activeOperations_ - 1);
    if (activeOperations_ == 0) {
        cancelRequested_ = false;
    }
}

void DatabaseLibrarySyncEngine::cancelSync()
{
    // The flag is set before the requests are aborted, so a run woken by an aborted request
    // already finds it and ends as cancelled, not failed.
    cancelRequested_ = true;
    api_.cancelAll();
}

// Takes the plan by value because the chosen phase receives a reference to it, which stays valid
// in this coroutine's frame until the phase has finished.
QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::execute(SyncExecutionPlan plan,
                                                                 SyncProgressCallback onProgress,
                                                                 QSet<QString> priorityAlbumIds,
                                                                 SyncRunHandles handles)
{
    const LibrarySyncTarget& target = plan.request.target;
    const bool hasId = target.id && !target.id->trimmed().isEmpty();
    // Points at a callback inside phases_. Null means the catalogue pass; a pointer to an empty
    // callback means a phase was chosen but none was supplied. The two cases lead to different
    // runs below.
    const LibrarySyncPhases::TrackedRun* tracked = nullptr;
    if (plan.kind == LibrarySyncPlanKind::probe) {
        tracked = &phases_.probe;
    } else if (plan.kind == LibrarySyncPlanKind::targetedHydration) {
        switch (target.kind) {
        case LibrarySyncTargetKind::album:
            // A missing or blank id doesn't fail the request: the pointer stays null and the plan
            // runs as a catalogue pass. An album target with the id "  " therefore takes the same
            // road as a catalog target.
            tracked = hasId ? &phases_.albumTarget : nullptr;
            break;
        case LibrarySyncTargetKind::artist:
            tracked = hasId ? &phases_.artist : nullptr;
            break;
        case LibrarySyncTargetKind::playlist:
            tracked = hasId ? &phases_.playlist : nullptr;
            break;
        case LibrarySyncTargetKind::playlistHeaders:
            tracked = &phases_.playlistHeaders;
            break;
        case LibrarySyncTargetKind::starred:
            tracked = &phases_.starred;
            break;
        case LibrarySyncTargetKind::catalog:
            break;
        }
    }
    if (!tracked) {
        co_return co_await runCatalog(std::move(plan), std::move(onProgress), std::move(priorityAlbumIds),
                                      std::move(handles));
    }
    if (!*tracked) {
        co_return co_await runMissingPhase(plan, std::move(onProgress), std::move(handles));
    }
    co_return co_await (*tracked)(*this, plan, std::move(onProgress), std::move(handles));
}

// Throws from inside a tracked body, so that the caller gets an ordinary final state with progress
// reports instead of an exception. finishRun() makes it failed with the generic message, or
// cancelled if a cancel was requested meanwhile.
QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::runMissingPhase(const SyncExecutionPlan& plan,
                                                                         SyncProgressCallback onProgress,
                                                                         SyncRunHandles handles)
{
    LibrarySyncState initial;
    initial.status = LibrarySyncStatus::running;
    initial.stage = LibrarySyncStage::preparing;
    initial.planKind = plan.kind;
    const QString what = syncEnumName(plan.request.target.kind);
    auto body = [what](LibrarySyncState, SyncRunMetrics&) -> QCoro::Task<LibrarySyncState> {
        throw std::logic_error(("no sync phase for " + what).toStdString());
        // Never reached, but it makes the lambda a coroutine, so the throw surfaces when the task
        // is awaited.
        co_return LibrarySyncState{};
    };
    // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
    TrackedRunOptions options;
    co_return co_await runTracked(initial, std::move(onProgress), body, std::move(options), std::move(handles));
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::runCatalog(SyncExecutionPlan plan,
                                                                    SyncProgressCallback onProgress,
                                                                    QSet<QString> priorityAlbumIds,
                                                                    SyncRunHandles handles)
{
    // A second caller joins the running pass and gets its result or its exception. The joining
    // caller's own plan, progress callback, priority ids and handles are not used.
    if (inFlightCatalogRun_) {
        // Copied out of the optional, because the running pass resets that member before it
        // completes. The copies share one outcome.
        const Completer<LibrarySyncState> running = *inFlightCatalogRun_;
        co_return co_await running.wait();
    }
    enter();
    // Read by ensureNetworkAllowed() and isBoundedMeteredDiscovery() while the pass runs, so it
    // must be set before catalogRun() starts.
    currentPlan_ = plan;
    const Completer<LibrarySyncState> completer;
    inFlightCatalogRun_ = completer;
    std::exception_ptr error;
    std::optional<LibrarySyncState> result;
    try {
        result = co_await catalogRun(plan, std::move(onProgress), std::move(priorityAlbumIds), std::move(handles));
    } catch (...) {
        error = std::current_exception();
    }
    // The shared state is put back before the completer fires, so that a resumed waiter finds no
    // pass in flight and the counter already lowered. runTracked() relies on this order when it
    // waits for a cancelled pass and then calls enter().
    inFlightCatalogRun_.reset();
    leave();
    if (currentPlan_ == plan) {
        currentPlan_.reset();
    }
    if (error) {
        // Waiters get the same exception as the first caller, who receives it through the rethrow.
        completer.completeError(error);
        std::rethrow_exception(error);
    }
    completer.complete(*result);
    co_return *result;
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::catalogRun(const SyncExecutionPlan& plan,
                                                                    SyncProgressCallback onProgress,
                                                                    QSet<QString> priorityAlbumIds,
                                                                    SyncRunHandles handles)
{
    using K = LibrarySyncPlanKind;
    SyncRunMetrics metrics;
    metrics.handles = handles;
    const QDateTime startedAt = QDateTime::currentDateTime();
    // Holds metrics by reference, so it may be used only while this coroutine's frame exists.
    // endCatalogFailure() gets a copy, which is fine since it is awaited here. The returned state
    // includes the metrics, hence the pattern first = publish(first).
    auto publish = [&metrics, onProgress](const LibrarySyncState& state) {
        LibrarySyncState published = withMetrics(state, metrics);
        if (onProgress) {
            onProgress(published);
        }
        return published;
    };

    const std::optional<ServerConfigModel> server = co_await serverConfigRepository_.getServerConfig();
    // Without a server the run ends as a failed state and not as an exception, before any DAO or
    // network check is touched.
    if (!server) {
        LibrarySyncState failed;
        failed.status = LibrarySyncStatus::failed;
        failed.stage = LibrarySyncStage::completed;
        failed.startedAt = startedAt;
        failed.completedAt = QDateTime::currentDateTime();
        failed.errorMessage = QStringLiteral("No authenticated server session.");
        failed.freshness = LibrarySyncFreshness::verificationPending;
        co_return publish(failed);
    }

    // The two full kinds force a full pass; the others are incremental. A full pass also counts as
    // manual discovery, as does a deltaReconcile that was asked for as a manual catalogue check.
    const bool full = plan.kind == K::fullRepair || plan.kind == K::catalogSnapshot;
    const LibrarySyncMode mode = full ? LibrarySyncMode::forceFull : LibrarySyncMode::incremental;
    const bool manualDiscovery =
        full || (plan.kind == K::deltaReconcile && plan.request.intent == SyncRunIntent::manualCatalogCheck);
    const std::optional<QString> wildcard = readSyncMetadataValue(
        server->capabilitiesJson, QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery));

    LibrarySyncState first;
    first.status = LibrarySyncStatus::running;
    first.stage = LibrarySyncStage::preparing;
    first.mode = mode;
    first.startedAt = startedAt;
    first.lastSyncedAt = server->lastSynced;
    first.freshness = readSyncFreshness(server->capabilitiesJson);
    first = publish(first);

    LibraryDao library(database_, handles.writeScope);
    const qint64 unhydrated = co_await library.countUnhydratedAlbums();
    const qint64 remaining = pendingIndexArtistsRemaining(server->capabilitiesJson);

    // The state a failure is reported from. It stays at the first state until the body returns,
    // then holds the body's result, so a failure in a later step keeps what the body achieved.
    LibrarySyncState held = first;
    std::exception_ptr error;
    // Left running by a published snapshot beside the steps after it.
    std::optional<QCoro::Task<void>> stagedRowsRemoval;
    try {
        // Checked inside the try, so a policy refusal ends as a deferred state through
        // endCatalogFailure(). The running state has been published by then.
        ensureNetworkAllowed(metrics);
        CatalogPassContext context{plan,      metrics,  onProgress, priorityAlbumIds, *server, first, wildcard,
                                   mode,      plan.kind == K::compatibilityAudit, manualDiscovery, unhydrated,
                                   &stagedRowsRemoval};
        // g++ 12 miscompiles co_await inside a conditional expression: plain ifs.
        const LibrarySyncPhases::CatalogBody* body = &phases_.candidateScan;
        // Hydration alone runs only if no index artists remain to be verified. With 12 unhydrated
        // albums and 0 artists remaining, a targetedHydration plan takes the hydration pass; with
        // 3 remaining it is still incremental and takes the index phase. The candidate scan is
        // left for full mode.
        if (plan.kind == K::targetedHydration && unhydrated > 0 && remaining == 0) {
            context.state =
                first.copyWith({.metadataReady = true, .hydratedAlbums = 0, .pendingHydrationCount = unhydrated});
            body = &phases_.hydrationPass;
        } else if (mode == LibrarySyncMode::incremental) {
            body = &phases_.indexesPhase;
        }
        // A body that fails ends from the first state: neither its progress
        // nor the counters set for it here are carried over.
        if (*body) {
            held = co_await (*body)(*this, context);
        } else {
            held = context.state;
        }

        // Rebuilt only after songs changed: on an unchanged library the
        // stale probe alone reads every song.
        try {
            // A failed refresh is logged and the sync goes on, so the index can't turn finished
            // metadata work into a failed run.
            co_await library.ensureGenreIndexCurrent();
        } catch (...) {
            AppLogger::warning(QStringLiteral("Song genre index refresh failed (%1).")
                                   .arg(typeNameOf(std::current_exception())));
        }
        metrics.countWriteBatch();
        if (stagedRowsRemoval) {
            // Moved out and reset before the await. If the removal throws, the handler after the
            // try finds the optional empty and doesn't await the same task again.
            QCoro::Task<void> removal = std::move(*stagedRowsRemoval);
            stagedRowsRemoval.reset();
            co_await std::move(removal);
        }

        // The mode in the body's result wins over the planned one, here and when the sync times
        // are written, so a body that reports forceFull is treated as a full pass even if the plan
        // began as incremental.
        if (held.mode.value_or(mode) != LibrarySyncMode::forceFull) {
            const ProvisionalGarbageCollectionResult garbage =
                co_await database_.songIdentityDao().collectProvisionalGarbage(handles.writeScope);
            if (garbage.deletedSongs > 0 || garbage.deletedAlbums > 0 || garbage.deletedArtists > 0) {
                metrics.countWriteBatch();
                AppLogger::info(QStringLiteral("Provisional metadata garbage collection: songs=%1 albums=%2 "
                                               "artists=%3.")
                                    .arg(garbage.deletedSongs)
                                    .arg(garbage.deletedAlbums)
                                    .arg(garbage.deletedArtists));
            }
        }

        // Read again after the body and the garbage collection, both of which may have changed the
        // album rows. The count taken before the pass would be out of date.
        const QStringList unhydratedIds = co_await database_.libraryDao().getUnhydratedAlbumIds();
        if (phases_.refreshHydrationState) {
            held = co_await phases_.refreshHydrationState(*this, held, unhydratedIds, metrics);
        } else {
            held = held.copyWith({.pendingHydrationCount = static_cast<qint64>(unhydratedIds.size())});
        }

        const qint64 pending = held.pendingHydrationCount.value_or(0);
        // Stricter than the completeness test below. With 4 albums pending and
        // onlyIncompleteAlbumDetails set, the run may count as complete and move the sync time,
        // yet stored diagnostics aren't cleared because pending is not 0.
        const bool clean =
            held.freshness == LibrarySyncFreshness::current && held.remainingVerificationCount == 0 && pending == 0;
        co_await persistFailureDiagnostics(metrics, clean);

        // Decides whether the sync time moves. Unverified artists, an open candidate generation or
        // status, or pending albums hold it back; the last are forgiven if nothing but incomplete
        // album details is left.
        const bool complete = held.remainingVerificationCount == 0 && !held.candidateGeneration &&
                              !held.candidateStatus && (pending == 0 || held.onlyIncompleteAlbumDetails);
        const QDateTime now = QDateTime::currentDateTime();
        if (complete) {
            ServerDao servers(database_, handles.writeScope);
            if (held.mode.value_or(mode) == LibrarySyncMode::incremental) {
                co_await servers.setLastSynced(now);
            } else {
                // A full pass sets both stored times to the same moment; an incremental one moves
                // just the last-synced time.
                co_await servers.setSyncTimes(now, now);
            }
            metrics.countWriteBatch();
        }

        LibrarySyncState final = held;
        // A scan that changed during the pass ends as deferred although nothing was thrown.
        final.status = held.failureCategory == QStringLiteral("scanChanged") ? LibrarySyncStatus::deferred
                                                                             : LibrarySyncStatus::succeeded;
        final.stage = LibrarySyncStage::completed;
        final.completedAt = QDateTime::currentDateTime();
        // An incomplete run reports the time stored before it began, in line with what was left in
        // the database.
        final.lastSyncedAt = complete ? std::optional<QDateTime>(now) : server->lastSynced;
        final = publish(final);
        AppLogger::info(runSummaryLine(metrics, final));
        co_return final;
    } catch (...) {
        // Kept for later because co_await isn't allowed inside a catch handler, and both the
        // removal and the failure handling need it.
        error = std::current_exception();
    }
    // The run's own failure is the one to report.
    if (stagedRowsRemoval) {
        QCoro::Task<void> removal = std::move(*stagedRowsRemoval);
        stagedRowsRemoval.reset();
        // Still awaited after a failure, so the removal has ended before the final state is
        // published. Its own error is dropped in favour of the first one.
        try {
            co_await std::move(removal);
        } catch (...) {
        }
    }
    co_return co_await endCatalogFailure(error, held, metrics, publish, *server);
}

// Tests the causes in a fixed order: lost lease, deferral, cancel, then real failure. Only the
// last records diagnostics and logs a warning or error. It runs before runCatalog() calls leave(),
// so the cancel flag still belongs to this run.
QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::endCatalogFailure(std::exception_ptr error,
                                                                           LibrarySyncState state,
                                                                           SyncRunMetrics& metrics,
                                                                           SyncProgressCallback publish,
                                                                           const ServerConfigModel& server)
{
    auto publishFinal = [&](const LibrarySyncState& final, bool summary) {
        if (publish) {
            publish(final);
        }
        if (summary) {
            AppLogger::info(runSummaryLine(metrics, final));
        }
        return final;
    };

    if (holds<SyncLeaseLostException>(error)) {
        // Not a failure of the run: the coordinator records it once, as a
        // deferral, and it must not count toward the circuit breaker.
        std::rethrow_exception(error);
    }
    if (isDeferral(error)) {
        // Server config and album count are read afresh, since the pass may have stored progress
        // before it was deferred while the state passed in can still be the first one. Without
        // this the deferred state would show old counts.
        const std::optional<ServerConfigModel> again = co_await serverConfigRepository_.getServerConfig();
        const qint64 pending = co_await database_.libraryDao().countUnhydratedAlbums();
        const qint64 remaining = pendingIndexArtistsRemaining(again ? again->capabilitiesJson : std::nullopt);
        state = state.copyWith({.pendingHydrationCount = pending, .remainingVerificationCount = remaining});
        co_return publishFinal(finishRun(state, metrics, error, {.status = LibrarySyncStatus::deferred}), true);
    }
    // Comes after the deferral test, so a deferral exception gives deferred even if a cancel was
    // requested too. Any other error under a requested cancel counts as cancelled, whatever the
    // aborted request threw.
    if (cancelRequested_) {
        co_return publishFinal(finishRun(state, metrics, error, {.status = LibrarySyncStatus::cancelled}), false);
    }

    // Taken before finishRun(), which overwrites the stage with completed.
    const QString stageName = syncEnumName(state.stage);
    metrics.recordFailure(QStringLiteral("sync"), QStringLiteral("sync"), error, stageName);
    co_await persistFailureDiagnostics(metrics, false);

    const QString modeText =
        state.mode ? syncEnumText(*state.mode) : QStringLiteral("null");
    const bool busy = isDatabaseLockTimeout(error);
    if (busy) {
        AppLogger::warning(QStringLiteral("Library sync hit a database lock timeout at stage=%1 mode=%2; it retries "
                                          "soon.")
                               .arg(syncEnumText(state.stage), modeText));
    } else {
        AppLogger::error(QStringLiteral("Library sync failed at stage=%1 mode=%2.").arg(syncEnumText(state.stage), modeText),
                         errorText(error), captureStackTrace());
    }
    const bool transient = isTransient(error);
    // Category and retry time are set on the state before finishRun() copies it. Without a retry
    // time from the server, nextRetryAt keeps the value it had.
    if (transient) {
        state.failureCategory = QStringLiteral("transport");
        if (const std::optional<QDateTime> retry = retryTimeOf(error)) {
            state.nextRetryAt = retry;
        }
    }
    const QString message =
        transient ? QStringLiteral("Server temporarily unavailable. Sync will retry later.") : failureTextOf(error);
    co_return publishFinal(
        finishRun(state, metrics, error, {.errorMessage = message, .status = LibrarySyncStatus::failed}), true);
}

// Settles status first and message second, as the message depends on the status. An explicit
// status in the options wins over what the error suggests; endCatalogFailure() uses that, while
// runTracked() leaves the choice to the error.
LibrarySyncState DatabaseLibrarySyncEngine::finishRun(const LibrarySyncState& state, const SyncRunMetrics& metrics,
                                                      const std::exception_ptr& error,
                                                      const FinishRunOptions& options) const
{
    LibrarySyncStatus status = state.status;
    if (options.status) {
        status = *options.status;
    } else if (!error) {
        // Without an error only running becomes succeeded. A body that returned partial or
        // deferred keeps that status.
        if (status == LibrarySyncStatus::running) {
            status = LibrarySyncStatus::succeeded;
        }
    } else if (options.deferrable &&
               (holds<SyncNetworkDeferredException>(error) || holds<SubsonicResponseBudgetExceededException>(error) ||
                holds<SubsonicSyncLimitException>(error))) {
        status = LibrarySyncStatus::deferred;
    } else if (options.deferrable && options.partialOnIncomplete &&
               holds<SubsonicIncompleteResponseException>(error)) {
        status = LibrarySyncStatus::partial;
    } else if (holds<SyncCancelledException>(error)) {
        status = LibrarySyncStatus::cancelled;
    } else {
        // An aborted request may surface as some other exception, so the flag decides between
        // cancelled and failed.
        status = cancelRequested_ ? LibrarySyncStatus::cancelled : LibrarySyncStatus::failed;
    }

    LibrarySyncState result = state;
    std::optional<QString> message = options.errorMessage;
    // A lock time-out overrides what the caller set: the category becomes databaseBusy, the retry
    // falls 60 seconds from now, and the failure text passed in is replaced. It applies only to a
    // failed status, so a cancelled run is not marked for retry.
    if (status == LibrarySyncStatus::failed && error && isDatabaseLockTimeout(error)) {
        result.failureCategory = QStringLiteral("databaseBusy");
        result.nextRetryAt = QDateTime::currentDateTime().addSecs(60);
        message = QString();
    } else if (!message) {
        if (status == LibrarySyncStatus::cancelled) {
            message = QStringLiteral("Sync cancelled.");
        } else if (!error) {
            // unchanged
        } else if (options.partialOnIncomplete && holds<SubsonicIncompleteResponseException>(error)) {
            try {
                std::rethrow_exception(error);
            } catch (const SubsonicIncompleteResponseException& incomplete) {
                message = incomplete.message();
            }
        } else {
            message = failureTextOf(error);
        }
    }
    result.status = status;
    result.stage = LibrarySyncStage::completed;
    result.completedAt = QDateTime::currentDateTime();
    result.isHydrating = false;
    if (message) {
        result.errorMessage = message;
    }
    return withMetrics(result, metrics);
}

// Runs a body with start and end progress reports and turns its exceptions into a final state. Two
// things still escape to the caller: a lost lease, and whatever onFailure or the progress callback
// throws.
QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::runTracked(LibrarySyncState initial,
                                                                    SyncProgressCallback onProgress,
                                                                    TrackedBody body, TrackedRunOptions options,
                                                                    SyncRunHandles handles)
{
    if (options.beginRun) {
        // A cancelled catalogue pass may still be winding down. Starting beside it would make
        // enter() see an active operation and keep the cancel flag, so the new run would inherit
        // the old cancel. Waiting lets leave() clear it first; the pass's own error is of no
        // interest here.
        if (cancelRequested_ && inFlightCatalogRun_) {
            const Completer<LibrarySyncState> running = *inFlightCatalogRun_;
            try {
                co_await running.wait();
            } catch (...) {
            }
        }
        enter();
    }
    std::exception_ptr escaped;
    std::optional<LibrarySyncState> final;
    try {
        SyncRunMetrics metrics;
        metrics.handles = handles;
        LibrarySyncState state = initial;
        state.startedAt = QDateTime::currentDateTime();
        if (onProgress) {
            onProgress(state);
        }
        std::exception_ptr error;
        try {
            // If the body throws, the assignment doesn't happen and the state remains the initial
            // one with its start time. Progress made inside the body is then lost to the final
            // state.
            state = co_await body(state, metrics);
        } catch (...) {
            error = std::current_exception();
        }
        if (error && holds<SyncLeaseLostException>(error)) {
            // The coordinator handles a lost lease once, as a deferral.
            std::rethrow_exception(error);
        }
        if (error) {
            const bool incomplete = holds<SubsonicIncompleteResponseException>(error) ||
                                    holds<SubsonicResponseBudgetExceededException>(error);
            if (options.pendingOnIncomplete && incomplete) {
                // Marks one item as still to be hydrated, for bodies that ask for it, when the
                // response was incomplete or over budget.
                state.pendingHydrationCount = 1;
            }
            // Incomplete, deferred and cancelled outcomes don't reach onFailure, so they aren't
            // handled as real failures.
            const bool quiet = incomplete || holds<SyncNetworkDeferredException>(error) ||
                               holds<SyncCancelledException>(error);
            if (!quiet && options.onFailure) {
                co_await options.onFailure(state, metrics, error);
            }
        }
        final = finishRun(state, metrics, error,
                          {.deferrable = options.deferrable, .partialOnIncomplete = options.partialOnIncomplete});
        if (onProgress) {
            onProgress(*final);
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    // Reached on both paths because the exception was stored above. That keeps the counter
    // balanced even if a callback threw; a missed leave() would stop later runs from clearing the
    // cancel flag.
    if (options.beginRun) {
        leave();
    }
    if (escaped) {
        std::rethrow_exception(escaped);
    }
    co_return *final;
}

QCoro::Task<void> DatabaseLibrarySyncEngine::refreshScanObservation(qint64 serverId)
{
    // This call doesn't go through enter(), so it lifts an earlier cancel itself, but only while
    // nothing is active, as it would otherwise undo a cancel of the running operation.
    if (activeOperations_ == 0) {
        api_.clearCancelled();
    }
    SyncRunMetrics metrics;
    try {
        if (!phases_.readScanStatus) {
            throw std::logic_error("no scan status reader");
        }
        co_await phases_.readScanStatus(*this, serverId, metrics);
    } catch (...) {
        // Failures end here as a warning, including a missing reader, so callers can't tell from
        // the task whether an observation was made.
        AppLogger::warning(QStringLiteral("Scan observation skipped: %1").arg(errorText(std::current_exception())));
    }
}

void DatabaseLibrarySyncEngine::ensureNetworkAllowed(const SyncRunMetrics& metrics)
{
    // Request limits are checked first and may end the run with an exception of their own.
    if (metrics.handles.requestScope) {
        metrics.handles.requestScope->checkLimits();
    }
    const SyncNetworkPolicy policy = options_.readPolicy
                                         ? options_.readPolicy()
                                         : SyncNetworkPolicy::resolve(false, std::nullopt, currentNetworkType());
    // currentPlan_ is set only by a catalogue pass. Without one the grant is none and the scan
    // test passes, so broadSyncAllowed in the policy decides.
    const SyncNetworkGrant grant =
        currentPlan_ ? currentPlan_->request.networkGrant : SyncNetworkGrant::none;
    const bool broadOnce = grant == SyncNetworkGrant::broadMeteredOnce;
    // On a metered network a scan-triggered plan needs broadMeteredOnce. With
    // boundedMeteredDiscovery the broad test can pass, but this one fails and the run is deferred.
    // Offline is refused whatever the grant.
    const bool scanAllowed = !currentPlan_ || !currentPlan_->scanTriggered || !policy.metered || broadOnce;
    const bool broadAllowed = policy.broadSyncAllowed || broadOnce || isBoundedMeteredDiscovery(true);
    if (policy.networkType != NetworkType::offline && scanAllowed && broadAllowed) {
        return;
    }
    // Stops requests already in flight as well, which the exception alone wouldn't do.
    // cancelRequested_ is left untouched, so the run ends as deferred and not cancelled.
    api_.cancelAll();
    throw SyncNetworkDeferredException(QStringLiteral("Sync deferred by network policy."));
}

bool DatabaseLibrarySyncEngine::isBoundedMeteredDiscovery(bool requested) const
{
    if (!requested || !currentPlan_) {
        return false;
    }
    const SyncNetworkPolicy policy = options_.readPolicy
                                         ? options_.readPolicy()
                                         : SyncNetworkPolicy::resolve(false, std::nullopt, currentNetworkType());
    // Needs all three: a metered network, a deltaReconcile plan and the matching grant. On an
    // unmetered network the grant has no effect here, and broadSyncAllowed alone applies.
    return policy.metered && currentPlan_->kind == LibrarySyncPlanKind::deltaReconcile &&
           currentPlan_->request.networkGrant == SyncNetworkGrant::boundedMeteredDiscovery;
}

QCoro::Task<void> DatabaseLibrarySyncEngine::mergeSyncMetadata(SyncMetadataUpdates updates, SyncRunMetrics& metrics)
{
    // Hands over a function instead of finished JSON, so the merge works on the stored value it is
    // given and not on a copy read earlier in the run. A write batch is counted only if the call
    // reports a change.
    auto merge = [updates](const std::optional<QString>& stored) { return mergeSyncMetadataJson(stored, updates); };
    if (co_await ServerDao(database_, metrics.handles.writeScope).changeActiveCapabilities(merge)) {
        metrics.countWriteBatch();
    }
}

QCoro::Task<void> DatabaseLibrarySyncEngine::persistFailureDiagnostics(SyncRunMetrics& metrics, bool clear)
{
    // Three cases: recorded failures are written even if clear is set; with none recorded, clear
    // empties both keys; with neither, nothing is written, so diagnostics from an earlier run
    // stay.
    if (metrics.failureDiagnostics.isEmpty() && !clear) {
        co_return;
    }
    try {
        SyncMetadataUpdates updates;
        if (metrics.failureDiagnostics.isEmpty()) {
            updates.append({QString::fromLatin1(sync_metadata_keys::kFailureDiagnostics), std::monostate{}});
            updates.append({QString::fromLatin1(sync_metadata_keys::kFailureRecordedAt), std::monostate{}});
        } else {
            updates.append({QString::fromLatin1(sync_metadata_keys::kFailureDiagnostics),
                            metrics.failureDiagnosticsJson()});
            updates.append(
                {QString::fromLatin1(sync_metadata_keys::kFailureRecordedAt), QDateTime::currentDateTime()});
        }
        co_await mergeSyncMetadata(updates, metrics);
    } catch (...) {
        // Swallowed on purpose of the call sites: endCatalogFailure() calls this while handling
        // another error, which an exception from here would replace.
        AppLogger::warning(QStringLiteral("Could not persist library sync failure diagnostics: ")
                           + withStackTrace(typeNameOf(std::current_exception()) + u'.'));
    }
}

QCoro::Task<void> DatabaseLibrarySyncEngine::writeIncompleteAlbumEvidence(QMap<QString, QString> evidence,
                                                                          SyncRunMetrics& metrics)
{
    // An empty map stores no value instead of an empty JSON object. Otherwise the whole map
    // becomes the new value of the key, so callers must pass the full evidence and not just
    // additions. QMap iterates in key order, which keeps the text the same for the same evidence.
    SyncMetadataValue value = std::monostate{};
    if (!evidence.isEmpty()) {
        OrderedJson json = OrderedJson::object();
        for (auto it = evidence.cbegin(); it != evidence.cend(); ++it) {
            json[it.key().toStdString()] = it.value().toStdString();
        }
        value = dumpOrderedJson(json);
    }
    SyncMetadataUpdates updates;
    updates.append({QString::fromLatin1(sync_metadata_keys::kIncompleteAlbumEvidence), value});
    co_await mergeSyncMetadata(updates, metrics);
}

QCoro::Task<QMap<QString, QString>> DatabaseLibrarySyncEngine::albumFingerprints(QStringList albumIds,
                                                                                 std::optional<qint64> candidateServerId,
                                                                                 std::optional<qint64> generation)
{
    QMap<QString, QString> fingerprints;
    // Reads candidate rows only if both server id and generation are given; one alone falls back
    // to the library table. Both branches pass the same fields in the same order, so fingerprints
    // from the two sources can be compared.
    if (candidateServerId && generation) {
        const auto rows = co_await database_.librarySyncCandidateDao().getUnhydratedCandidateAlbums(
            *candidateServerId, *generation, albumIds);
        for (const auto& row : rows) {
            fingerprints.insert(row.id, albumFingerprint(row.name, row.artistId, row.artistName, row.songCount,
                                                         row.duration, row.coverArt));
        }
        co_return fingerprints;
    }
    const QList<AlbumsTableData> rows = co_await database_.libraryDao().getAlbumsByIds(albumIds);
    for (const AlbumsTableData& row : rows) {
        // Hydrated and external albums are left out, so the result may hold fewer entries than the
        // ids asked for. Callers must treat a missing key as normal.
        if (!row.songsHydrated && !row.isExternal) {
            fingerprints.insert(row.id, albumFingerprint(row.name, row.artistId, row.artistName, row.songCount,
                                                         row.duration, row.coverArt));
        }
    }
    co_return fingerprints;
}

// Makes sure that artists and albums named by the given songs and albums have rows, adding
// placeholders where they are missing. Artists are written before albums.
QCoro::Task<QSet<QString>> DatabaseLibrarySyncEngine::ensureReferencedParents(std::optional<QDateTime> snapshotStartedAt,
                                                                              QList<Song> songs, QList<Album> albums,
                                                                              SyncRunMetrics& metrics,
                                                                              DatabaseTransaction* transaction)
{
    const ReferencedParents parents = referencedParentPlaceholders(songs, albums);
    // Inside a transaction both go through it: a write beside it would wait
    // for its end.
    std::optional<LibraryDao> ownReader;
    std::optional<LibraryDao> ownWriter;
    if (transaction) {
        ownReader.emplace(database_, *transaction);
        ownWriter.emplace(database_, *transaction);
    } else {
        ownReader.emplace(database_);
        ownWriter.emplace(database_, metrics.handles.writeScope);
    }
    LibraryDao& reader = *ownReader;
    LibraryDao& writer = *ownWriter;
    QStringList artistIds;
    for (const ArtistsTableCompanion& artist : parents.artists) {
        artistIds.append(artist.id.value());
    }
    QSet<QString> existingArtists;
    for (const ArtistsTableData& row : co_await reader.getArtistsByIds(artistIds)) {
        existingArtists.insert(row.id);
    }
    QList<ArtistsTableCompanion> missingArtists;
    for (const ArtistsTableCompanion& artist : parents.artists) {
        // Existing rows are filtered out so that a bare placeholder never goes into the upsert
        // over a stored artist. If a1 and a2 are referenced and a1 is stored, only a2 is written.
        // Albums get the same treatment below.
        if (!existingArtists.contains(artist.id.value())) {
            missingArtists.append(artist);
        }
    }
    if (!missingArtists.isEmpty()) {
        co_await writer.upsertArtists(missingArtists, false, snapshotStartedAt);
        metrics.countWriteBatch();
    }
    QStringList albumIds;
    for (const AlbumsTableCompanion& album : parents.albums) {
        albumIds.append(album.id.value());
    }
    QSet<QString> existingAlbums;
    for (const AlbumsTableData& row : co_await reader.getAlbumsByIds(albumIds)) {
        existingAlbums.insert(row.id);
    }
    QList<AlbumsTableCompanion> missingAlbums;
    for (const AlbumsTableCompanion& album : parents.albums) {
        if (!existingAlbums.contains(album.id.value())) {
            missingAlbums.append(album);
        }
    }
    if (!missingAlbums.isEmpty()) {
        co_await writer.upsertAlbums(missingAlbums, false, snapshotStartedAt);
        metrics.countWriteBatch();
    }
    QSet<QString> known = co_await reader.getAllArtistIds();
    // Adds the referenced ids to those read back, so the result contains them whatever the query
    // returned.
    for (const QString& id : artistIds) {
        known.insert(id);
    }
    co_return known;
}

} // namespace tarlo
