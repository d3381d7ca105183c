#pragma once

#include "common/required_hook.h"
#include "common/value_cell.h"
#include "features/library/data/artist_playback_resolver.h"

namespace tarlo {

class AppGraph;
class DownloadCells;
class LibrarySyncCells;
class TarloDatabase;

// What a resolver over the graph's services reads; each must outlive it.
struct ArtistPlaybackResolverDeps {
    TarloDatabase& database;
    LibrarySyncCells& librarySync;
    ValueCell<SyncNetworkPolicy>& syncNetworkPolicy;
    // Read only when a publication checks its local copies.
    RequiredHook<DownloadCells&()> downloads;
};

// The resolver's members over these services, each reading its cell when
// called.
ArtistPlaybackResolver artistPlaybackResolverOver(ArtistPlaybackResolverDeps deps);

// artistPlaybackResolverProvider: a resolver over the graph's services, each
// read when called. The graph must outlive it.
ArtistPlaybackResolver artistPlaybackResolverOf(AppGraph& graph);

} // namespace tarlo
