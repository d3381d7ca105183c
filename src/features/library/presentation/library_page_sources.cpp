/*
 * Connects cells of the library graph to the Albums and Artists pages. A change in a cell runs a
 * handler that pushes its state into a page, and the constructor also runs each handler once by
 * hand, since connecting does not replay the present state. The count, artist and downloaded-id
 * cells stay the same for the object's life, while followAlbumSource swaps the album and year
 * cells as the page's source, sort or downloaded-only flag changes. Artist, album and year lists
 * are pushed only when a value exists, so a failed read leaves the page's last list in place.
 */
#include "features/library/presentation/library_page_sources.h"

namespace tarlo {

LibraryPageSources::LibraryPageSources(LibraryCells& library, DownloadCells::ContentIdsCell& downloadedIds,
                                       LibraryAlbumsPage& albums, LibraryArtistsPage& artists, QObject* parent)
    : QObject(parent), library_(library), downloadedIds_(downloadedIds), albums_(albums), artists_(artists)
{
    const auto count = [this] {
        const auto& state = library_.albumCount().state();
        albums_.setAlbumCount(state.value);
    };
    connect(&library_.albumCount(), &StateCell::changed, this, count);
    count();

    // Both failure flags travel in one call, so a change in either artist cell reports the state
    // of both.
    const auto artistFailures = [this] {
        artists_.setSourcesFailed(library_.artists().state().hasError(), library_.likedArtists().state().hasError());
    };
    const auto allArtists = [this, artistFailures] {
        artistFailures();
        if (const auto& value = library_.artists().state().value)
            artists_.setArtists(*value);
    };
    const auto likedArtists = [this, artistFailures] {
        artistFailures();
        if (const auto& value = library_.likedArtists().state().value)
            artists_.setLikedArtists(*value);
    };
    connect(&library_.artists(), &StateCell::changed, this, allArtists);
    connect(&library_.likedArtists(), &StateCell::changed, this, likedArtists);
    allArtists();
    likedArtists();

    connect(&downloadedIds_, &StateCell::changed, this, &LibraryPageSources::publishDownloadedIds);
    publishDownloadedIds();

    connect(&albums_, &LibraryAlbumsPage::sourceChanged, this, &LibraryPageSources::followAlbumSource);
    connect(&albums_, &LibraryAlbumsPage::sortChanged, this, &LibraryPageSources::followAlbumSource);
    followAlbumSource();
}

void LibraryPageSources::setDownloadedOnly(bool on)
{
    if (on == downloadedOnly_)
        return;
    // Stored before the pages are told, because followAlbumSource reads it to choose the year
    // sections.
    downloadedOnly_ = on;
    albums_.setDownloadedOnly(on);
    artists_.setDownloadedOnly(on);
    followAlbumSource();
}

void LibraryPageSources::setQuery(const QString& effectiveQuery)
{
    albums_.setQuery(effectiveQuery);
    artists_.setQuery(effectiveQuery);
}

void LibraryPageSources::retryFailed()
{
    // Either cell pointer may be null: yearCell_ is set only while the sort is by year. Cells
    // without an error are left alone, so lists that loaded are not read again.
    if (albumCell_ && albumCell_->state().hasError())
        albumCell_->invalidate();
    if (yearCell_ && yearCell_->state().hasError())
        yearCell_->invalidate();
    if (library_.artists().state().hasError())
        library_.artists().invalidate();
    if (library_.likedArtists().state().hasError())
        library_.likedArtists().invalidate();
}

void LibraryPageSources::publishDownloadedIds()
{
    // No value gives nullopt rather than an empty set, so the pages can tell "not known yet" from
    // "nothing downloaded".
    const auto& value = downloadedIds_.state().value;
    albums_.setDownloadedAlbumIds(value ? std::optional<QSet<QString>>(value->albumIds) : std::nullopt);
    artists_.setDownloadedArtistIds(value ? std::optional<QSet<QString>>(value->artistIds) : std::nullopt);
}

void LibraryPageSources::followAlbumSource()
{
    const AlbumSortOrder order = albumOrderOf(albums_.sort());
    std::shared_ptr<LibraryCells::AlbumsCell> next = albums_.wantsWholeList()
                                                         ? library_.sortedAlbums(false, order)
                                                         : library_.pagedAlbums(albums_.requestedLimit(), order);
    // The same pointer means the cell is already followed, so repeated calls neither reconnect nor
    // publish again.
    if (next != albumCell_) {
        // The old cell may live on through other holders, and without the disconnect it would keep
        // pushing its list into the page. The raw pointer captured below stays valid because
        // albumCell_ holds the cell for as long as this connection stands.
        disconnect(albumConnection_);
        albumCell_ = std::move(next);
        LibraryCells::AlbumsCell* cell = albumCell_.get();
        const auto publish = [this, cell] {
            albums_.setSourceFailed(cell->state().hasError());
            if (const auto& value = cell->state().value)
                albums_.setAlbums(*value);
        };
        albumConnection_ = connect(cell, &StateCell::changed, this, publish);
        publish();
    }
    std::shared_ptr<LibraryCells::YearSectionsCell> years;
    // Other sorts leave years null, which drops the held cell and its connection below.
    if (albums_.sort() == AlbumPageSort::byYear)
        years = library_.albumYearSections(downloadedOnly_, false);
    if (years != yearCell_) {
        disconnect(yearConnection_);
        yearCell_ = std::move(years);
        if (LibraryCells::YearSectionsCell* cell = yearCell_.get()) {
            const auto publish = [this, cell] {
                if (const auto& value = cell->state().value)
                    albums_.setYearSections(*value);
            };
            yearConnection_ = connect(cell, &StateCell::changed, this, publish);
            publish();
        }
    }
}

} // namespace tarlo
