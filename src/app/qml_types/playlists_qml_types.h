#pragma once

// The playlists view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "features/playlists/presentation/playlist_sheet_models.h"
#include "features/playlists/presentation/playlists_page_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct AddToPlaylistSheetModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AddToPlaylistSheetModel)
    QML_NAMED_ELEMENT(AddToPlaylistSheetModel)
    QML_UNCREATABLE("Made by a screen")
};

struct CreatePlaylistDialogViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::CreatePlaylistDialogViewModel)
    QML_NAMED_ELEMENT(CreatePlaylistDialogViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct PlaylistsPageEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaylistsPageEntry)
    QML_VALUE_TYPE(playlistsPageEntry)
};

struct PlaylistsGridSectionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaylistsGridSection)
    QML_VALUE_TYPE(playlistsGridSection)
};

struct SongRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SongRow)
    QML_VALUE_TYPE(songRow)
};

struct PlaylistEntriesModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaylistEntriesModel)
    QML_NAMED_ELEMENT(PlaylistEntriesModel)
    QML_UNCREATABLE("Made by the playlist page")
};

struct PlaylistDetailViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaylistDetailViewModel)
    QML_NAMED_ELEMENT(PlaylistDetailViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct PlaylistsPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaylistsPageModel)
    QML_NAMED_ELEMENT(PlaylistsPageModel)
    QML_UNCREATABLE("Made by a screen")
};

// What the playlists page shows: PlaylistsPageStates.PlaylistsPageView.<member>.
namespace PlaylistsPageStatesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playlists_page_view_enums)
QML_NAMED_ELEMENT(PlaylistsPageStates)
} // namespace PlaylistsPageStatesQmlType

// The playlist page's states: PlaylistDetailStates.PlaylistPageView.<member>,
// PlaylistDetailStates.PlaylistEmptyKind.<member>.
namespace PlaylistDetailStatesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playlist_detail_enums)
QML_NAMED_ELEMENT(PlaylistDetailStates)
} // namespace PlaylistDetailStatesQmlType

// The add-to-playlist sheet's body: AddToPlaylist.AddToPlaylistSheetStatus.<member>.
namespace AddToPlaylistQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::add_to_playlist_sheet_enums)
QML_NAMED_ELEMENT(AddToPlaylist)
} // namespace AddToPlaylistQmlType

} // namespace tarlo
