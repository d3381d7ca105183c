#pragma once

#include "common/completer.h"
#include "common/network_type.h"
#include "common/required_hook.h"
#include "database/daos/playlist_dao.h"
#include "features/library/domain/library_sync_state.h"
#include "features/server/domain/server_reachability_controller.h"
#include "providers/async_value.h"
#include "common/cell_family.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

inline constexpr char kPlaylistRefreshFailedMessage[] = "Playlist refresh failed.";
inline constexpr char kPlaylistNotLoadedMessage[] = "Playlist could not be loaded from the server.";

class PlaylistRefreshException : public std::runtime_error, public NamedError {
public:
    explicit PlaylistRefreshException(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    const char* typeName() const override { return "StateError"; }
};

// The sync's message of a failed refresh, without credentials, or the plain
// text when it has none; a failure of a busy database is none at all.
std::optional<QString> playlistRefreshFailure(const LibrarySyncState& state);

// Whether a playlist can be created on the server now.
bool playlistServerCreationAvailable(NetworkType network, bool hasClient, ServerReachabilityStatus reachability);

// The playlist cells shared by the playlist screens, the library's
// playlist page and PlaylistActions: the local tables watched, the refreshes
// from the server, where the create dialog starts, and the device playlists
// moved to the server in this process.
class PlaylistCells {
public:
    using PlaylistsCell = StreamCell<QList<PlaylistsTableData>>;
    using PlaylistCell = StreamCell<std::optional<PlaylistsTableData>>;
    using SongsCell = StreamCell<QList<SongsTableData>>;
    using RefreshCell = AsyncCell<Unit>;
    using CoverArtCell = StreamCell<PlaylistCoverArtMap>;
    using MovedCell = ValueCell<QHash<QString, QString>>;
    using SyncTarget = std::function<QCoro::Task<LibrarySyncState>(LibrarySyncTarget, bool requireFresh)>;

    struct Inputs {
        TarloDatabase* database = nullptr;
        RequiredHook<QCoro::Task<LibrarySyncState>(LibrarySyncTarget, bool requireFresh)> syncTarget;
        // The setting playlistCreateOnServer; none while settings load.
        RequiredHook<std::optional<bool>()> createOnServerSetting;
    };

    explicit PlaylistCells(Inputs inputs);
    ~PlaylistCells();

    PlaylistsCell& playlistList() { return *list_; }
    std::shared_ptr<PlaylistCell> playlistById(const QString& id) { return byId_.get(id); }
    std::shared_ptr<SongsCell> playlistSongs(const QString& id) { return songs_.get(id); }
    // The row of playlistById(id), the first `limit` songs of
    // playlistSongs(id) and how many it lists, read once and at once: what a
    // page shows while its cells are still read.
    QCoro::Task<PlaylistHead> playlistHead(QString id, int limit);
    // Runs when first held and again on invalidation while held.
    std::shared_ptr<RefreshCell> playlistSync();
    void invalidatePlaylistSync();
    std::shared_ptr<RefreshCell> playlistDetailSync(const QString& id) { return detailSync_.get(id); }
    void invalidatePlaylistDetailSync(const QString& id);
    CoverArtCell& devicePlaylistCoverArtIds() { return *coverArt_; }
    ValueCell<bool>& serverCreationAvailable() { return *available_; }
    // The create dialog's starting choice.
    ValueCell<bool>& createOnServer() { return *createOnServer_; }
    MovedCell& movedToServer() { return *moved_; }

    // The inputs of the availability changed.
    void setServerState(NetworkType network, bool hasClient, ServerReachabilityStatus reachability);
    // The setting changed (or finished loading).
    void settingChanged();
    void rememberMovedToServer(const QString& deviceId, const QString& serverId);
    // Every family member goes, held elsewhere or not (the graph's dispose).
    void disposeFamilies();

private:
    void resetCreateOnServer();

    Inputs in_;
    std::unique_ptr<PlaylistsCell> list_;
    CellFamily<QString, PlaylistCell> byId_;
    CellFamily<QString, SongsCell> songs_;
    std::weak_ptr<RefreshCell> sync_;
    CellFamily<QString, RefreshCell> detailSync_;
    std::unique_ptr<CoverArtCell> coverArt_;
    std::unique_ptr<ValueCell<bool>> available_;
    std::unique_ptr<ValueCell<bool>> createOnServer_;
    std::unique_ptr<MovedCell> moved_;
};

} // namespace tarlo
