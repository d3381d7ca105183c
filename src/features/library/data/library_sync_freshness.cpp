/*
 * Works out whether the mirrored catalogue is still current, either through a small probe or at
 * the end of a hydration pass. The probe sends one index request, compares the reply's time with
 * the stored cursor, adds what the scan status tells and puts the verdict into the probe fields of
 * the run state. Both ways first go through refreshHydrationState, which prunes stale album
 * evidence and counts the albums still waiting. The state travels by value from step to step,
 * while cursor, pending progress and evidence are read from the server's capabilities JSON. The
 * last two functions wrap the refresh and the probe as callbacks.
 */
#include "features/library/data/library_sync_freshness.h"

#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/data/library_indexes_cursor.h"
#include "features/server/data/server_config_repository.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tarlo {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

QCoro::Task<LibrarySyncState> probeBody(DatabaseLibrarySyncEngine& engine, LibrarySyncState state,
                                        SyncRunMetrics& metrics)
{
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    // A missing server ends the probe with a returned failed state, not an exception, and before
    // any request is sent.
    if (!server) {
        state.status = LibrarySyncStatus::failed;
        state.errorMessage = QStringLiteral("No active server.");
        co_return state;
    }
    state.freshness = readSyncFreshness(server->capabilitiesJson);
    state.lastSyncedAt = server->lastSynced;
    const QStringList unhydrated = co_await engine.database().libraryDao().getUnhydratedAlbumIds();
    state = co_await refreshHydrationState(engine, state, unhydrated, metrics);

    const std::optional<QDateTime> cursor =
        readSyncMetadataTime(server->capabilitiesJson, key(sync_metadata_keys::kIndexesCursor));
    // Stays empty when the request throws; the evidence step at the end uses this to tell a failed
    // request from a reply without a time.
    std::optional<Indexes> indexes;
    std::exception_ptr failure;
    // The exception is held back so that the request is recorded below whether or not it failed.
    try {
        indexes = co_await engine.api().getIndexes(metrics.handles.requestScope, cursor, true);
    } catch (...) {
        failure = std::current_exception();
    }
    metrics.recordRequest(std::chrono::nanoseconds(0), QStringLiteral("getIndexes"));
    // With a cursor of 10:00, a reply of 10:00 leaves both flags false, 10:05 sets changed, and
    // 09:55 sets unsupported because a time before the cursor is no usable comparison. Without a
    // cursor any reply that has a time counts as changed.
    bool unsupported = false;
    bool changed = false;
    if (failure) {
        // Only an unavailable endpoint becomes a verdict; every other error leaves the probe as an
        // exception.
        if (!isEndpointUnavailable(failure)) {
            std::rethrow_exception(failure);
        }
        unsupported = true;
    } else if (!indexes->lastModified) {
        unsupported = true;
    } else if (!cursor) {
        changed = true;
    } else if (*indexes->lastModified < *cursor) {
        unsupported = true;
    } else if (*indexes->lastModified > *cursor) {
        changed = true;
    }

    // A scan the mirror has not caught up with means the library changed,
    // but only while the server still reports that scan: one running now
    // or one that cannot be read says nothing yet. A budget that held only
    // the index request leaves the scan unread: asking anyway would spend
    // the run's limit and end a probe that did its work as paused.
    const SyncRequestScope* scope = metrics.handles.requestScope;
    if (server->id && (!scope || scope->remainingRequests() > 0)) {
        const ScanReadResult scan = co_await readScanStatus(engine, metrics, *server->id);
        if (scan.token) {
            const std::optional<LibrarySyncDao::ScanRow> observation =
                co_await engine.database().librarySyncDao().getScanObservation(*server->id);
            // If the mirror observed token B and last reconciled A, a scan reporting B sets the
            // flag, while a scan reporting C does not match the observation. This step can only
            // raise the flag, never clear what the index comparison found.
            if (observation && observation->pendingReconciliation && observation->observedToken == scan.token &&
                observation->reconciledToken != scan.token) {
                changed = true;
            }
        }
    }

    // This text remains only when no reply arrived. A reply without a time is hashed with "null"
    // in its place, and because the artist fingerprint is part of the text, a changed set of
    // artists gives new evidence even under the same time.
    QString evidence = QStringLiteral("indexesUnsupported");
    if (indexes) {
        const QString time = indexes->lastModified
                                 ? indexes->lastModified->toUTC().toString(Qt::ISODateWithMs)
                                 : QStringLiteral("null");
        const QByteArray text = (time + QLatin1Char(':') + indexesFingerprint(*indexes)).toUtf8();
        evidence = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    }
    state.probeIndexChanged = changed;
    state.probeEvidenceVersion = evidence;
    state.probeIndexesUnsupported = unsupported;
    // An unsupported comparison cannot rule out a change, so it reports updates as well.
    state.updatesAvailable = changed || unsupported;
    state.lastCheckedAt = QDateTime::currentDateTime();
    co_return state;
}

QCoro::Task<LibrarySyncState> runProbe(DatabaseLibrarySyncEngine& engine, SyncProgressCallback onProgress,
                                       SyncRunHandles handles)
{
    LibrarySyncState initial;
    initial.status = LibrarySyncStatus::running;
    initial.stage = LibrarySyncStage::fetchingArtists;
    initial.mode = LibrarySyncMode::incremental;
    initial.metadataReady = true;
    initial.planKind = LibrarySyncPlanKind::probe;
    initial.planReason = QStringLiteral("hardCatalogProbe");
    DatabaseLibrarySyncEngine* self = &engine;
    // The lambda only starts probeBody and is no coroutine itself. Engine and metrics are passed
    // on by reference, so both must outlive the run.
    DatabaseLibrarySyncEngine::TrackedBody body = [self](LibrarySyncState state, SyncRunMetrics& metrics) {
        return probeBody(*self, std::move(state), metrics);
    };
    TrackedRunOptions options;
    options.deferrable = false;
    co_return co_await engine.runTracked(initial, std::move(onProgress), body, options, std::move(handles));
}

} // namespace

void IndexArtists::insert(const Artist& artist)
{
    const QString id = artist.id.trimmed();
    if (id.isEmpty()) {
        return;
    }
    // This check must come before the insertion into byId, or each id would look known and ids
    // would stay empty. The key is trimmed but the artist is stored as it came, so its own id may
    // still carry blanks.
    if (!byId.contains(id)) {
        ids.append(id);
    }
    byId.insert(id, artist);
}

IndexArtists indexArtistsById(const Indexes& indexes)
{
    IndexArtists artists;
    for (const Artist& artist : indexes.artists()) {
        artists.insert(artist);
    }
    return artists;
}

QString artistIdsFingerprint(const QStringList& ids)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            kept.append(trimmed);
        }
    }
    // Sorting makes the order of the input irrelevant: " b", "a", "b" and "a", "b" both hash the
    // text "a\nb".
    std::sort(kept.begin(), kept.end());
    return QString::fromLatin1(
        QCryptographicHash::hash(kept.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Only ids count here: a renamed artist leaves the fingerprint as it was.
QString indexesFingerprint(const Indexes& indexes) { return artistIdsFingerprint(indexArtistsById(indexes).ids); }

QCoro::Task<LibrarySyncState> refreshHydrationState(DatabaseLibrarySyncEngine& engine, LibrarySyncState state,
                                                    QStringList unhydratedIds, SyncRunMetrics& metrics,
                                                    std::optional<qint64> catalogGeneration,
                                                    std::optional<qint64> candidateServerId)
{
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    QMap<QString, QString> evidence = readIncompleteAlbumEvidence(server ? server->capabilitiesJson : std::nullopt);
    const QMap<QString, QString> current =
        co_await engine.albumFingerprints(unhydratedIds, candidateServerId, catalogGeneration);
    QMap<QString, QString> kept;
    for (auto it = evidence.cbegin(); it != evidence.cend(); ++it) {
        // value() returns a default string for a missing key, so contains() is needed to keep an
        // empty stored fingerprint from matching an album that has no current one.
        if (current.value(it.key()) == it.value() && current.contains(it.key())) {
            kept.insert(it.key(), it.value());
        }
    }
    // Written only if pruning removed something, which spares a metadata write on an unchanged
    // refresh.
    if (kept != evidence) {
        co_await engine.writeIncompleteAlbumEvidence(kept, metrics);
    }
    // With a and b waiting, evidence for a alone gives false and evidence for both gives true. An
    // empty waiting list gives false, so the flag also implies that something waits.
    bool allIncomplete = !unhydratedIds.isEmpty();
    for (const QString& id : unhydratedIds) {
        if (!kept.contains(id)) {
            allIncomplete = false;
            break;
        }
    }
    state.pendingHydrationCount = static_cast<qint64>(unhydratedIds.size());
    state.onlyIncompleteAlbumDetails = allIncomplete;
    co_return state;
}

QCoro::Task<LibrarySyncState> finishHydrationPass(DatabaseLibrarySyncEngine& engine, LibrarySyncState state,
                                                  SyncRunMetrics& metrics)
{
    const QStringList unhydrated = co_await engine.database().libraryDao().getUnhydratedAlbumIds();
    state = co_await refreshHydrationState(engine, state, unhydrated, metrics);
    // Waiting albums block the current verdict unless every one of them has matching evidence of
    // being incomplete.
    if (state.pendingHydrationCount.value_or(0) > 0 && !state.onlyIncompleteAlbumDetails) {
        SyncMetadataUpdates updates;
        updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("verificationPending")});
        co_await engine.mergeSyncMetadata(updates, metrics);
        state.freshness = LibrarySyncFreshness::verificationPending;
        co_return state;
    }
    // Read only now, because the refresh above may have written metadata.
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    const std::optional<QString> capabilities = server ? server->capabilitiesJson : std::nullopt;
    const PendingIndexesProgress pending = readPendingIndexesProgress(capabilities);
    if (pending.remaining > 0) {
        state.freshness = LibrarySyncFreshness::verificationPending;
        state.remainingVerificationCount = pending.remaining;
        co_return state;
    }
    if (!pending.artistIds.isEmpty()) {
        SyncMetadataUpdates updates;
        // The pending cursor becomes the one the next probe compares with, in the same merge that
        // clears the pending progress. If no pending time can be read, the stored cursor stays.
        if (const std::optional<QDateTime> cursor =
                readSyncMetadataTime(capabilities, key(sync_metadata_keys::kPendingIndexesCursor))) {
            updates.append({key(sync_metadata_keys::kIndexesCursor), *cursor});
        }
        updates += clearedPendingIndexes();
        updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("current")});
        co_await engine.mergeSyncMetadata(updates, metrics);
    } else {
        const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
        // Without pending progress a cursor is established only if the current plan allows the
        // index endpoint; the verdict is current either way.
        if (plan && plan->budget.allowedEndpoints.contains(SyncEndpoint::indexes)) {
            co_await establishIndexesCursor(engine, metrics);
        }
    }
    state.freshness = LibrarySyncFreshness::current;
    state.remainingVerificationCount = 0;
    co_return state;
}

LibrarySyncPhases::HydrationRefresh hydrationRefreshPhase()
{
    // The callback has no room for a catalogue generation or candidate server, so both keep their
    // empty defaults.
    return [](DatabaseLibrarySyncEngine& engine, LibrarySyncState state, QStringList unhydratedIds,
              SyncRunMetrics& metrics) {
        return refreshHydrationState(engine, std::move(state), std::move(unhydratedIds), metrics);
    };
}

LibrarySyncPhases::TrackedRun catalogProbePhase()
{
    // The plan is ignored: runProbe sets its own start state and options.
    return [](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan&, SyncProgressCallback onProgress,
              SyncRunHandles handles) { return runProbe(engine, std::move(onProgress), std::move(handles)); };
}

} // namespace tarlo
