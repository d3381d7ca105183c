/*
 * Turns plain facts about a song, album or artist into the ordered lines of its menu and keeps no
 * state between calls. A song's facts are first reduced to a few flags; its lines then follow from
 * those flags, the menu's form and whether the song is listed on its album's page. An album's last
 * line depends on the download states of its songs. The result is data only: the view model shows
 * it and passes the chosen number on.
 */
#include "common_widgets/entity_menu_model.h"

#include "utils/catalog_source.h"

#include <algorithm>

namespace tarlo {

namespace {

EntityMenuEntry action(int id, const char* label, const char* icon)
{
    EntityMenuEntry entry;
    entry.action = id;
    entry.label = QString::fromUtf8(label);
    entry.icon = QString::fromUtf8(icon);
    return entry;
}

// An empty id counts as no id, so it brings no Open Artist or Open Album line.
bool present(const std::optional<QString>& id)
{
    return id && !id->isEmpty();
}

} // namespace

SongMenuState songMenuState(const SongMenuInput& input)
{
    SongMenuState state;
    // A loaded value wins even when it is false: starredLoaded false with rowStarred true gives
    // not liked. The row's star only bridges the time until the cell has a value.
    state.liked = input.starredLoaded.value_or(input.rowStarred);
    state.unavailable = isExternalCatalogItem(input.id, input.isExternal) || input.serverDeletedAt.has_value();
    // A cached song can still be downloaded. A queued or running download is neither canDownload
    // nor downloaded.
    state.canDownload = input.download.status == SongDownloadStatus::none
                        || input.download.status == SongDownloadStatus::cached;
    state.downloaded = input.download.status == SongDownloadStatus::downloaded;
    state.showsGenres = !input.isExternal && input.genres && !input.genres->isEmpty();
    state.rating = input.rating.value_or(0);
    return state;
}

std::vector<EntityMenuEntry> songMenuEntries(const SongMenuInput& input, EntityMenuForm form)
{
    using A = SongContextAction;
    const SongMenuState state = songMenuState(input);
    const bool sheet = form == EntityMenuForm::sheet;
    std::vector<EntityMenuEntry> entries;
    const bool showsGenres = state.showsGenres && !input.albumPage;
    if (showsGenres) {
        EntityMenuEntry genres;
        genres.kind = EntityMenuEntry::Kind::genres;
        genres.enabled = false;
        entries.push_back(genres);
    }
    entries.push_back(action(int(A::playNow), "Play Now", "play_arrow_outlined"));
    // Sets the genres apart from the choices. Without a genre line this is the first line and
    // needs no divider.
    entries.back().dividerBefore = showsGenres;
    entries.push_back(action(int(A::addQueue), "Add to Queue", "queue_music_outlined"));
    entries.push_back(action(int(A::playNext), "Play Next", "playlist_add_outlined"));
    EntityMenuEntry like = state.liked ? action(int(A::toggleLike), "Liked", "favorite")
                                       : action(int(A::toggleLike), "Like", "favorite_border");
    like.dividerBefore = true;
    // Dimmed rather than disabled, so choose() still passes the choice on.
    like.dimmed = state.unavailable;
    entries.push_back(like);
    if (sheet) {
        EntityMenuEntry rating;
        // The row keeps action -1 and its own kind, so choose() never matches it; its stars come
        // in through rate().
        rating.kind = EntityMenuEntry::Kind::rating;
        rating.label = QStringLiteral("Rating");
        rating.icon = QStringLiteral("star_outline");
        rating.subtitle = QStringLiteral("Tap a star to set or clear");
        rating.dimmed = state.unavailable;
        entries.push_back(rating);
    } else if (input.albumPage) {
        // popupEntries() skips lines of the rating kind, so the popup gets an ordinary action
        // line, which opensRatingDialog() recognises.
        EntityMenuEntry rating = action(int(A::rate), "Rating", "star_outline");
        rating.dimmed = state.unavailable;
        entries.push_back(rating);
    }
    if (present(input.artistId)) {
        entries.push_back(action(int(A::openArtist), "Open Artist", "person_outline"));
    }
    if (present(input.albumId) && !input.albumPage) {
        entries.push_back(action(int(A::openAlbum), "Open Album", "album_outlined"));
    }
    entries.push_back(action(int(A::addPlaylist), "Add to Playlist", "playlist_add"));
    // Tested before availability: a downloaded song that the server has deleted still gets a
    // Delete Download line that is neither dimmed nor disabled.
    if (state.downloaded) {
        EntityMenuEntry remove = action(int(A::deleteDownload), "Delete Download", "delete_outline");
        remove.dividerBefore = true;
        remove.destructive = true;
        entries.push_back(remove);
    } else if (sheet) {
        // No entry while the download is queued or running.
        if (state.canDownload || input.albumPage) {
            EntityMenuEntry download = action(int(A::download), "Download", "download_outlined");
            download.dimmed = state.unavailable;
            entries.push_back(download);
        }
    } else {
        EntityMenuEntry download = action(int(A::download), "Download", "download_outlined");
        // The popup disables where the sheet dims. A song with status none and serverDeletedAt set
        // has canDownload true and unavailable true: its line cannot be chosen here, but in the
        // sheet it can.
        download.enabled = state.canDownload && !state.unavailable;
        entries.push_back(download);
    }
    return entries;
}

bool albumAllDownloaded(const AlbumMenuInput& input)
{
    // all_of is true for an empty range, so without the first test an album with no known songs
    // would offer Delete Download. One downloaded and one cached song give false.
    return !input.songDownloads.empty()
           && std::all_of(input.songDownloads.begin(), input.songDownloads.end(),
                          [](const SongDownloadState& s) { return s.status == SongDownloadStatus::downloaded; });
}

std::vector<EntityMenuEntry> albumMenuEntries(const AlbumMenuInput& input)
{
    using A = AlbumContextAction;
    const bool hasSongs = input.songCount > 0;
    std::vector<EntityMenuEntry> entries;
    entries.push_back(action(int(A::open), "Open Album", "open_in_new"));
    for (EntityMenuEntry entry : {action(int(A::play), "Play Album", "play_arrow_outlined"),
                                  action(int(A::addToQueue), "Add to Queue", "queue_music_outlined"),
                                  action(int(A::addToPlaylist), "Add to Playlist", "playlist_add")}) {
        // recompute() passes a count of 0 while it has no album, so these lines start disabled and
        // become enabled in place once songs are known.
        entry.enabled = hasSongs;
        entries.push_back(entry);
    }
    const bool liked = input.loaded && input.starred;
    entries.push_back(liked ? action(int(A::toggleLike), "Liked", "favorite")
                            : action(int(A::toggleLike), "Like", "favorite_border"));
    if (albumAllDownloaded(input)) {
        EntityMenuEntry remove = action(int(A::deleteDownload), "Delete Download", "delete_outline");
        remove.dividerBefore = true;
        remove.destructive = true;
        entries.push_back(remove);
    } else {
        // Offered while loading and when only part is downloaded: the
        // download service decides which songs still need queueing.
        entries.push_back(action(int(A::download), "Download Album", "download_outlined"));
    }
    return entries;
}

std::vector<EntityMenuEntry> artistMenuEntries(bool liked, EntityMenuForm form)
{
    using A = ArtistContextAction;
    std::vector<EntityMenuEntry> entries = {
        action(int(A::open), "Open Artist", "open_in_new"),
        action(int(A::play), "Play", "play_arrow_outlined"),
        action(int(A::shuffle), "Shuffle", "shuffle"),
        action(int(A::addToQueue), "Add to Queue", "queue_music_outlined"),
        liked ? action(int(A::toggleLike), "Liked", "favorite") : action(int(A::toggleLike), "Like", "favorite_border"),
    };
    // back() is the like line only because that line ends the list above; a line added after it
    // would take the divider instead.
    entries.back().dividerBefore = form == EntityMenuForm::popup;
    return entries;
}

} // namespace tarlo
