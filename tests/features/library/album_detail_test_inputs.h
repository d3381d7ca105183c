#pragma once

// An album page's wires over the graph alone, as a page tried without a
// shell sees them: the graph's library sync and downloads, every removal
// confirmed, and nothing behind the shell's notices, search, sheet or
// haptics. A test replaces the wires it observes.

#include "features/downloads/data/download_transfer_worker.h"
#include "features/library/presentation/album_detail_view_model.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"

namespace tarlo::test {

inline AlbumDetailViewModel::Inputs albumDetailInputsOver(AppGraph& graph)
{
    return AlbumDetailViewModel::Inputs{
        .hydrate = [&graph](QString albumId) { return graph.librarySync().controller().hydrateAlbum(albumId); },
        .syncTarget = [&graph](LibrarySyncTarget target) { return graph.librarySync().controller().syncTarget(target); },
        .timers = nullptr,
        .notice = [](QString, DetailNoticeLevel) {},
        .downloadAlbum = [&graph](QString albumId) -> QCoro::Task<void> {
            co_await graph.downloads().worker().downloadAlbum(albumId, std::nullopt, std::nullopt);
        },
        .confirmRemoveDownload = []() -> QCoro::Task<bool> { co_return true; },
        .openAlbumSearch = [](QString) {},
        .confirmHaptic = [] {},
        .addToPlaylist = [](QStringList) {},
    };
}

} // namespace tarlo::test
