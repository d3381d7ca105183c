#pragma once

#include "features/playlists/data/playlist_actions.h"
#include "providers/playlist_providers.h"

#include <memory>

namespace tarlo::test {

// The playlist actions of a signed-out device: no client, and the list
// refresh, the syncs and the moves go nowhere. Tests override what they watch.
inline PlaylistActionsInputs deviceOnlyPlaylistActions(TarloDatabase* database)
{
    return {
        .database = database,
        .api = [] { return std::shared_ptr<SubsonicApiClient>(); },
        .invalidatePlaylistSync = [] {},
        .syncTarget = [](LibrarySyncTarget, bool) -> QCoro::Task<void> { co_return; },
        .rememberMovedToServer = [](QString, QString) {},
    };
}

// The playlist cells over a database and a sync; the create-on-server
// setting is not loaded yet.
inline PlaylistCells::Inputs playlistCellsOver(TarloDatabase* database, PlaylistCells::SyncTarget sync)
{
    return {
        .database = database,
        .syncTarget = std::move(sync),
        .createOnServerSetting = [] { return std::optional<bool>(); },
    };
}

} // namespace tarlo::test
