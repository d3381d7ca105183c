/*
 * Registers the library feature's types with QML, along with the radio station menu from the
 * providers. The page, screen and list models are object types that C++ creates and hands to the
 * views; SortFilterRowLayout is the exception, which QML creates itself. Rows, cards, entries and
 * header measures are value types, and the states that views switch on are enumeration namespaces
 * at the end. The wrappers carry no state, and some QML names differ from the C++ names, so search
 * by the name in the last macros when following a view back to its class.
 */
#pragma once

// The library view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/library/presentation/album_detail_view_model.h"
#include "features/library/presentation/artist_detail_view_model.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/presentation/artist_virtual_playlist_artwork.h"
#include "features/library/presentation/genre_detail_view_model.h"
#include "features/library/presentation/library_albums_page.h"
#include "features/library/presentation/list_body_state.h"
#include "features/library/presentation/library_artists_page.h"
#include "features/library/presentation/library_downloaded_page_model.h"
#include "features/library/presentation/library_genres_page_model.h"
#include "features/library/presentation/library_liked_page_model.h"
#include "features/library/presentation/library_radio_page.h"
#include "features/library/presentation/library_radio_page_model.h"
#include "features/library/presentation/library_screen.h"
#include "features/library/presentation/library_screen_model.h"
#include "features/library/presentation/library_sync_status_banner.h"
#include "features/library/presentation/liked_all_screen_model.h"
#include "features/library/presentation/sort_filter_row_layout.h"
#include "features/library/presentation/required_library_rebuild_screen_state.h"
#include "features/library/presentation/unavailable_review_screen_model.h"
#include "providers/radio_menu_view_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

// Q_GADGET is what makes moc read the registration macros; without it the struct would compile to
// nothing that QML knows. The type's properties come from AlbumDetailViewModel, not from this
// struct.
struct AlbumDetailViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AlbumDetailViewModel)
    QML_NAMED_ELEMENT(AlbumDetailViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct AlbumTrackListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AlbumTrackListModel)
    QML_NAMED_ELEMENT(AlbumTrackListModel)
    QML_UNCREATABLE("Made by a screen")
};

// The artist page makes this one, not a screen, and the error text says so to whoever tries to
// create it in a view.
struct ArtistAlbumCardsModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistAlbumCardsModel)
    QML_NAMED_ELEMENT(ArtistAlbumCardsModel)
    QML_UNCREATABLE("Made by the artist page")
};

struct ArtistDetailViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistDetailViewModel)
    QML_NAMED_ELEMENT(ArtistDetailViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// Not to be confused with ArtistTopTracksPlaylist below: this is the object with the page's data,
// that is the namespace of its enumerations.
struct ArtistTopTracksPlaylistViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistTopTracksPlaylistViewModel)
    QML_NAMED_ELEMENT(ArtistTopTracksPlaylistViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct GenreDetailViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::GenreDetailViewModel)
    QML_NAMED_ELEMENT(GenreDetailViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// The C++ class is LibraryAlbumsPage; QML adds Model to the name. A view that writes
// LibraryAlbumsPage does not get this type.
struct LibraryAlbumsPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryAlbumsPage)
    QML_NAMED_ELEMENT(LibraryAlbumsPageModel)
    QML_UNCREATABLE("Made by a screen")
};

// Renamed in the same way as the albums page: LibraryArtistsPage in C++, LibraryArtistsPageModel
// in QML. The downloaded, genres, liked and radio pages below have the same name on both sides.
struct LibraryArtistsPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryArtistsPage)
    QML_NAMED_ELEMENT(LibraryArtistsPageModel)
    QML_UNCREATABLE("Made by a screen")
};

struct LibraryDownloadedPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryDownloadedPageModel)
    QML_NAMED_ELEMENT(LibraryDownloadedPageModel)
    QML_UNCREATABLE("Made by a screen")
};

struct LibraryGenresPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryGenresPageModel)
    QML_NAMED_ELEMENT(LibraryGenresPageModel)
    QML_UNCREATABLE("Made by a screen")
};

struct LibraryLikedPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryLikedPageModel)
    QML_NAMED_ELEMENT(LibraryLikedPageModel)
    QML_UNCREATABLE("Made by a screen")
};

struct LibraryRadioPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryRadioPageModel)
    QML_NAMED_ELEMENT(LibraryRadioPageModel)
    QML_UNCREATABLE("Made by a screen")
};

// LibraryScreen is called LibraryScreenFrame in QML, which keeps it apart from LibraryScreenModel,
// a separate type registered next.
struct LibraryScreenFrameQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryScreen)
    QML_NAMED_ELEMENT(LibraryScreenFrame)
    QML_UNCREATABLE("Made by a screen")
};

struct LibraryScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibraryScreenModel)
    QML_NAMED_ELEMENT(LibraryScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

// Model is added for QML here too; the C++ class is LibrarySyncStatusBanner.
struct LibrarySyncStatusBannerModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LibrarySyncStatusBanner)
    QML_NAMED_ELEMENT(LibrarySyncStatusBannerModel)
    QML_UNCREATABLE("Made by a screen")
};

struct LikedAllScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LikedAllScreenModel)
    QML_NAMED_ELEMENT(LikedAllScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

// The name has no Model in it, but it is an object type like its neighbours: a view gets the
// editor from a screen and works on that instance.
struct RadioStationEditorQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RadioStationEditor)
    QML_NAMED_ELEMENT(RadioStationEditor)
    QML_UNCREATABLE("Made by a screen")
};

struct RadioStationMenuViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RadioStationMenuViewModel)
    QML_NAMED_ELEMENT(RadioStationMenuViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// The root makes this state object, so a view deeper in the tree has to be given it and cannot
// declare one of its own.
struct RequiredLibraryRebuildScreenStateQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RequiredLibraryRebuildScreenState)
    QML_NAMED_ELEMENT(RequiredLibraryRebuildScreenState)
    QML_UNCREATABLE("Made by the root")
};

// Made by each sort/filter row for its own width.
struct SortFilterRowLayoutQmlType {
    // Without QML_UNCREATABLE, a view can declare this type as an element, so SortFilterRowLayout
    // must keep a constructor that needs no arguments. Adding the macro that the models above
    // carry would break each row that declares one.
    Q_GADGET
    QML_FOREIGN(tarlo::SortFilterRowLayout)
    QML_NAMED_ELEMENT(SortFilterRowLayout)
};

// Value types start here. They suit data that is replaced as a whole: a view that keeps a
// reviewEntryView in a property of its own has a copy, which does not follow later changes in C++.
struct ReviewEntryViewQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ReviewEntryView)
    QML_VALUE_TYPE(reviewEntryView)
};

struct ReviewPickerEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ReviewPickerEntry)
    QML_VALUE_TYPE(reviewPickerEntry)
};

// The name suggests the downloads feature, but the type is registered here and not in
// downloads_qml_types.h.
struct DownloadingRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadingRow)
    QML_VALUE_TYPE(downloadingRow)
};

struct StorageFormatShareQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::StorageFormatShare)
    QML_VALUE_TYPE(storageFormatShare)
};

// The item's data type only. The enumerations for the sheet's entries are the QML name AlbumSheet,
// registered in mode_enum_qml_types.h.
struct AlbumSheetItemQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AlbumSheetItem)
    QML_VALUE_TYPE(albumSheetItem)
};

struct AlbumArtistLinkQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AlbumArtistLink)
    QML_VALUE_TYPE(albumArtistLink)
};

struct MissingAlbumCardQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::MissingAlbumCard)
    QML_VALUE_TYPE(missingAlbumCard)
};

struct RelatedArtistTileQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RelatedArtistTile)
    QML_VALUE_TYPE(relatedArtistTile)
};

struct ArtistLetterSectionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistLetterSection)
    QML_VALUE_TYPE(artistLetterSection)
};

struct GenreCardQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::GenreCard)
    QML_VALUE_TYPE(genreCard)
};

// One entry as a value, next to RadioStationMenuViewModel, which is an object. The menu's
// enumerations are under RadioMenus in mode_enum_qml_types.h.
struct RadioStationMenuEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RadioStationMenuEntry)
    QML_VALUE_TYPE(radioStationMenuEntry)
};

struct RadioStationCardQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RadioStationCard)
    QML_VALUE_TYPE(radioStationCard)
};

struct AlbumCardQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AlbumCard)
    QML_VALUE_TYPE(albumCard)
};

struct ArtistCardQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistCard)
    QML_VALUE_TYPE(artistCard)
};

struct RankedTrackRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RankedTrackRow)
    QML_VALUE_TYPE(rankedTrackRow)
};

// One letter sets this apart from ArtistTopTrackRows in mode_enum_qml_types.h: the lower-case
// singular is a row's data, the upper-case plural is the namespace for what a row offers.
struct ArtistTopTrackRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistTopTrackRow)
    QML_VALUE_TYPE(artistTopTrackRow)
};

struct RankedHeaderMetricsQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RankedHeaderMetrics)
    QML_VALUE_TYPE(rankedHeaderMetrics)
};

// This type, rankedHeaderMetrics and artistPhotoHeaderMetrics are three unrelated types to QML;
// one cannot stand in for another in a typed property.
struct AlbumDesktopHeaderMetricsQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AlbumDesktopHeaderMetrics)
    QML_VALUE_TYPE(albumDesktopHeaderMetrics)
};

struct ArtistPhotoHeaderMetricsQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ArtistPhotoHeaderMetrics)
    QML_VALUE_TYPE(artistPhotoHeaderMetrics)
};

struct LikedShelfMeasuresQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LikedShelfMeasures)
    QML_VALUE_TYPE(likedShelfMeasures)
};

struct RelinkPreviewQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RelinkPreview)
    QML_VALUE_TYPE(relinkPreview)
};

// The object behind the screen. Its enumerations are reached through UnavailableReview, which
// mode_enum_qml_types.h registers.
struct UnavailableReviewScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::UnavailableReviewScreenModel)
    QML_NAMED_ELEMENT(UnavailableReviewScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

// A screen's list body: ListBodies.ListBodyState.<member>.
namespace ListBodiesQmlType {
// Enumerations from list_body_enums have a name of their own in QML, so several screens can use
// ListBodyState without naming one screen's model.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::list_body_enums)
QML_NAMED_ELEMENT(ListBodies)
} // namespace ListBodiesQmlType

// The genre page's states: GenreDetail.GenreViewState.<member>,
// GenreDetail.GenreListState.<member>.
namespace GenreDetailQmlType {
// Two enumerations share this name, so a view must write the enumeration as well as the member;
// otherwise a page state and a list state could not be told apart.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::genre_detail_enums)
QML_NAMED_ELEMENT(GenreDetail)
} // namespace GenreDetailQmlType

// The album page's states and track list entries: AlbumDetail.AlbumViewState.<member>,
// ...AlbumEmptyKind.<member>, ...AlbumRenderKind.<member>.
namespace AlbumDetailQmlType {
// AlbumDetail is only a namespace and cannot be held in a property as an object; that is
// AlbumDetailViewModel.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::album_detail_enums)
QML_NAMED_ELEMENT(AlbumDetail)
} // namespace AlbumDetailQmlType

// The artist page's states: ArtistDetail.ArtistViewState.<member>,
// ...ArtistSectionsState.<member>, ...ArtistTopTracksState.<member>.
namespace ArtistDetailQmlType {
// The page, its sections and its top tracks each have a state enumeration, so a view can show one
// part as loading or empty on its own terms.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::artist_detail_enums)
QML_NAMED_ELEMENT(ArtistDetail)
} // namespace ArtistDetailQmlType

// The "This Is" page's body: ArtistTopTracksPlaylist.TopTracksPlaylistBody.<member>.
namespace ArtistTopTracksPlaylistQmlType {
// Views depend on this spelling and on the enumeration's name, so a rename of either has to be
// made in the QML files too.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::artist_top_tracks_playlist_enums)
QML_NAMED_ELEMENT(ArtistTopTracksPlaylist)
} // namespace ArtistTopTracksPlaylistQmlType

// What the "This Is" artwork shows: VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.<member>.
namespace VirtualPlaylistArtworkQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::virtual_playlist_artwork_enums)
QML_NAMED_ELEMENT(VirtualPlaylistArtwork)
} // namespace VirtualPlaylistArtworkQmlType

// Why the radio page's lists are empty: RadioStations.RadioEmptyKind.<member>.
namespace RadioStationsQmlType {
// The name differs from the C++ side, where the namespace is radio_page_enums.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::radio_page_enums)
QML_NAMED_ELEMENT(RadioStations)
} // namespace RadioStationsQmlType

} // namespace tarlo
