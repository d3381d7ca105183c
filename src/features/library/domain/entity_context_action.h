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

// Apart from the actions, whose shared member names would clash in QML.
namespace entity_menu_view_enums {
Q_NAMESPACE
// What a menu is about; none while no menu is open.
enum class EntityMenuKind { none, song, album, artist };
Q_ENUM_NS(EntityMenuKind)
// A line that runs an action, the song's rating row or its genre chips.
enum class EntityMenuLineKind { action, rating, genres };
Q_ENUM_NS(EntityMenuLineKind)
} // namespace entity_menu_view_enums
using entity_menu_view_enums::EntityMenuKind;
using entity_menu_view_enums::EntityMenuLineKind;

// The two shapes a context menu takes: a bottom sheet, or a popup anchored
// at the pointer on layouts that use pointer menus.
enum class EntityMenuForm { sheet, popup };

// A star tapped in the rating control: the current rating's star clears it.
int nextSongRating(std::optional<int> current, int tapped);
// Ratings are 0 (none) to 5; anything above is 5, below is 0.
int clampSongRating(int rating);

} // namespace tarlo
