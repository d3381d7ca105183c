/*
 * Decides what the Liked page shows and plays, with functions that hold no state.
 * buildLikedPageContent narrows the lists in two stages, first by what is downloaded and then by
 * the query, so that it can tell a page with nothing to show from a search without hits. The play
 * order goes through the same song filter as the visible songs, and likedSongPlayback later looks
 * up a tapped song in it. The shelf measures depend on the width alone.
 */
#include "features/library/presentation/library_liked_page.h"

#include "utils/search_text.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

QList<SongsTableData> filterLikedSongs(const QList<SongsTableData>& songs,
                                       const std::optional<QSet<QString>>& downloadedSongIds, const QString& query)
{
    // Unset ids mean no download filter at all, whereas an empty set drops every song.
    const QString normalized = normalizeSearchText(query);
    if (!downloadedSongIds && normalized.isEmpty())
        return songs;
    QList<SongsTableData> kept;
    for (const auto& song : songs) {
        if (downloadedSongIds && !downloadedSongIds->contains(song.id))
            continue;
        if (!normalized.isEmpty() && !anyFieldContains(normalized, {song.title, song.artistName, song.albumName}))
            continue;
        kept.append(song);
    }
    return kept;
}

LikedShelfMeasures likedShelfMeasures(double width)
{
    LikedShelfMeasures m;
    m.padding = width >= 600 ? 24 : 12;
    m.contentWidth = std::max(0.0, width - 2 * m.padding);
    // Judged by the width inside the padding, so it switches later than the padding does: a page
    // of 640 has padding 24 but a content width of 592, and keeps the small tiles. Wide begins at
    // 648.
    m.wide = m.contentWidth >= 600;
    m.spacing = m.wide ? 12 : 8;
    m.albumTileWidth = m.wide ? 148 : 128;
    m.artistAvatar = m.wide ? 64 : 56;
    m.artistTileWidth = m.wide ? 88 : 80;
    return m;
}

int shelfItemCount(double contentWidth, double tileWidth, double spacing)
{
    // The last tile needs no gap after it, hence the added spacing. For 592 with tiles of 128 and
    // gaps of 8, 600 / 136 = 4.41 gives 5 tiles, the fifth cut off.
    return std::max(1, int(std::ceil((contentWidth + spacing) / (tileWidth + spacing))));
}

LikedSongPlayback likedSongPlayback(const SongsTableData& song, const QList<SongsTableData>& playbackSongs,
                                    bool albumQueueEnabled, bool likedQueueEnabled)
{
    // Both settings must be on. The start index is the song's place in the play order, matched by
    // id: the third song gives 2.
    if (albumQueueEnabled && likedQueueEnabled && playbackSongs.size() > 1) {
        const auto found = std::find_if(playbackSongs.cbegin(), playbackSongs.cend(),
                                        [&song](const SongsTableData& s) { return s.id == song.id; });
        return {playbackSongs, found == playbackSongs.cend() ? 0 : int(found - playbackSongs.cbegin())};
    }
    QList<SongsTableData> one;
    one.append(song);
    return {one, 0};
}

LikedPageContent buildLikedPageContent(const LikedPageInputs& in)
{
    const auto keepDownloaded = [&in](const auto& rows, const std::optional<QSet<QString>>& ids) {
        std::remove_cvref_t<decltype(rows)> kept;
        if (!in.downloadedOnly)
            return rows;
        // While the ids are unknown the result is empty, so albums and artists are held back until
        // it is clear which are downloaded.
        if (ids) {
            for (const auto& row : rows) {
                if (ids->contains(row.id))
                    kept.append(row);
            }
        }
        return kept;
    };
    const QList<AlbumsTableData> albums = keepDownloaded(in.albums, in.downloadedAlbumIds);
    const QList<ArtistsTableData> artists = keepDownloaded(in.artists, in.downloadedArtistIds);
    // Songs are not narrowed until the downloaded ids are known.
    const std::optional<QSet<QString>> songIds = in.downloadedOnly ? in.downloadedSongIds : std::nullopt;
    const QList<SongsTableData> songsBase = filterLikedSongs(in.songs, songIds);

    LikedPageContent out;
    // Taken before the query is applied, so a search without hits does not remove the field it was
    // typed in.
    out.nothingBeforeQuery = albums.isEmpty() && artists.isEmpty() && songsBase.isEmpty();
    out.showField = !in.desktop && !out.nothingBeforeQuery;
    const QString normalized = normalizeSearchText(in.query);
    for (const auto& album : albums) {
        if (normalized.isEmpty() || anyFieldContains(normalized, {album.name, album.artistName}))
            out.shownAlbums.append(album);
    }
    for (const auto& artist : artists) {
        if (normalized.isEmpty() || anyFieldContains(normalized, {artist.name}))
            out.shownArtists.append(artist);
    }
    out.shownSongs = filterLikedSongs(in.songs, songIds, in.query);
    out.playbackSongs = filterLikedSongs(in.playbackSongs, songIds, in.query);
    // The play order counts as well: a query that matches only a song from a liked album leaves
    // the three shown lists empty, yet there is something to play.
    out.empty = out.shownAlbums.isEmpty() && out.shownArtists.isEmpty() && out.shownSongs.isEmpty()
                && out.playbackSongs.isEmpty();
    if (!out.empty)
        return out;
    // The normalized query decides, so one that normalizes to nothing gets the other texts; the
    // title quotes it as typed.
    if (!normalized.isEmpty()) {
        out.noResults = true;
        out.emptyTitle = QStringLiteral("No results for \"%1\"").arg(in.query);
        out.emptyMessage = QStringLiteral("Try a different search");
        out.emptyIcon = QStringLiteral("search_off");
    } else if (in.downloadedOnly) {
        out.emptyTitle = QStringLiteral("No Downloaded Content");
        out.emptyMessage = QStringLiteral("Download albums or tracks to see them here.");
        out.emptyIcon = QStringLiteral("download_done");
    } else {
        out.emptyTitle = QStringLiteral("Nothing Liked Yet");
        out.emptyMessage = QStringLiteral("Like albums or songs to see them here.");
        out.emptyIcon = QStringLiteral("favorite_border");
    }
    return out;
}

} // namespace tarlo
