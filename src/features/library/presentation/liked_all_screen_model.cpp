/*
 * Builds the grid of liked albums or liked artists from the library, download and preference
 * cells. A change in one of those cells or in the query runs rebuild, which filters the whole list
 * again and emits contentChanged; the count, the empty state and the cards are then read from the
 * filtered lists. The sync cell feeds the banner separately and does not touch the grid. Opening
 * an item and clearing the type filter go out through the hooks, and a refresh goes to the sync
 * controller.
 */
#include "features/library/presentation/liked_all_screen_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "utils/search_text.h"

namespace tarlo {

namespace {

const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

} // namespace

LikedAllScreenModel::LikedAllScreenModel(Deps deps, Kind kind, Hooks hooks, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , kind_(kind)
    , hooks_(std::move(hooks))
    , banner_(
          english(), [this] { refresh(); }, [this] { deps_.librarySync.controller().cancelSync(); })
{
    // The two cells have different types, so both branches are cast to the shared base. Just the
    // list of this model's kind is followed.
    StateCell* source = artists() ? static_cast<StateCell*>(&deps_.library.likedArtists())
                                  : static_cast<StateCell*>(&deps_.library.likedAlbums());
    connect(source, &StateCell::changed, this, &LikedAllScreenModel::rebuild);
    connect(&deps_.downloads.downloadedContentIds(), &StateCell::changed, this, &LikedAllScreenModel::rebuild);
    connect(&deps_.preferences.downloadedOnlyFilter(), &StateCell::changed, this, &LikedAllScreenModel::rebuild);
    StateCell& syncCell = deps_.librarySync.controllerCell();
    const auto followSync = [this] { banner_.setSyncState(deps_.librarySync.controller().state()); };
    connect(&syncCell, &StateCell::changed, this, followSync);
    // The connections report later changes only, so the banner and the lists are filled once by
    // hand here.
    followSync();
    rebuild();
}

// Loading, failed and having a value exclude one another. A list that already has a value counts
// as loaded even if a later read ends in an error, so the grid stays up instead of giving way to
// the error text.
bool LikedAllScreenModel::loading() const
{
    return artists() ? !deps_.library.likedArtists().state().hasValue() && !failed()
                     : !deps_.library.likedAlbums().state().hasValue() && !failed();
}

bool LikedAllScreenModel::failed() const
{
    const auto& artistsState = deps_.library.likedArtists().state();
    const auto& albumsState = deps_.library.likedAlbums().state();
    return artists() ? artistsState.hasError() && !artistsState.hasValue()
                     : albumsState.hasError() && !albumsState.hasValue();
}

void LikedAllScreenModel::setQuery(const QString& query)
{
    if (query == query_)
        return;
    query_ = query;
    rebuild();
}

// Filters in two steps, and baseCount_ is taken between them: it counts what passes the
// downloaded-only filter, before the query. With 10 liked albums, 4 of them downloaded and a query
// that matches none, baseCount_ is 4 and the shown count 0, so noResults() is true. With none
// downloaded, baseCount_ is 0 and the empty texts speak of downloads, whatever the query.
void LikedAllScreenModel::rebuild()
{
    const bool downloadedOnly = deps_.preferences.downloadedOnlyFilter().value();
    const auto& ids = deps_.downloads.downloadedContentIds().state().value;
    const QString normalized = normalizeSearchText(query_);
    shownAlbums_.clear();
    shownArtists_.clear();
    baseCount_ = 0;
    // Nothing passes the downloaded-only filter while the ids are unknown.
    if (artists()) {
        for (const auto& artist : deps_.library.likedArtists().state().value.value_or(QList<ArtistsTableData>{})) {
            if (downloadedOnly && !(ids && ids->artistIds.contains(artist.id)))
                continue;
            ++baseCount_;
            if (normalized.isEmpty() || anyFieldContains(normalized, {artist.name}))
                shownArtists_.append(artist);
        }
    } else {
        for (const auto& album : deps_.library.likedAlbums().state().value.value_or(QList<AlbumsTableData>{})) {
            if (downloadedOnly && !(ids && ids->albumIds.contains(album.id)))
                continue;
            ++baseCount_;
            // Albums are also found by their artist's name, while artists have just their own.
            if (normalized.isEmpty() || anyFieldContains(normalized, {album.name, album.artistName}))
                shownAlbums_.append(album);
        }
    }
    emit contentChanged();
}

QString LikedAllScreenModel::emptyTitle() const
{
    if (noResults())
        return english().noResultsFor(query_);
    return deps_.preferences.downloadedOnlyFilter().value() ? QStringLiteral("No Downloaded Content")
                                                               : QStringLiteral("Nothing Liked Yet");
}

QString LikedAllScreenModel::emptyMessage() const
{
    if (noResults())
        return QStringLiteral("Try a different search");
    return deps_.preferences.downloadedOnlyFilter().value()
               ? QStringLiteral("Download albums or tracks to see them here.")
               : QStringLiteral("Like albums or songs to see them here.");
}

QString LikedAllScreenModel::emptyIcon() const
{
    if (artists())
        return QStringLiteral("person_outline");
    return deps_.preferences.downloadedOnlyFilter().value() ? QStringLiteral("download_done")
                                                               : QStringLiteral("favorite_border");
}

// An index out of range or the wrong kind gives a default card, so a delegate that asks with an
// old index after the list has shrunk does no harm.
ArtistCard LikedAllScreenModel::artistAt(int index) const
{
    if (!artists() || index < 0 || index >= shownArtists_.size())
        return {};
    return artistCard(shownArtists_.at(index));
}

AlbumCard LikedAllScreenModel::albumAt(int index) const
{
    if (artists() || index < 0 || index >= shownAlbums_.size())
        return {};
    return albumCard(shownAlbums_.at(index), QStringLiteral("liked_all_album"));
}

void LikedAllScreenModel::open(int index)
{
    if (artists()) {
        if (index >= 0 && index < shownArtists_.size())
            hooks_.openArtist(shownArtists_.at(index).id);
        return;
    }
    if (index < 0 || index >= shownAlbums_.size())
        return;
    const AlbumsTableData& album = shownAlbums_.at(index);
    const QString id = album.id;
    // The prefetch is requested before the page is opened, so the album's load has already been
    // asked for when openAlbum runs.
    deps_.librarySync.controller().prefetchAlbum(id);
    // Uses the same "liked_all_album" prefix as the cards from albumAt; the two strings have to be
    // changed together.
    hooks_.openAlbum(id, coverArtHeroTag(QStringLiteral("liked_all_album"), album.coverArt, id));
}

// With an empty query setQuery returns early, so contentChanged is emitted here just when there
// was text to clear.
void LikedAllScreenModel::clearFilter()
{
    hooks_.clearTypeFilter();
    setQuery(QString());
}

// Starts the refresh without waiting for it; the banner's retry ends up here too. refreshLibrary
// runs the same controller call for callers that need to know when it has ended.
void LikedAllScreenModel::refresh()
{
    launchDetached(deps_.librarySync.controller().pullToRefreshLibrary(), QStringLiteral("Library refresh"));
}

QCoro::Task<void> LikedAllScreenModel::refreshLibrary()
{
    co_await deps_.librarySync.controller().pullToRefreshLibrary();
}

} // namespace tarlo
