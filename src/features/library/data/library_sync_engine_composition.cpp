/*
 * Computes values a sync depends on, such as the stale age and the identity digest, and keeps one
 * current sync engine for the signed-in server. The cell's update() compares the new session with
 * the stored one and calls rebuild() on a difference, which retires the old composition and has
 * createLibrarySyncEngine() stack gateway, database engine and coordinator. An engine's hooks
 * share a flag with the cell; once it turns false they answer fallbacks, fail or do nothing.
 * dispose() must be awaited before destruction, because it is what shuts the coordinators down.
 */
#include "features/library/data/library_sync_engine_composition.h"

#include "features/library/data/album_hydration.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/data/library_indexes_phase.h"
#include "features/library/data/library_starred_sync.h"
#include "features/library/data/library_sync_freshness.h"
#include "features/library/data/song_identity_reconciler.h"

#include <QCryptographicHash>

#include <cmath>

namespace tarlo {

// For 60 minutes, 5 % of 3600 s is 180 s, cut to 120, which gives 3480 s. For 15 minutes the
// margin is 45 s, giving 855 s; for 1 minute it is raised from 3 s to 10, giving 50 s.
std::chrono::seconds staleIntervalFor(qint64 intervalMinutes)
{
    if (intervalMinutes < 1) {
        return std::chrono::seconds(86400);
    }
    const qint64 seconds = intervalMinutes * 60;
    // std::round takes halves away from zero.
    const qint64 margin = std::clamp<qint64>(static_cast<qint64>(std::round(seconds * 0.05)), 10, 120);
    return std::chrono::seconds(seconds - margin);
}

bool isPlaybackActiveIn(const PlaybackSnapshot& snapshot)
{
    return snapshot.playing || snapshot.isLoading || snapshot.processingState == ProcessingState::loading ||
           snapshot.processingState == ProcessingState::buffering;
}

QSet<QString> protectedSongIdsOf(const PlaybackSnapshot& snapshot)
{
    // The current song is added separately because the queue need not contain it; the set absorbs
    // duplicates.
    QSet<QString> ids(snapshot.queueSongIds.cbegin(), snapshot.queueSongIds.cend());
    if (snapshot.currentSongId) {
        ids.insert(*snapshot.currentSongId);
    }
    return ids;
}

QString syncIdentityFingerprint(const ServerConfigModel& server)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {server.url, server.username, server.password,
                                server.useLegacyAuth ? QStringLiteral("legacy") : QStringLiteral("token")}) {
        const QByteArray utf8 = part.toUtf8();
        // The byte length before each part keeps the boundaries apart: "ab" and "c" hash as
        // 2:ab1:c, "a" and "bc" as 1:a2:bc. Without it both would give the same digest.
        hash.addData(QByteArray::number(utf8.size()));
        hash.addData(QByteArrayLiteral(":"));
        hash.addData(utf8);
    }
    return QString::fromLatin1(hash.result().toHex());
}

LibrarySyncPhases libraryCatalogPhases()
{
    LibrarySyncPhases phases;
    phases.candidateScan = catalogCandidateScanPhase();
    phases.readScanStatus = scanStatusReadPhase();
    phases.hydrationPass = albumHydrationPass();
    phases.refreshHydrationState = hydrationRefreshPhase();
    phases.indexesPhase = indexesCursorPhase();
    phases.probe = catalogProbePhase();
    phases.starred = starredSyncPhase();
    return phases;
}

std::unique_ptr<LibrarySyncComposition>
createLibrarySyncEngine(TarloDatabase& database, NetworkType initialNetworkType,
                        SubsonicLibrarySyncApi::ClientReader readClient, std::function<bool()> isPlaybackActive,
                        std::function<bool()> isForeground, std::function<SyncNetworkPolicy()> readPolicy,
                        ServerConfigRepository& serverConfigRepository, std::chrono::seconds staleInterval,
                        LibrarySyncCompositionOptions options)
{
    // Built from the inside out, as each layer is given a reference to the one before. The
    // composition's members are declared in the same order, so destruction runs the other way and
    // the coordinator goes first.
    auto composition = std::make_unique<LibrarySyncComposition>();
    composition->api = std::make_unique<SubsonicLibrarySyncApi>(std::move(readClient));
    LibrarySyncEngineOptions engineOptions;
    // Copied here because the coordinator needs the same reader; it is moved only at that last
    // use.
    engineOptions.readPolicy = readPolicy;
    engineOptions.initialNetworkType = initialNetworkType;
    engineOptions.readNetworkType = options.readNetworkType;
    engineOptions.onBeforeSongIdentityRemap = options.onBeforeSongIdentityRemap;
    engineOptions.readActiveSongId = options.readActiveSongId;
    engineOptions.readProtectedSongIds = options.readProtectedSongIds;
    engineOptions.relinkExternalCopies = options.relinkExternalCopies;
    engineOptions.openSongIdentitySession = songIdentitySessionFactory();
    // The fixed tuning is the engine's own default (5 s, 12, 500, 1000, ...).
    composition->engine = std::make_unique<DatabaseLibrarySyncEngine>(*composition->api, database,
                                                                      serverConfigRepository, engineOptions,
                                                                      libraryCatalogPhases());
    AdaptiveLibrarySyncCoordinatorOptions coordinatorOptions;
    coordinatorOptions.executionOwnerKind = options.executionOwnerKind;
    coordinatorOptions.isBackgroundExecution = options.isBackgroundExecution;
    coordinatorOptions.isPlaybackActive = std::move(isPlaybackActive);
    coordinatorOptions.isForeground = std::move(isForeground);
    coordinatorOptions.readPolicy = std::move(readPolicy);
    coordinatorOptions.staleInterval = staleInterval;
    composition->coordinator = std::make_unique<AdaptiveLibrarySyncCoordinator>(
        database, *composition->engine, serverConfigRepository, std::move(coordinatorOptions));
    return composition;
}

namespace {

// A replaced engine relinks nothing; failing keeps the likes its starred
// sync would clear.
QCoro::Task<void> relinkWhileCurrent(std::shared_ptr<bool> current,
                                     std::function<QCoro::Task<void>(QStringList)> relink, QStringList songIds)
{
    if (!*current) {
        throw SyncCancelledException();
    }
    co_await relink(std::move(songIds));
}

} // namespace

LibrarySyncEngineCell::LibrarySyncEngineCell(LibrarySyncEngineSources sources)
    : sources_(std::move(sources))
{
}

// Turns the hooks of the last engine to their fallbacks, also for the one hook that uses the cell
// itself. It does not wait for running syncs; dispose() does.
LibrarySyncEngineCell::~LibrarySyncEngineCell()
{
    if (currentFlag_) {
        *currentFlag_ = false;
    }
}

// The flag goes down first, so runs that are still finishing no longer read the session. The
// current engine then joins the replaced ones and is shut down with them.
QCoro::Task<void> LibrarySyncEngineCell::dispose()
{
    if (currentFlag_) {
        *currentFlag_ = false;
    }
    if (current_) {
        retired_.push_back(std::move(current_));
    }
    // Forgetting the identity makes a later update() with a signed-in server build a new engine.
    identity_.reset();
    // Taken out first: nothing may change the list while it is awaited.
    std::vector<std::unique_ptr<LibrarySyncComposition>> all = std::move(retired_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    retired_.clear();
    // The shutdowns run one after another, and the local list keeps every composition alive until
    // the last has ended.
    for (const std::unique_ptr<LibrarySyncComposition>& composition : all) {
        co_await composition->coordinator->shutdown();
    }
}

void LibrarySyncEngineCell::update(TarloDatabase* database, ServerConfigRepository* repository,
                                   const std::optional<ServerConfigModel>& server, qint64 syncIntervalMinutes)
{
    std::optional<QString> identity;
    // A configuration without an id counts as signed out.
    if (server && server->id) {
        identity = syncIdentityFingerprint(*server);
    }
    // The last comparison catches an engine that is missing although an identity is set, or
    // present without one, even if all inputs are unchanged.
    const bool same = database == database_ && repository == repository_ && identity == identity_ &&
                      syncIntervalMinutes == intervalMinutes_ && (current_ != nullptr) == identity.has_value();
    // Stored before the rebuild, which takes its inputs from these members.
    database_ = database;
    repository_ = repository;
    identity_ = identity;
    intervalMinutes_ = syncIntervalMinutes;
    if (!same) {
        rebuild();
    }
}

void LibrarySyncEngineCell::rebuild()
{
    // The old engine is cut off from the session before anything new is built, then kept in
    // retired_, because destroying it here could pull it from under a running sync.
    if (currentFlag_) {
        *currentFlag_ = false;
    }
    if (current_) {
        retired_.push_back(std::move(current_));
    }
    currentFlag_.reset();
    if (!identity_ || !database_ || !repository_) {
        return;
    }
    // Every engine gets a flag of its own; reusing one would bring the hooks of replaced engines
    // back to life.
    const std::shared_ptr<bool> current = std::make_shared<bool>(true);
    currentFlag_ = current;
    // The hooks capture this copy and not the cell, so most of them stay valid whatever happens to
    // the cell.
    const LibrarySyncEngineSources sources = sources_;
    auto snapshot = [current, sources]() -> std::optional<PlaybackSnapshot> {
        if (!*current || !sources.readPlaybackSnapshot) {
            return std::nullopt;
        }
        return sources.readPlaybackSnapshot();
    };
    // The flag is tested on each call, so a replaced engine gets no client for its next request.
    SubsonicLibrarySyncApi::ClientReader readClient = [current, sources]() -> std::shared_ptr<SubsonicApiClient> {
        return *current && sources.readClient ? sources.readClient() : nullptr;
    };
    std::function<SyncNetworkPolicy()> readPolicy = [current, sources] {
        if (*current && sources.readPolicy) {
            return sources.readPolicy();
        }
        return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::other);
    };
    std::function<bool()> isForeground = [current, sources] {
        // The condition covers both the flag and the reader: a replaced engine, or a missing
        // reader, counts as in the foreground.
        return *current && sources.isForeground ? sources.isForeground() : true;
    };
    std::function<bool()> isPlaybackActive = [snapshot] {
        const std::optional<PlaybackSnapshot> now = snapshot();
        return now && isPlaybackActiveIn(*now);
    };
    LibrarySyncCompositionOptions options;
    options.readNetworkType = [current, sources]() -> std::optional<NetworkType> {
        if (*current && sources.readNetworkType) {
            return sources.readNetworkType();
        }
        return NetworkType::other;
    };
    // Without a snapshot no song is protected; the same holds once the engine has been replaced.
    options.readProtectedSongIds = [snapshot] {
        const std::optional<PlaybackSnapshot> now = snapshot();
        return now ? protectedSongIdsOf(*now) : QSet<QString>();
    };
    options.readActiveSongId = [snapshot]() -> std::optional<QString> {
        const std::optional<PlaybackSnapshot> now = snapshot();
        return now ? now->currentSongId : std::nullopt;
    };
    // Unlike the other hooks, this one throws for a replaced engine, so the caller cannot take a
    // skipped relink for a finished one.
    options.relinkExternalCopies = [current, relink = sources.relinkExternalCopies.function()](QStringList ids) {
        return relinkWhileCurrent(current, relink, std::move(ids));
    };
    // The one hook that captures the cell. It tests the flag before touching a member, and the
    // destructor lowers that flag, so a late call does not reach a destroyed cell.
    options.onBeforeSongIdentityRemap = [this, current,
                                         apply = sources.applySongIdentityAliases](QHash<QString, QString> moved)
        -> QCoro::Task<void> {
        if (!*current) {
            co_return;
        }
        // Raised before the ids are handed on, and also when no alias hook is set.
        ++songIdentityRevision_;
        if (apply) {
            co_await apply(std::move(moved));
        }
    };
    const NetworkType initial = sources_.readNetworkType ? sources_.readNetworkType() : NetworkType::other;
    current_ = createLibrarySyncEngine(*database_, initial, readClient, isPlaybackActive, isForeground, readPolicy,
                                       *repository_, staleIntervalFor(intervalMinutes_), options);
    // Counts engines actually built; a rebuild that ends signed out returned earlier.
    ++builds_;
}

} // namespace tarlo
