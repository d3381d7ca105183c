#pragma once

#include "common/required_hook.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/subsonic_library_sync_api.h"
#include "features/player/domain/playback_types.h"
#include "features/server/domain/server_config_model.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ServerConfigRepository;
class TarloDatabase;

// The age after which the catalogue counts as stale: the sync interval less
// a margin of 5 % (10 s to 120 s); a day when no interval is set.
std::chrono::seconds staleIntervalFor(qint64 intervalMinutes);

// Whether the playback snapshot keeps a sync from using the network: it
// plays, loads a queue, or is loading or buffering.
bool isPlaybackActiveIn(const PlaybackSnapshot& snapshot);
// The queue's songs and the current one, which a sync must not drop.
QSet<QString> protectedSongIdsOf(const PlaybackSnapshot& snapshot);

// A digest of who the client speaks for: address, user, password and
// authentication kind. Another address of the same server keeps it.
QString syncIdentityFingerprint(const ServerConfigModel& server);

struct LibrarySyncCompositionOptions {
    SyncLeaseOwnerKind executionOwnerKind = SyncLeaseOwnerKind::foreground;
    bool isBackgroundExecution = false;
    SongIdentityRemapHook onBeforeSongIdentityRemap;
    std::function<std::optional<QString>()> readActiveSongId;
    std::function<std::optional<NetworkType>()> readNetworkType;
    std::function<QSet<QString>()> readProtectedSongIds;
    std::function<QCoro::Task<void>(QStringList songIds)> relinkExternalCopies;
};

// The three layers every sync goes through, owned together: the gateway to
// the Subsonic client, the database engine and the coordinator over it.
struct LibrarySyncComposition {
    std::unique_ptr<SubsonicLibrarySyncApi> api;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine;
    std::unique_ptr<AdaptiveLibrarySyncCoordinator> coordinator;
};

// Every catalogue phase of the engine: candidate scan and publication,
// hydration, indexes cursor, probe and starred run.
LibrarySyncPhases libraryCatalogPhases();

std::unique_ptr<LibrarySyncComposition>
createLibrarySyncEngine(TarloDatabase& database, NetworkType initialNetworkType,
                        SubsonicLibrarySyncApi::ClientReader readClient, std::function<bool()> isPlaybackActive,
                        std::function<bool()> isForeground, std::function<SyncNetworkPolicy()> readPolicy,
                        ServerConfigRepository& serverConfigRepository, std::chrono::seconds staleInterval,
                        LibrarySyncCompositionOptions options = {});

// What the application hands the engine cell; each read is of the current
// value, never a subscription.
struct LibrarySyncEngineSources {
    SubsonicLibrarySyncApi::ClientReader readClient;
    std::function<SyncNetworkPolicy()> readPolicy;
    std::function<NetworkType()> readNetworkType;
    std::function<bool()> isForeground;
    // None without a playback engine.
    std::function<std::optional<PlaybackSnapshot>()> readPlaybackSnapshot;
    // Hands the moved ids to the playback engine; none without one.
    SongIdentityRemapHook applySongIdentityAliases;
    // The queue's relink of outside copies onto library songs. The starred
    // sync clears remote likes only after handing them here, so a relink
    // that cannot run must fail rather than do nothing.
    RequiredHook<QCoro::Task<void>(QStringList songIds)> relinkExternalCopies;
};

// One sync engine per server identity. The engine is rebuilt when the
// signed-in identity, the database, the repository or the sync interval
// changes; the readers of a replaced engine answer fallbacks (no client, a
// metered unknown network, playback inactive, in the foreground), so a run
// still going on there cannot reach the new session's state.
class LibrarySyncEngineCell {
public:
    LibrarySyncEngineCell(LibrarySyncEngineSources sources);
    ~LibrarySyncEngineCell();

    // Follows the session: none signs out (no engine).
    void update(TarloDatabase* database, ServerConfigRepository* repository,
                const std::optional<ServerConfigModel>& server, qint64 syncIntervalMinutes);

    AdaptiveLibrarySyncCoordinator* engine() const { return current_ ? current_->coordinator.get() : nullptr; }
    // The owner awaits this before destroying the cell (and the database):
    // every coordinator it built, replaced ones included, shuts down.
    QCoro::Task<void> dispose();
    // How many times a new engine was built.
    int builds() const { return builds_; }
    // The process-wide song identity revision; a remap raises it.
    qint64 songIdentityRevision() const { return songIdentityRevision_; }
    // Song ids moved outside a remap of this engine (after a run, or another
    // writer's changes found on return).
    void bumpSongIdentityRevision() { ++songIdentityRevision_; }

private:
    void rebuild();

    LibrarySyncEngineSources sources_;
    TarloDatabase* database_ = nullptr;
    ServerConfigRepository* repository_ = nullptr;
    std::optional<QString> identity_;
    qint64 intervalMinutes_ = 0;
    std::shared_ptr<bool> currentFlag_;
    std::unique_ptr<LibrarySyncComposition> current_;
    // Replaced engines stay alive: a run may still be going on in them.
    std::vector<std::unique_ptr<LibrarySyncComposition>> retired_;
    int builds_ = 0;
    qint64 songIdentityRevision_ = 0;
};

} // namespace tarlo
