#pragma once

#include "app/wiring/screens_singleton.h"

#include "common/required_hook.h"
#include "features/library/presentation/album_detail_view_model.h"
#include "features/library/presentation/artist_detail_view_model.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/presentation/genre_detail_view_model.h"
#include "features/library/presentation/library_downloaded_page_model.h"
#include "features/library/presentation/library_genres_page_model.h"
#include "features/library/presentation/library_liked_page_model.h"
#include "features/library/presentation/library_radio_page_model.h"
#include "features/library/presentation/library_screen_model.h"
#include "features/library/presentation/liked_all_screen_model.h"
#include "features/library/presentation/unavailable_review_screen_model.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QObject;

namespace tarlo {

class AppGraph;
class AppRouter;
class AppShellState;
class GenreChipsModel;
class PlayerOverlayStack;
class ReachabilityTimerSource;
class ShellRequests;
class TypeToFilter;
struct NavContext;

// The library screens' dependencies over the graph. The graph must outlive
// every view-model made with them.
AlbumDetailViewModel::Deps albumDetailDepsOf(AppGraph& graph);
ArtistDetailViewModel::Deps artistDetailDepsOf(AppGraph& graph);
ArtistTopTracksPlaylistViewModel::Deps artistTopTracksDepsOf(AppGraph& graph);
GenreDetailViewModel::Deps genreDetailDepsOf(AppGraph& graph);
LibraryLikedPageModel::Deps libraryLikedPageDepsOf(AppGraph& graph);
LibraryDownloadedPageModel::Deps libraryDownloadedPageDepsOf(AppGraph& graph);
LibraryGenresPageModel::Deps libraryGenresPageDepsOf(AppGraph& graph);
LibraryRadioPageModel::Deps libraryRadioPageDepsOf(AppGraph& graph);
LibraryScreenModel::Deps libraryScreenDepsOf(AppGraph& graph);
LikedAllScreenModel::Deps likedAllScreenDepsOf(AppGraph& graph);
UnavailableReviewScreenModel::Deps unavailableReviewDepsOf(AppGraph& graph);

// The library's screens as the app state makes them for QML. Each model is
// owned by its screen.
class LibraryScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("common_widgets/genre_chips_model.h")

public:
    // What the factories reach of the app state; each must outlive the screens.
    struct Host {
        AppRouter& router;
        ShellRequests& requests;
        PlayerOverlayStack& overlays;
        RequiredHook<NavContext()> navContext;
        // The shell shown now; none before the first, after the app state went, or outside it.
        RequiredHook<AppShellState*()> shell;
        // A screen's type-to-filter: it takes keys while the router shows the path.
        RequiredHook<TypeToFilter*(const QString& path)> makeTypeFilter;
        RequiredHook<void(QObject* caller, const QStringList& songIds)> showAddToPlaylistSheet;
        // The pages' own waits; the system's timers when none.
        std::shared_ptr<ReachabilityTimerSource> pageTimers;
    };

    LibraryScreens(AppGraph& graph, Host host, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static LibraryScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<LibraryScreens>(engine); }

    Q_INVOKABLE tarlo::AlbumDetailViewModel* createAlbumDetailScreen(QObject* screen, const QVariantMap& params, const QString& location);
    Q_INVOKABLE tarlo::ArtistDetailViewModel* createArtistDetailScreen(QObject* screen, const QVariantMap& params, const QString& location);
    Q_INVOKABLE tarlo::GenreDetailViewModel* createGenreDetailScreen(QObject* screen, const QVariantMap& params);
    Q_INVOKABLE tarlo::ArtistTopTracksPlaylistViewModel* createArtistTopTracksScreen(QObject* screen, const QVariantMap& params);
    Q_INVOKABLE tarlo::GenreChipsModel* createGenreChips(QObject* screen);
    Q_INVOKABLE tarlo::LibraryScreenModel* createLibraryScreen(QObject* screen);
    Q_INVOKABLE tarlo::LikedAllScreenModel* createLikedAllScreen(QObject* screen, bool artists);
    Q_INVOKABLE tarlo::UnavailableReviewScreenModel* createUnavailableReviewScreen(QObject* screen);
    // Pushes the artist's page.
    Q_INVOKABLE void openArtistPage(const QString& artistId, const QString& name);
    // Opens a hosted http(s) link in the browser; anything else is refused,
    // told on the screen as "Couldn't open <label>.".
    Q_INVOKABLE void openWebLink(QObject* screen, const QString& url, const QString& label);

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
