/*
 * Builds the sectioned list of the playlists page from separately loaded sources. The made-for-you
 * entries are assembled first, because they decide what happens while the stored playlists have no
 * value: with none, the loading or error state passes through, otherwise they are shown alone.
 * Once there is a list, its rows are split into two groups, each sorted by name, and the
 * made-for-you entries go between them.
 */
#include "features/playlists/domain/playlist_library_items.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/playlists/domain/playlist_ownership.h"

#include <algorithm>

namespace tarlo {

namespace {

// Stable, so names that differ only in case keep their incoming order.
void sortByName(QList<PlaylistsTableData>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const PlaylistsTableData& a, const PlaylistsTableData& b) {
        return comparePlaylistsByName(a, b) < 0;
    });
}

} // namespace

AsyncValue<QList<PlaylistLibraryItem>> playlistLibraryItems(const PlaylistLibrarySources& sources)
{
    QList<PlaylistLibraryItem> madeForYou;
    if (sources.listenBrainz) {
        for (const ListenBrainzDiscoverPlaylist& playlist : *sources.listenBrainz) {
            PlaylistLibraryItem item;
            item.section = PlaylistLibrarySection::madeForYou;
            item.listenBrainzPlaylist = playlist;
            madeForYou.append(item);
        }
    }
    // The entry appears even while trendingTracks is still none.
    if (sources.trendingShown) {
        PlaylistLibraryItem item;
        item.section = PlaylistLibrarySection::madeForYou;
        item.isTrending = true;
        item.trendingTracks = sources.trendingTracks;
        madeForYou.append(item);
    }

    AsyncValue<QList<PlaylistLibraryItem>> out;
    // The value is tested before the error, so a list that is present is shown even if an error
    // stands beside it.
    if (!sources.playlists.value) {
        if (madeForYou.isEmpty()) {
            out.loading = sources.playlists.loading;
            out.error = sources.playlists.error;
            return out;
        }
        if (sources.playlists.error) {
            AppLogger::warning(QStringLiteral("Playlists unreadable; showing virtual ones: ") +
                               errorText(sources.playlists.error));
        }
        out.loading = false;
        out.value = madeForYou;
        return out;
    }
    QList<PlaylistsTableData> yours;
    QList<PlaylistsTableData> others;
    for (const PlaylistsTableData& row : *sources.playlists.value) {
        // An auto-imported row goes to the last section even when the viewer may edit it; a row
        // without a comment never counts as imported.
        const bool autoImported = row.comment && row.comment->startsWith(QLatin1String("Auto-imported from '"));
        (isPlaylistEditableBy(row, sources.viewer) && !autoImported ? yours : others).append(row);
    }
    sortByName(yours);
    sortByName(others);
    QList<PlaylistLibraryItem> items;
    for (const PlaylistsTableData& row : yours) {
        items.append(PlaylistLibraryItem{PlaylistLibrarySection::yours, row, std::nullopt, false, std::nullopt});
    }
    items.append(madeForYou);
    for (const PlaylistsTableData& row : others) {
        items.append(PlaylistLibraryItem{PlaylistLibrarySection::other, row, std::nullopt, false, std::nullopt});
    }
    out.loading = false;
    out.value = items;
    return out;
}

} // namespace tarlo
