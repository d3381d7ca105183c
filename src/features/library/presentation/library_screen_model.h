#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/library_albums_page.h"
#include "features/library/presentation/library_artists_page.h"
#include "features/library/presentation/library_downloaded_page_model.h"
#include "features/library/presentation/library_genres_page_model.h"
#include "features/library/presentation/library_liked_page_model.h"
#include "features/library/presentation/library_page_models.h"
#include "features/library/presentation/library_radio_page_model.h"
#include "features/library/presentation/library_page_sources.h"
#include "features/library/presentation/library_screen.h"
#include "features/library/presentation/library_sync_status_banner.h"

#include "features/server/domain/reachability_timer_source.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

class DownloadCells;
class LibraryCells;
class LibrarySyncCells;
class PreferenceCells;
class TarloDatabase;

// One letter of the artist grid: its artists' count and how the grid
// lays its tiles out.
struct ArtistLetterSection {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(int itemCount MEMBER itemCount CONSTANT FINAL)
    Q_PROPERTY(bool artistTiles MEMBER artistTiles CONSTANT FINAL)
    Q_PROPERTY(double trailingInset MEMBER trailingInset CONSTANT FINAL)

public:
    QString key;
    int itemCount = 0;
    bool artistTiles = true;
    // Room at the trailing edge for the letter rail.
    double trailingInset = 28;
    bool operator==(const ArtistLetterSection&) const = default;
};

// What the library screen's view binds to: the frame, its pages fed from
// the graph's cells, the sync banner, and the actions that leave the
// screen (open an album or artist, like an artist, switch the artist view).
class LibraryScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::LibraryScreen* frame READ frame CONSTANT)
    Q_PROPERTY(tarlo::LibraryAlbumsPage* albums READ albums CONSTANT)
    Q_PROPERTY(tarlo::LibraryArtistsPage* artists READ artists CONSTANT)
    Q_PROPERTY(tarlo::LibrarySyncStatusBanner* banner READ banner CONSTANT)
    Q_PROPERTY(tarlo::LibraryLikedPageModel* liked READ liked CONSTANT)
    Q_PROPERTY(tarlo::LibraryDownloadedPageModel* downloaded READ downloaded CONSTANT)
    Q_PROPERTY(tarlo::LibraryGenresPageModel* genres READ genres CONSTANT)
    Q_PROPERTY(tarlo::LibraryRadioPageModel* radio READ radio CONSTANT)
    Q_PROPERTY(bool artistGrid READ artistGrid NOTIFY artistViewModeChanged)
    // The screen's type-to-filter, made by the view's layer.
    Q_PROPERTY(QObject* typeFilter READ typeFilter CONSTANT)
    // The pages' pull-to-refresh: the library's refresh, and the radio
    // page's own reading of the server's stations.
    Q_PROPERTY(QObject* refreshState READ refreshState CONSTANT)
    Q_PROPERTY(QObject* radioRefreshState READ radioRefreshState CONSTANT)
    Q_PROPERTY(bool albumsShowAllAvailable READ albumsShowAllAvailable NOTIFY filtersChanged)
    Q_PROPERTY(bool artistsShowAllAvailable READ artistsShowAllAvailable NOTIFY filtersChanged)
    Q_PROPERTY(bool likedShowAllAvailable READ likedShowAllAvailable NOTIFY filtersChanged)
public:
    struct Deps {
        TarloDatabase& database;
        PreferenceCells& preferences;
        LibraryCells& library;
        LibrarySyncCells& librarySync;
        DownloadCells& downloads;
        // The pages' own, read when a page is first shown.
        RequiredHook<LibraryLikedPageModel::Deps()> likedPage;
        RequiredHook<LibraryDownloadedPageModel::Deps()> downloadedPage;
        RequiredHook<LibraryGenresPageModel::Deps()> genresPage;
        RequiredHook<LibraryRadioPageModel::Deps()> radioPage;
    };
    struct Hooks {
        // The router's location and the moves the screen makes.
        RequiredHook<QString()> currentLocation;
        // A page pushed above this one.
        RequiredHook<void(const QString& location)> go;
        // Another section of the library, in place of this one (by its name).
        RequiredHook<void(const QString& section)> openSection;
        RequiredHook<void(const QString& albumId, const QString& heroTag)> openAlbum;
        RequiredHook<void(const QString& artistId)> openArtist;
        RequiredHook<void(const QString& genreKey)> openGenre;
        // An error notice for the listener while the screen is shown.
        RequiredHook<void(const QString& message)> notifyError;
        RequiredHook<void(const QString& message)> notifyInfo;
        // The typed filter is cleared by "Show All".
        RequiredHook<void()> clearTypeFilter;
        int scrollToTopRequest = 0;
        // The pages' delays (the genre search); the system's timers when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
    };

    LibraryScreenModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~LibraryScreenModel() override;

    LibraryScreen* frame() { return &frame_; }
    LibraryAlbumsPage* albums() { return &albums_; }
    LibraryArtistsPage* artists() { return &artists_; }
    LibrarySyncStatusBanner* banner() { return &banner_; }
    // Made when first asked for (their page is shown), then kept.
    LibraryLikedPageModel* liked();
    LibraryDownloadedPageModel* downloaded();
    LibraryGenresPageModel* genres();
    LibraryRadioPageModel* radio();
    QObject* typeFilter() const { return typeFilter_; }
    void setTypeFilter(QObject* filter) { typeFilter_ = filter; }
    QObject* refreshState() const { return refreshState_; }
    QObject* radioRefreshState() const { return radioRefreshState_; }
    // Set once by the wiring, before the view reads them.
    void setRefreshStates(QObject* library, QObject* radio)
    {
        refreshState_ = library;
        radioRefreshState_ = radio;
    }
    // Complete when the refresh has ended.
    QCoro::Task<void> refreshLibrary();
    QCoro::Task<void> refreshRadio();
    bool artistGrid() const;
    bool albumsShowAllAvailable() const { return frame_.showAllAvailable({.albumsText = true}); }
    bool likedShowAllAvailable() const { return frame_.showAllAvailable({}); }
    bool artistsShowAllAvailable() const
    {
        return frame_.showAllAvailable({.artistsText = true, .likedOnly = true});
    }

    // The typed text of the screen (type-to-filter).
    Q_INVOKABLE void setTypeFilterText(const QString& text);
    Q_INVOKABLE void openAlbum(const QString& albumId, const QString& heroTag = QString());
    Q_INVOKABLE void openArtist(const QString& artistId);
    Q_INVOKABLE void toggleArtistLike(const QString& artistId, bool liked);
    Q_INVOKABLE void toggleArtistView();
    Q_INVOKABLE void showAllAlbums();
    Q_INVOKABLE void showAllArtists();
    Q_INVOKABLE void showAllLiked();
    // The liked page's own no-results action: its text and the typed text.
    Q_INVOKABLE void clearLikedFilter();
    // The typed text alone (the pages without fields of their own).
    Q_INVOKABLE void clearTypedFilter();
    // The Genres page's "Show All": the typed text and downloaded-only off.
    Q_INVOKABLE void showAllGenres();
    Q_INVOKABLE void refresh();
    // A page's Retry: the failed reads again, and the library's refresh.
    Q_INVOKABLE void retryPages();
    Q_INVOKABLE void openInterfaceSettings();
    // One card of the Albums grid, or of the artist grid's letter group.
    Q_INVOKABLE tarlo::AlbumCard albumAt(int index) const;
    Q_INVOKABLE tarlo::ArtistCard artistAt(const QString& letter, int index) const;
    // The rail's label under a pointer, -1 for none.
    Q_INVOKABLE int railIndexAt(double dy, double height, int count) const;
    // The radio sections' columns for a content width.
    Q_INVOKABLE int radioColumns(double contentWidth) const { return radioSectionColumns(contentWidth); }
    // The artist grid's stacked sections: one per letter.
    Q_INVOKABLE QList<tarlo::ArtistLetterSection> artistSections() const;

signals:
    void artistViewModeChanged();
    void filtersChanged();

private:
    void applyQueries();

    Deps deps_;
    Hooks hooks_;
    LibraryScreen frame_;
    LibraryAlbumsPage albums_;
    LibraryArtistsPage artists_;
    LibrarySyncStatusBanner banner_;
    std::unique_ptr<LibraryPageSources> sources_;
    std::unique_ptr<LibraryLikedPageModel> liked_;
    std::unique_ptr<LibraryDownloadedPageModel> downloaded_;
    std::unique_ptr<LibraryGenresPageModel> genres_;
    std::unique_ptr<LibraryRadioPageModel> radio_;
    QPointer<QObject> typeFilter_;
    QObject* refreshState_ = nullptr;
    QObject* radioRefreshState_ = nullptr;
    // Work started here ends quietly once the screen is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
