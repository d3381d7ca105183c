/*
 * Checks the local catalogue against the server in limited steps. runIndexesPhase picks an artist
 * list (index, artist endpoint or local rows), probes the newest albums, verifies one batch of
 * artists and then hydrates albums. What is left over is saved as an ordered id list with an
 * offset, and a later run resumes from it. The stored cursor advances only when no work is
 * pending, so an interrupted verification is not mistaken for a finished one. Metered manual
 * discovery and cellular runs without a usable index leave early.
 */
#include "features/library/data/library_indexes_phase.h"

#include "common/app_logger.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "features/library/data/album_hydration.h"
#include "features/library/data/library_artist_verification.h"
#include "features/library/data/library_indexes_cursor.h"
#include "features/library/data/library_newest_album_probe.h"
#include "utils/catalog_source.h"

#include <algorithm>

namespace tarlo {

namespace {

// These are compared with secsTo results: one day, twelve hours and, further down, seven days.
constexpr qint64 kUnusableIndexRetrySeconds = 86400;
constexpr qint64 kHealthProbeIntervalSeconds = 43200;
constexpr qint64 kAlbumReverificationSeconds = 604800;
constexpr int kAuditWindow = 24;
constexpr int kBoundedManualAlbums = 3;

QString key(const char* name) { return QString::fromLatin1(name); }

// The copy taken by value is sorted, so the caller's list keeps its order. Sorting gives the same
// sequence on each run, which saved offsets depend on when lists come from hashes.
QStringList sorted(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The metrics are folded into the caller's state even when nobody listens for progress.
void publish(CatalogPassContext& context, LibrarySyncState& state)
{
    state = withMetrics(state, context.metrics);
    if (context.onProgress) {
        context.onProgress(state);
    }
}

// Two missing times count as equal, one missing time does not. Comparing milliseconds since the
// epoch ignores the time zone: 10:00 UTC equals 12:00 at UTC+2 on the same day.
bool sameInstant(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->toMSecsSinceEpoch() == b->toMSecsSinceEpoch();
}

// A folder-based server answers getIndexes with its music directories, not
// with the artists of its ID3 catalogue: no id of the index is a library
// artist while the library has artists. Verifying those ids would fail
// with "not found" on every run.
bool indexListsDirectories(const IndexArtists& index, const QSet<QString>& libraryArtistIds)
{
    // With either side empty, the lack of a match proves nothing. A library without artists would
    // otherwise reject a good index.
    if (index.ids.isEmpty() || libraryArtistIds.isEmpty()) {
        return false;
    }
    // One shared id is enough to accept the index.
    for (const QString& id : index.ids) {
        if (libraryArtistIds.contains(id)) {
            return false;
        }
    }
    return true;
}

IndexArtists localArtists(const QList<ArtistsTableData>& rows)
{
    IndexArtists artists;
    for (const ArtistsTableData& row : rows) {
        Artist artist;
        artist.id = row.id;
        artist.name = row.name;
        artist.albumCount = row.albumCount;
        artists.insert(artist);
    }
    return artists;
}

} // namespace

// The first occurrence decides an id's place, so earlier sequences have priority. For example, [b,
// a] and [a, " c "] give [b, a, c]; blank ids are dropped.
QStringList mergeUniqueIds(const QList<QStringList>& sequences)
{
    QStringList merged;
    QSet<QString> seen;
    for (const QStringList& sequence : sequences) {
        for (const QString& id : sequence) {
            const QString trimmed = id.trimmed();
            if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
                seen.insert(trimmed);
                merged.append(trimmed);
            }
        }
    }
    return merged;
}

// Sorts artists into new, changed, gone and unchanged by comparing the server's list with the
// local table. Each group is in id order, so equal input gives an equal sequence.
QCoro::Task<ArtistVerificationOrder> orderArtistsForVerification(DatabaseLibrarySyncEngine& engine,
                                                                  IndexArtists serverArtists)
{
    QHash<QString, ArtistsTableData> local;
    for (const ArtistsTableData& row : co_await engine.database().libraryDao().getAllArtists()) {
        local.insert(row.id, row);
    }
    QStringList fresh;
    QStringList changed;
    QStringList unchanged;
    for (const QString& id : sorted(serverArtists.ids)) {
        const auto row = local.constFind(id);
        const Artist& artist = serverArtists.byId[id];
        if (row == local.cend()) {
            // A server entry without an album count gives no sign of change and goes with the
            // unchanged ones. With a local count of 5, a server count of 6 makes the artist
            // urgent.
            fresh.append(id);
        } else if (!artist.albumCount || artist.albumCount == row->albumCount) {
            unchanged.append(id);
        } else {
            changed.append(id);
        }
    }
    // Artists the server no longer lists are queued for verification, not removed here.
    QStringList gone;
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        if (!serverArtists.byId.contains(it.key())) {
            gone.append(it.key());
        }
    }
    gone = sorted(gone);
    ArtistVerificationOrder order;
    // urgentCount is the length of the prefix that needs attention first: 2 new, 1 changed and 1
    // gone artist make it 4, and the unchanged ones start at index 4.
    order.artistIds = fresh + changed + gone + unchanged;
    order.urgentCount = fresh.size() + changed.size() + gone.size();
    co_return order;
}

// The engine and context are held by reference across suspensions, so both must outlive the
// returned task.
QCoro::Task<LibrarySyncState> runIndexesPhase(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context)
{
    SyncRunMetrics& metrics = context.metrics;
    const std::optional<QString> capabilities = context.server.capabilitiesJson;
    const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
    const SyncExecutionBudget budget = plan ? plan->budget : context.plan.budget;
    const bool boundedMetered = engine.isBoundedMeteredDiscovery(context.manualDiscovery);
    const QDateTime snapshotStartedAt = context.state.startedAt.value_or(QDateTime::currentDateTime());
    LibraryDao library(engine.database(), metrics.handles.writeScope);

    LibrarySyncState state = context.state;
    state.stage = LibrarySyncStage::fetchingArtists;
    state.processed = std::nullopt;
    state.total = std::nullopt;
    publish(context, state);

    const std::optional<QDateTime> cursor = readSyncMetadataTime(capabilities, key(sync_metadata_keys::kIndexesCursor));
    const std::optional<QDateTime> unsupportedAt =
        readSyncMetadataTime(capabilities, key(sync_metadata_keys::kIndexesUnsupportedAt));
    const QDateTime now = QDateTime::currentDateTime();

    std::optional<Indexes> index;
    bool usable = false;
    // After the index was marked unusable, no request is made for a day. The index then stays
    // empty and usable stays false, which leads to bounded verification below.
    if (!unsupportedAt || unsupportedAt->secsTo(now) >= kUnusableIndexRetrySeconds) {
        SubsonicLibrarySyncApi* api = &engine.api();
        SyncRequestScope* scope = metrics.handles.requestScope;
        std::function<QCoro::Task<Indexes>()> fetch = [api, scope, cursor] {
            return api->getIndexes(scope, cursor, false);
        };
        std::exception_ptr failure;
        try {
            index = co_await engine.budgetedRequest<Indexes>(metrics, QStringLiteral("getIndexes"), fetch);
        } catch (...) {
            failure = std::current_exception();
        }
        SyncMetadataUpdates updates;
        if (failure) {
            // Unlike in establishIndexesCursor, errors other than a missing endpoint end the phase
            // here, before any metadata is written.
            if (!isEndpointUnavailable(failure)) {
                std::rethrow_exception(failure);
            }
            AppLogger::info(QStringLiteral("getIndexes is unsupported; using bounded artist and newest-album "
                                           "verification."));
            updates.append({key(sync_metadata_keys::kIndexesUnsupportedAt), now});
        } else if (index->lastModified && (!cursor || *index->lastModified >= *cursor)) {
            // A time equal to the cursor is accepted and means the index has not moved. An earlier
            // time is refused by the condition above, since advancing to it would move the cursor
            // backwards.
            usable = true;
            const QSet<QString> libraryArtists = co_await engine.database().libraryDao().getAllArtistIds();
            if (indexListsDirectories(indexArtistsById(*index), libraryArtists)) {
                usable = false;
                AppLogger::warning(QStringLiteral("getIndexes lists music folders rather than catalogue artists; "
                                                  "using bounded verification."));
                updates.append({key(sync_metadata_keys::kIndexesUnsupportedAt), now});
            } else {
                updates.append({key(sync_metadata_keys::kIndexesUnsupportedAt), std::monostate{}});
            }
        } else {
            AppLogger::warning(QStringLiteral("getIndexes returned an absent or regressing lastModified cursor; using "
                                              "bounded verification."));
            updates.append({key(sync_metadata_keys::kIndexesUnsupportedAt), now});
        }
        // This merge comes before the cellular exit below, so the next run already knows that the
        // index was unusable and can skip the request.
        co_await engine.mergeSyncMetadata(updates, metrics);
    }
    const bool bounded = !usable;

    // Without a usable index, verification needs more requests than an automatic cellular run may
    // spend. It ends with a recommendation and leaves pending progress as it was.
    if (bounded && engine.currentNetworkType() == NetworkType::cellular && !context.manualDiscovery) {
        metrics.skippedReason = QStringLiteral("verificationRequiresNonCellular");
        SyncMetadataUpdates updates;
        updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("repairRecommended")});
        co_await engine.mergeSyncMetadata(updates, metrics);
        state.total = std::nullopt;
        state.processed = std::nullopt;
        state.freshness = LibrarySyncFreshness::repairRecommended;
        state.stage = LibrarySyncStage::finalizing;
        state.mode = LibrarySyncMode::incremental;
        co_return withMetrics(state, metrics);
    }

    IndexArtists serverArtists;
    if (usable) {
        serverArtists = indexArtistsById(*index);
    } else if (budget.allowedEndpoints.contains(SyncEndpoint::artists)) {
        SubsonicLibrarySyncApi* api = &engine.api();
        SyncRequestScope* scope = metrics.handles.requestScope;
        std::function<QCoro::Task<QList<Artist>>()> fetch = [api, scope] { return api->getArtists(scope); };
        for (const Artist& artist :
             co_await engine.budgetedRequest<QList<Artist>>(metrics, QStringLiteral("getArtists"), fetch)) {
            serverArtists.insert(artist);
        }
    } else {
        // The local rows serve as their own reference here. Compared with the same table, no
        // artist comes out as new, changed or gone, so all of them land in the unchanged group.
        serverArtists = localArtists(co_await engine.database().libraryDao().getAllArtists());
    }

    const std::optional<QDateTime> healthCheckedAt =
        readSyncMetadataTime(capabilities, key(sync_metadata_keys::kHealthCheckedAt));
    const qint64 debtStreak = readSyncMetadataInt(capabilities, key(sync_metadata_keys::kDiscoveryDebtStreak));
    // Only a usable index supplies a new cursor. The first cursor ever seen also counts as
    // advanced, because there is no earlier one to equal it.
    const std::optional<QDateTime> newCursor = usable ? index->lastModified : std::nullopt;
    const bool cursorAdvanced = newCursor && (!cursor || !sameInstant(newCursor, cursor));

    // When the probe is skipped, this stays empty, and the later steps simply find no probe albums
    // or artists to put first.
    NewestAlbumHealthProbe probe;
    if (bounded || context.manualDiscovery || budget.pageBudget > 0 || !healthCheckedAt || debtStreak > 0 ||
        healthCheckedAt->secsTo(now) >= kHealthProbeIntervalSeconds) {
        if (boundedMetered) {
            state.stage = LibrarySyncStage::fetchingAlbums;
            state.processed = std::nullopt;
            state.total = std::nullopt;
            publish(context, state);
        }
        probe = co_await runNewestAlbumHealthProbe(engine, metrics, capabilities, context.manualDiscovery);
        SyncMetadataUpdates updates;
        updates.append({key(sync_metadata_keys::kHealthCheckedAt), now});
        // A streak of zero is stored as no value, and the reader above then sees no debt.
        updates.append({key(sync_metadata_keys::kDiscoveryDebtStreak),
                        probe.discoveryDebtStreak >= 1 ? SyncMetadataValue(probe.discoveryDebtStreak)
                                                       : SyncMetadataValue(std::monostate{})});
        co_await engine.mergeSyncMetadata(updates, metrics);
        state.probeDiscoveryDebtStreak = probe.discoveryDebtStreak;
        state = withMetrics(state, metrics);
        co_await writeProbeAlbums(engine, probe.albums, metrics, probe.newestRanks, snapshotStartedAt);
    }
    QStringList probeAlbumIds;
    for (const Album& album : probe.albums) {
        probeAlbumIds.append(album.id);
    }

    // Metered manual discovery hydrates at most the first three probe albums and returns. Passing
    // the same ids as priority and restriction keeps hydration from going on to the rest. Artist
    // verification, its saved progress and the cursor are not touched on this path.
    if (boundedMetered) {
        const QStringList restricted = probeAlbumIds.mid(0, kBoundedManualAlbums);
        state.hydratedAlbums = 0;
        state.pendingHydrationCount = co_await engine.database().libraryDao().countUnhydratedAlbums();
        state.metadataReady = true;
        state = withMetrics(state, metrics);
        AlbumHydrationRequest request;
        request.onProgress = context.onProgress;
        request.priorityAlbumIds = restricted;
        request.restrictedAlbumIds = restricted;
        request.state = state;
        state = co_await hydrateAlbums(engine, metrics, std::move(request));
        // The pending count is taken again after hydration, because the earlier one was read
        // before any album was handled.
        const QStringList unhydrated = co_await engine.database().libraryDao().getUnhydratedAlbumIds();
        state = co_await refreshHydrationState(engine, state, unhydrated, metrics);
        const bool pendingWork = state.pendingHydrationCount.value_or(0) >= 1 && !state.onlyIncompleteAlbumDetails;
        if (pendingWork) {
            metrics.skippedReason = QStringLiteral("meteredManualDiscoveryBounded");
            state.freshness = LibrarySyncFreshness::verificationPending;
        }
        state.total = std::nullopt;
        state.processed = std::nullopt;
        state.remainingVerificationCount = 0;
        state.stage = LibrarySyncStage::finalizing;
        co_return withMetrics(state, metrics);
    }

    const QString fingerprint = artistIdsFingerprint(serverArtists.ids);
    const PendingIndexesProgress pending = readPendingIndexesProgress(capabilities);
    const std::optional<QString> pendingFingerprint =
        readSyncMetadataValue(capabilities, key(sync_metadata_keys::kPendingIndexesFingerprint));
    const std::optional<QDateTime> pendingCursor =
        readSyncMetadataTime(capabilities, key(sync_metadata_keys::kPendingIndexesCursor));
    // Resuming needs the same artist list, since the saved offset counts into an order built for
    // that list. The cursors must agree only when both exist; a run without an index may continue
    // one that had it.
    const bool resume = pendingFingerprint == fingerprint && !pending.artistIds.isEmpty() &&
                        (!newCursor || !pendingCursor || sameInstant(newCursor, pendingCursor));

    const ArtistVerificationOrder order = co_await orderArtistsForVerification(engine, serverArtists);
    // With 100 saved ids and an offset of 48, the last 52 remain. This is not empty even when the
    // list changed and resume is false.
    const QStringList remainder = pending.artistIds.mid(pending.offset);

    QStringList ordered;
    qint64 offset = 0;
    bool auditRotation = false;
    qint64 auditNext = 0;
    // An audit rotates through the catalogue only when nothing else is waiting: no advanced
    // cursor, no resumable progress and no remainder.
    if (!context.audit || cursorAdvanced || resume || !remainder.isEmpty()) {
        if (resume) {
            ordered = pending.artistIds;
            offset = pending.offset;
        } else if (!remainder.isEmpty()) {
            // The artist list changed while work was left over, so a new order starts at offset 0.
            // Ids unknown to the old list go first, then the urgent ones, then the old remainder.
            // The full order at the end makes sure that no artist is lost, and the merge removes
            // the repeats.
            const QSet<QString> pendingSet(pending.artistIds.cbegin(), pending.artistIds.cend());
            QStringList newToIndex;
            for (const QString& id : serverArtists.ids) {
                if (!pendingSet.contains(id)) {
                    newToIndex.append(id);
                }
            }
            ordered = mergeUniqueIds({sorted(newToIndex), order.artistIds.mid(0, order.urgentCount), remainder,
                                      order.artistIds});
        } else if (usable && !cursorAdvanced) {
            // The index has not moved, so only artists of newly probed albums need a look. This
            // may be empty, and then the batch is empty too.
            ordered = sorted(probe.artistIds);
        } else {
            ordered = order.artistIds;
        }
    } else {
        auditRotation = true;
        std::optional<LibrarySyncDao::StateRow> row;
        if (context.server.id) {
            row = co_await engine.database().librarySyncDao()
                      .ensureSyncState(*context.server.id, metrics.handles.writeScope);
        }
        const qint64 n = order.artistIds.size();
        if (n >= 1) {
            // The stored offset may come from a larger catalogue: 130 with 100 artists becomes 30.
            // In C++ the remainder of a negative number is negative, hence the correction below.
            qint64 start = (row ? row->auditOffset : 0) % n;
            if (start < 0) {
                start += n;
            }
            // The window does not wrap round. With 50 artists and a start of 48 it holds 2,
            // auditNext reaches 50 and is set to 0 for the next audit.
            ordered = order.artistIds.mid(start, kAuditWindow);
            auditNext = start + ordered.size();
            if (auditNext >= n) {
                auditNext = 0;
            }
        }
    }

    if (!probe.artistIds.isEmpty() && resume) {
        const QStringList rest = ordered.mid(offset);
        const QStringList combined = mergeUniqueIds({sorted(probe.artistIds), rest});
        // Equal sizes mean that each probe artist is already in the rest, so this only changes the
        // order. With a rest of [c, d, e], probing e gives [e, c, d]. Probing a would make four
        // ids, and the list is left alone, so the resumed list keeps its length and verified
        // artists do not return.
        if (combined.size() == rest.size()) {
            ordered = ordered.mid(0, offset) + combined;
        }
    }

    const bool automatic = plan && plan->request.intent == SyncRunIntent::automaticCatalogCheck;
    const int byIntent = automatic ? 24 : 48;
    const int byConnection = bounded || engine.currentNetworkType() == NetworkType::cellular ? 24 : 48;
    // The smaller limit wins: an automatic check on a fast connection still takes 24. With offset
    // 48, limit 24 and 60 ids, the end is cut to 60 and the batch holds 12.
    const qint64 end = std::clamp<qint64>(offset + std::min(byIntent, byConnection), 0, ordered.size());
    const QStringList batch = ordered.mid(offset, end - offset);

    state.total = static_cast<qint64>(batch.size());
    state.processed = 0;
    state.stage = LibrarySyncStage::fetchingAlbums;
    publish(context, state);

    ArtistBatchProgress progress{context.onProgress, state};
    const ArtistBatchFetch fetched = co_await fetchArtistBatch(engine, batch, metrics, progress);
    QStringList fetchedIds;
    QStringList failedIds;
    for (const QString& id : batch) {
        if (fetched.failedIds.contains(id)) {
            failedIds.append(id);
        } else {
            fetchedIds.append(id);
        }
    }
    // Failed artists move to the end so that the offset can pass over the finished ones and a
    // failure does not block the rest. For [a, b, c, d] with a batch of a, b, c where b fails, the
    // order becomes [a, c, d, b] with offset 2 and 2 remaining.
    ordered = mergeUniqueIds({ordered.mid(0, offset), fetchedIds, ordered.mid(end), failedIds});
    offset += fetchedIds.size();
    const qint64 remaining = ordered.size() - offset;
    if (remaining >= 1) {
        metrics.skippedReason =
            failedIds.isEmpty() ? QStringLiteral("verificationContinuation") : QStringLiteral("artistVerificationPending");
    }

    // The record already counts the fetched artists as done, so it is handed over together with
    // their data and not merged ahead of it.
    std::optional<SyncMetadataUpdates> record;
    if (!ordered.isEmpty()) {
        record = pendingIndexesMetadata(ordered, newCursor, fingerprint, offset);
    }
    const ArtistBatchApply applied =
        co_await applyArtistBatch(engine, fetched.artists, metrics, progress, snapshotStartedAt, record);
    state = progress.state;
    // The fatal error is raised only now, after the artists fetched before it were applied along
    // with their progress.
    if (fetched.fatalError) {
        std::rethrow_exception(fetched.fatalError);
    }

    const SyncNetworkPolicy policy = engine.options().readPolicy
                                         ? engine.options().readPolicy()
                                         : SyncNetworkPolicy::resolve(false, std::nullopt, engine.currentNetworkType());
    // Albums last verified a week or more ago are marked unhydrated before the count and the
    // hydration below, so this run already includes them. Where broad sync is not allowed, they
    // wait.
    if (policy.broadSyncAllowed) {
        const QStringList due = co_await engine.database().libraryDao().getAlbumsDueForVerification(
            now.addSecs(-kAlbumReverificationSeconds));
        if (!due.isEmpty()) {
            co_await library.markAlbumsUnhydrated(due);
            metrics.countWriteBatch();
        }
    }

    state.hydratedAlbums = 0;
    state.pendingHydrationCount = co_await engine.database().libraryDao().countUnhydratedAlbums();
    state.metadataReady = true;
    state = withMetrics(state, metrics);
    AlbumHydrationRequest request;
    request.onProgress = context.onProgress;
    QStringList priority(context.priorityAlbumIds.cbegin(), context.priorityAlbumIds.cend());
    // Requested albums come before the probe's newest ones, and the probe order is kept.
    request.priorityAlbumIds = sorted(priority) + probeAlbumIds;
    request.state = state;
    request.rememberedBulkSongQuery = context.wildcardQuery;
    // Albums the artist batch found unchanged are left out, which saves fetching their details
    // again.
    request.excludedAlbumIds = QSet<QString>(applied.unchangedAlbumIds.cbegin(), applied.unchangedAlbumIds.cend());
    state = co_await hydrateAlbums(engine, metrics, std::move(request));

    SyncMetadataUpdates fingerprintUpdate;
    fingerprintUpdate.append({key(sync_metadata_keys::kIndexesFingerprint), fingerprint});
    co_await engine.mergeSyncMetadata(fingerprintUpdate, metrics);

    // Leftover artists or unhydrated albums keep the verification open, but albums that merely
    // have incomplete details do not; otherwise such a library could never become current.
    const bool stillPending = remaining >= 1 ||
                              (state.pendingHydrationCount.value_or(0) >= 1 && !state.onlyIncompleteAlbumDetails);
    if (stillPending) {
        // The new cursor goes only into the pending record. The main cursor stays old, so the next
        // getIndexes request asks from the old time again.
        co_await engine.mergeSyncMetadata(pendingIndexesMetadata(ordered, newCursor, fingerprint, offset), metrics);
    } else {
        SyncMetadataUpdates updates;
        // A run without a usable index still finishes as current, but keeps the cursor it had.
        if (newCursor) {
            updates.append({key(sync_metadata_keys::kIndexesCursor), *newCursor});
        }
        updates += clearedPendingIndexes();
        updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("current")});
        co_await engine.mergeSyncMetadata(updates, metrics);
    }

    // The audit position moves only if the whole window was verified. With one failure in 24 the
    // offset is 23, so the stored position stays and a later audit covers the window again. An
    // empty catalogue passes with 0 equal to 0 and records the audit time.
    if (auditRotation && offset == ordered.size() && context.server.id) {
        LibrarySyncStateTableCompanion change;
        change.serverId = *context.server.id;
        change.lastAuditAt = now;
        change.auditOffset = auditNext;
        co_await engine.database().librarySyncDao().upsertSyncState(change, metrics.handles.writeScope);
        metrics.countWriteBatch();
    }

    if (applied.catalogArtistFetched) {
        // keeps the current mode
    } else {
        state.mode = LibrarySyncMode::incremental;
    }
    state.freshness = stillPending ? LibrarySyncFreshness::verificationPending : LibrarySyncFreshness::current;
    state.remainingVerificationCount = remaining;
    state.total = std::nullopt;
    state.processed = std::nullopt;
    state.stage = LibrarySyncStage::finalizing;
    co_return withMetrics(state, metrics);
}

// The lambda captures nothing and only forwards its arguments, so the returned body can be kept
// and called for different engines and contexts.
LibrarySyncPhases::CatalogBody indexesCursorPhase()
{
    return [](DatabaseLibrarySyncEngine& engine, CatalogPassContext& context) {
        return runIndexesPhase(engine, context);
    };
}

} // namespace tarlo
