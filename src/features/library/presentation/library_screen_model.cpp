/*
 * Joins the library frame to its pages, the sync controller and the router's hooks. Filter changes
 * go into the frame first; its signals then push the resulting queries and switches into the
 * albums and artists pages, and into those other pages that exist and use them. The liked,
 * downloaded, genres and radio models are built on first request and must be given the current
 * filters then, because they missed earlier signals. Database and sync work is launched as
 * detached tasks, except for the two refreshes a caller can await.
 */
#include "features/library/presentation/library_screen_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"

namespace tarlo {

namespace {

const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

} // namespace

// Members are built in declaration order, so deps_ and hooks_ must stay declared before frame_,
// which is built from them. The hooks are copied into the frame, leaving hooks_ usable by the
// methods below.
LibraryScreenModel::LibraryScreenModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , hooks_(std::move(hooks))
    , frame_(LibraryScreen::Cells{deps_.preferences.visibleLibrarySections(), deps_.preferences.librarySection(),
                                  deps_.preferences.downloadedOnlyFilter()},
             LibraryScreen::Hooks{.currentLocation = hooks_.currentLocation,
                                  .goToSection =
                                      [open = hooks_.openSection](const QString& name) { open(name); },
                                  .scrollToTopRequest = hooks_.scrollToTopRequest})
    , albums_(english())
    , artists_(english())
    , banner_(
          english(), [this] { refresh(); }, [this] { deps_.librarySync.controller().cancelSync(); })
{
    // Declared after albums_ and artists_, so sources_ is destroyed before the two pages it was
    // given.
    sources_ = std::make_unique<LibraryPageSources>(deps_.library, deps_.downloads.downloadedContentIds(), albums_,
                                                    artists_);
    // The frame signals only later changes, so the starting value has to be passed on by hand.
    sources_->setDownloadedOnly(frame_.downloadedOnly());
    // The other pages read their lists once first shown: on a large library
    // their first reads would otherwise land while the listener scrolls.
    connect(&frame_, &LibraryScreen::downloadedOnlyChanged, this, [this] {
        sources_->setDownloadedOnly(frame_.downloadedOnly());
        // A page that doesn't exist yet is skipped; its getter hands it the current value when it
        // is made.
        if (liked_)
            liked_->setDownloadedOnly(frame_.downloadedOnly());
        if (genres_)
            genres_->setDownloadedOnly(frame_.downloadedOnly());
        emit filtersChanged();
    });
    connect(&frame_, &LibraryScreen::queriesChanged, this, &LibraryScreenModel::applyQueries);
    connect(&frame_, &LibraryScreen::artistsLikedOnlyChanged, this, [this] {
        artists_.setLikedOnly(frame_.artistsLikedOnly());
        emit filtersChanged();
    });
    connect(&deps_.preferences.artistViewMode(), &StateCell::changed, this,
            &LibraryScreenModel::artistViewModeChanged);

    connect(&albums_, &LibraryAlbumsPage::albumsWanted, this, [this](const QStringList& ids) {
        LibrarySyncController& sync = deps_.librarySync.controller();
        for (const QString& id : ids)
            sync.markAlbumWanted(id);
    });

    auto& scrollDiagnostics = deps_.preferences.libraryScrollDiagnostics();
    // The cell is captured by reference, so the preferences must outlive this model. An empty
    // value carries no request and is passed over.
    connect(&scrollDiagnostics, &StateCell::changed, this, [this, &scrollDiagnostics] {
        if (const auto request = scrollDiagnostics.value())
            frame_.answerScrollDiagnostics(*request);
    });

    StateCell& syncCell = deps_.librarySync.controllerCell();
    // The controller is looked up on each change of its cell, not kept, so the banner doesn't go
    // on reading an earlier one.
    const auto followSync = [this] { banner_.setSyncState(deps_.librarySync.controller().state()); };
    connect(&syncCell, &StateCell::changed, this, followSync);
    // Shows the present sync state without waiting for the first change.
    followSync();
}

// A like still running may report an error after this point. Its callback holds only a weak
// reference to the flag, so it stays silent both when the flag reads false and when it is gone.
LibraryScreenModel::~LibraryScreenModel()
{
    *alive_ = false;
}

LibraryLikedPageModel* LibraryScreenModel::liked()
{
    if (!liked_) {
        liked_ = std::make_unique<LibraryLikedPageModel>(
            deps_.likedPage(), LibraryLikedPageModel::Hooks{.go = hooks_.go, .notifyError = hooks_.notifyError});
        // Filters set before the page existed never reached it, so both are applied before the
        // model is handed out.
        liked_->setDownloadedOnly(frame_.downloadedOnly());
        liked_->setQuery(frame_.effectiveQuery(LibraryScreen::Field::liked));
    }
    return liked_.get();
}

LibraryDownloadedPageModel* LibraryScreenModel::downloaded()
{
    if (!downloaded_) {
        LibraryDownloadedPageModel::Hooks hooks{
            .go = hooks_.go,
            .openSection = hooks_.openSection,
            .notifyError = hooks_.notifyError,
            .browseSection = [this]() -> std::optional<QString> {
                // Picks the first visible section other than Downloaded, in tab order: with
                // downloaded, artists and radio visible it is artists. When Downloaded stands
                // alone there is nowhere to go, hence nullopt. The list is read at call time, so
                // it follows later changes.
                for (const LibrarySection section : frame_.sections()) {
                    if (section != LibrarySection::downloaded)
                        return librarySectionName(section);
                }
                return std::nullopt;
            },
        };
        downloaded_ = std::make_unique<LibraryDownloadedPageModel>(deps_.downloadedPage(), std::move(hooks));
        // This page has no field of its own in the frame, so it takes only the typed text. The
        // downloaded-only switch isn't passed to it either.
        downloaded_->setQuery(frame_.typedQuery());
    }
    return downloaded_.get();
}

LibraryGenresPageModel* LibraryScreenModel::genres()
{
    if (!genres_) {
        genres_ = std::make_unique<LibraryGenresPageModel>(
            deps_.genresPage(), LibraryGenresPageModel::Hooks{.openGenre = hooks_.openGenre},
            hooks_.timers ? hooks_.timers : systemReachabilityTimerSource());
        // As with the liked page, the new model starts from the frame's current filters; later
        // changes arrive through the constructor's handler and applyQueries().
        genres_->setDownloadedOnly(frame_.downloadedOnly());
        genres_->setQuery(frame_.typedQuery());
    }
    return genres_.get();
}

LibraryRadioPageModel* LibraryScreenModel::radio()
{
    if (!radio_) {
        radio_ = std::make_unique<LibraryRadioPageModel>(
            deps_.radioPage(), LibraryRadioPageModel::Hooks{.notifyError = hooks_.notifyError,
                                                 .notifyInfo = hooks_.notifyInfo,
                                                 .usesPointerMenus = [] { return true; }});
        radio_->setQuery(frame_.typedQuery());
    }
    return radio_.get();
}

bool LibraryScreenModel::artistGrid() const
{
    return deps_.preferences.artistViewMode().value() == ArtistViewMode::grid;
}

void LibraryScreenModel::applyQueries()
{
    // Albums, artists and liked have their own fields and take the effective query; the other
    // pages take the typed text alone.
    albums_.setQuery(frame_.effectiveQuery(LibraryScreen::Field::albums));
    artists_.setQuery(frame_.effectiveQuery(LibraryScreen::Field::artists));
    // The members are tested directly because calling liked() and its siblings here would build
    // each page on the first keystroke.
    if (liked_)
        liked_->setQuery(frame_.effectiveQuery(LibraryScreen::Field::liked));
    if (downloaded_)
        downloaded_->setQuery(frame_.typedQuery());
    if (genres_)
        genres_->setQuery(frame_.typedQuery());
    if (radio_)
        radio_->setQuery(frame_.typedQuery());
    // Whether "Show All" is offered depends on these texts, so its properties are announced even
    // if no page's list changes.
    emit filtersChanged();
}

void LibraryScreenModel::setTypeFilterText(const QString& text)
{
    frame_.setTypeFilterText(text);
}

void LibraryScreenModel::openAlbum(const QString& albumId, const QString& heroTag)
{
    if (albumId.isEmpty())
        return;
    // The prefetch is asked for before the page opens, giving the album's data a head start.
    deps_.librarySync.controller().prefetchAlbum(albumId);
    hooks_.openAlbum(albumId, heroTag);
}

void LibraryScreenModel::openArtist(const QString& artistId)
{
    if (!artistId.isEmpty())
        hooks_.openArtist(artistId);
}

void LibraryScreenModel::toggleArtistLike(const QString& artistId, bool liked)
{
    // The detached task can outlive this model, so the callback captures a copy of the hook and a
    // weak flag, not this. It passes the message on only while the flag still exists and is true.
    std::function<void(const QString&)> notify = [alive = std::weak_ptr<bool>(alive_),
                                                  hook = hooks_.notifyError](const QString& message) {
        const auto flag = alive.lock();
        if (flag && *flag)
            hook(message);
    };
    // The tarlo:: prefix selects the free function; without it the name would find this method.
    launchDetached(tarlo::toggleArtistLike(deps_.database, artistId, liked, std::move(notify)),
                   QStringLiteral("Artist like"));
}

void LibraryScreenModel::toggleArtistView()
{
    // The mode is read at launch and given to the task. The view hears of the switch through the
    // preference cell's signal, not from here.
    launchDetached(toggleArtistViewMode(deps_.database, deps_.preferences.artistViewMode().value()),
                   QStringLiteral("Artist view switch"));
}

void LibraryScreenModel::showAllAlbums()
{
    hooks_.clearTypeFilter();
    // The flags match those of albumsShowAllAvailable(), so the button clears the filters that
    // made it appear. The same pairing holds for the liked and artists pages.
    frame_.showAll({.albumsText = true});
}

void LibraryScreenModel::showAllLiked()
{
    hooks_.clearTypeFilter();
    // With no flags set, only the typed text and downloaded-only are cleared; the liked page's own
    // text stays, and clearLikedFilter() handles that.
    frame_.showAll({});
}

void LibraryScreenModel::clearLikedFilter()
{
    hooks_.clearTypeFilter();
    // Downloaded-only is left as it is, unlike in showAllLiked(). Each setter signals only if its
    // text changed, so the pages are updated up to twice.
    frame_.setFieldText(LibraryScreen::Field::liked, QString());
    frame_.setTypeFilterText(QString());
}

void LibraryScreenModel::clearTypedFilter()
{
    hooks_.clearTypeFilter();
    frame_.setTypeFilterText(QString());
}

void LibraryScreenModel::showAllGenres()
{
    // The genres page keeps a query the frame doesn't know of, so it is cleared on the page
    // itself, and only if the page has been made.
    if (genres_)
        genres_->clearQuery();
    clearTypedFilter();
    frame_.updateDownloadedOnly(false);
}

void LibraryScreenModel::showAllArtists()
{
    hooks_.clearTypeFilter();
    frame_.showAll({.artistsText = true, .likedOnly = true});
}

void LibraryScreenModel::refresh()
{
    // Runs detached for callers that don't wait, such as the banner; refreshLibrary() starts the
    // same work but lets the caller await its end.
    launchDetached(deps_.librarySync.controller().pullToRefreshLibrary(), QStringLiteral("Library refresh"));
}

QCoro::Task<void> LibraryScreenModel::refreshLibrary()
{
    co_await deps_.librarySync.controller().pullToRefreshLibrary();
}

QCoro::Task<void> LibraryScreenModel::refreshRadio()
{
    // Going through radio() builds the page if it hasn't been shown yet, so this can't meet a null
    // model.
    co_await radio()->refreshStations();
}

void LibraryScreenModel::retryPages()
{
    // The failed reads are retried at once, without waiting for the refresh started next.
    sources_->retryFailed();
    refresh();
}

void LibraryScreenModel::openInterfaceSettings()
{
    hooks_.go(QStringLiteral("/settings/interface?focus=libraryPages"));
}

AlbumCard LibraryScreenModel::albumAt(int index) const
{
    const AlbumsTableData* album = albums_.grid()->albumAt(index);
    // A null album gives an empty card, so the view may ask for an index the grid no longer has.
    return album ? albumCard(*album, QStringLiteral("album")) : AlbumCard();
}

ArtistCard LibraryScreenModel::artistAt(const QString& letter, int index) const
{
    const ArtistListItems& items = artists_.items();
    const int header = items.headerIndexOf(letter);
    // Each letter's artists follow its header in one flat list, so index 2 under a header at row 4
    // is row 7.
    const int row = header + 1 + index;
    if (header < 0 || index < 0 || row >= items.items.size())
        return {};
    const ArtistListItem& item = items.items.at(row);
    // Guards against running into the next letter. If the next header is at row 6, index 1 lands
    // on that header, which has no artist, and index 2 on an artist of another letter; both give
    // an empty card.
    if (!item.artist || item.letter != letter)
        return {};
    return artistCard(*item.artist);
}

int LibraryScreenModel::railIndexAt(double dy, double height, int count) const
{
    return tarlo::railIndexAt(dy, height, count).value_or(-1);
}

QList<ArtistLetterSection> LibraryScreenModel::artistSections() const
{
    const ArtistListItems& items = artists_.items();
    QList<ArtistLetterSection> sections;
    for (qsizetype i = 0; i < items.letterIndex.size(); ++i) {
        const auto& [letter, header] = items.letterIndex.at(i);
        // A section ends at the next header, or at the end of the list for the last letter. With
        // headers at rows 0 and 4 and nine rows in all, the counts are 4 - 0 - 1 = 3 and 9 - 4 - 1
        // = 4. The headers must be in ascending row order for this to hold.
        const int next = i + 1 < items.letterIndex.size() ? items.letterIndex.at(i + 1).second : int(items.items.size());
        sections.append({.key = letter, .itemCount = next - header - 1});
    }
    return sections;
}

} // namespace tarlo
