#pragma once

#include <QObject>

#include <optional>

namespace tarlo {

namespace entity_menu_enums {
Q_NAMESPACE
enum class SongContextAction {
    playNow,
    addQueue,
    playNext,
    toggleLike,
    openArtist,
    openAlbum,
    addPlaylist,
    download,
    deleteDownload,
    // The album page's popup: the rating dialog.
    rate
};
Q_ENUM_NS(SongContextAction)
enum class AlbumContextAction { open, play, addToQueue, addToPlaylist, toggleLike, download, deleteDownload };
Q_ENUM_NS(AlbumContextAction)
enum class ArtistContextAction { open, play, shuffle, addToQueue, toggleLike };
Q_ENUM_NS(ArtistContextAction)
} // namespace entity_menu_enums
using entity_menu_enums::AlbumContextAction;
using entity_menu_enums::ArtistContextAction;
using entity_menu_enums::SongContextAction;

// The two shapes a context menu takes: a bottom sheet, or a popup anchored
// at the pointer on layouts that use pointer menus.
enum class EntityMenuForm { sheet, popup };

// A star tapped in the rating control: the current rating's star clears it.
int nextSongRating(std::optional<int> current, int tapped);
// Ratings are 0 (none) to 5; anything above is 5, below is 0.
int clampSongRating(int rating);

} // namespace tarlo
