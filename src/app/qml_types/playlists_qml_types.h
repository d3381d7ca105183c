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

} // namespace tarlo
