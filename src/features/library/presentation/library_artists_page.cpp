/*
 * Filters the artist lists for the library page and turns the result into lettered rows. Full and
 * liked lists arrive separately through their setters and are kept side by side, so switching
 * between them needs no new read. Setters that affect the visible rows end in refilter(), which
 * picks the list, applies the download and query filters, rebuilds the grouped rows, then corrects
 * the scroll position and active letter before emitting contentChanged. Two free coroutines write
 * likes and the view mode to the database and leave the page object untouched.
 */
#include "features/library/presentation/library_artists_page.h"

#include "common/app_localizations.h"
#include "common/stored_name.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/tarlo_database.h"
#include "utils/search_text.h"

#include <algorithm>

namespace tarlo {

namespace {

const QString kLikeFailed = QStringLiteral("Could not update like status.");

} // namespace

QCoro::Task<void> toggleArtistLike(TarloDatabase& database, QString artistId, bool liked,
                                   std::function<void(const QString& message)> notify)
{
    bool failed = false;
    try {
        StarSyncDao& stars = database.starSyncDao();
        co_await stars.setStarred(artistId, AnnotatedItemType::artist, liked);
    } catch (...) {
        // The notice is the whole report: the like can simply be pressed again.
        failed = true;
    }
    // Notifying outside the try block keeps an exception thrown by notify from being swallowed as
    // a failed like.
    if (failed) {
        notify(kLikeFailed);
    }
}

QCoro::Task<void> toggleArtistViewMode(TarloDatabase& database, ArtistViewMode current)
{
    AppSettingsDao& settings = database.appSettingsDao();
    const QString next = storedWordOf(LibraryArtistsPage::toggledViewMode(current));
    co_await settings.setArtistViewMode(next);
}

LibraryArtistsPage::LibraryArtistsPage(const AppLocalizations& texts, QObject* parent)
    : QObject(parent), texts_(texts), rows_(this)
{
}

QList<LibraryArtistsPage::Keyed> LibraryArtistsPage::keyed(QList<ArtistsTableData> artists)
{
    QList<Keyed> result;
    result.reserve(artists.size());
    for (auto& artist : artists) {
        // The key must be built before the artist is moved from in the next statement. Keys are
        // made once per delivered list, so refiltering on a query change doesn't derive them
        // again.
        SearchKey key = artistSearchKey(artist);
        result.append(Keyed{std::move(artist), std::move(key)});
    }
    return result;
}

void LibraryArtistsPage::setArtists(QList<ArtistsTableData> artists)
{
    all_ = keyed(std::move(artists));
    allReceived_ = true;
    // A list that isn't on display is just stored; setLikedOnly() refilters when the user switches
    // to it.
    if (!likedOnly_)
        refilter();
}

void LibraryArtistsPage::setLikedArtists(QList<ArtistsTableData> artists)
{
    liked_ = keyed(std::move(artists));
    likedReceived_ = true;
    if (likedOnly_)
        refilter();
}

void LibraryArtistsPage::setSourcesFailed(bool all, bool liked)
{
    // Failure flags feed loading() and failed() but not the rows, so a change needs the signal and
    // no refilter.
    if (all == allFailed_ && liked == likedFailed_)
        return;
    allFailed_ = all;
    likedFailed_ = liked;
    emit contentChanged();
}

void LibraryArtistsPage::setQuery(const QString& effectiveQuery)
{
    if (effectiveQuery == query_)
        return;
    query_ = effectiveQuery;
    // The raw text is kept for the no-results message, while matching and the emptiness checks use
    // the normalized form.
    normalizedQuery_ = normalizeSearchText(effectiveQuery);
    refilter();
}

void LibraryArtistsPage::setDownloadedOnly(bool on)
{
    if (on == downloadedOnly_)
        return;
    downloadedOnly_ = on;
    refilter();
}

void LibraryArtistsPage::setDownloadedArtistIds(std::optional<QSet<QString>> ids)
{
    downloadedIds_ = std::move(ids);
    if (downloadedOnly_)
        refilter();
}

void LibraryArtistsPage::setLikedOnly(bool on)
{
    if (on == likedOnly_)
        return;
    likedOnly_ = on;
    // Listeners to this signal still see the previous rows; contentChanged follows once refilter()
    // has replaced them.
    emit likedOnlyChanged();
    refilter();
}

void LibraryArtistsPage::refilter()
{
    const QList<Keyed>& source = likedOnly_ ? liked_ : all_;
    QList<ArtistsTableData> filtered;
    filtered.reserve(source.size());
    for (const auto& row : source) {
        // With the filter on and no id set delivered yet, every artist is skipped, the same as for
        // an empty set.
        if (downloadedOnly_ && !(downloadedIds_ && downloadedIds_->contains(row.artist.id)))
            continue;
        if (row.key.matches(normalizedQuery_))
            filtered.append(row.artist);
    }
    items_ = buildArtistListItems(filtered);
    rows_.setItems(items_.items);
    // Keeps the remembered top row valid after the list shrinks: position 40 in a list now 12 rows
    // long becomes 11, and an empty list gives 0.
    firstIndex_ = std::clamp(firstIndex_, 0, std::max(0, int(items_.items.size()) - 1));
    setActive(reconcileActiveLetter(activeLetter_, items_));
    emit contentChanged();
}

void LibraryArtistsPage::setActive(std::optional<QString> letter)
{
    if (letter == activeLetter_)
        return;
    activeLetter_ = std::move(letter);
    emit activeLetterChanged();
}

LibraryEmptyState LibraryArtistsPage::emptyState() const
{
    // The order sets which reason wins when several filters are on: query first, then liked, then
    // downloaded.
    if (!normalizedQuery_.isEmpty())
        return {texts_.noResultsFor(query_), {}, QStringLiteral("search_off")};
    if (likedOnly_)
        return {QStringLiteral("No Liked Matches"), QStringLiteral("Try turning off the liked filter or like more content."),
                QStringLiteral("favorite_border")};
    if (downloadedOnly_)
        return {QStringLiteral("No Downloaded Content"), QStringLiteral("Download albums or tracks to see them here."),
                QStringLiteral("download_done")};
    return {QStringLiteral("No Artists Found"), QStringLiteral("Run a sync to populate your library."),
            QStringLiteral("person_outline")};
}

int LibraryArtistsPage::scrollToLetter(const QString& letter)
{
    if (activeLetter_ == letter)
        return -1;
    setActive(letter);
    return items_.headerIndexOf(letter);
}

void LibraryArtistsPage::onTopRowChanged(int row, bool railDragging)
{
    if (items_.items.isEmpty())
        return;
    firstIndex_ = std::clamp(row, 0, int(items_.items.size()) - 1);
    // While the rail is dragged, the letter set by scrollToLetter() stays active, even if the top
    // row belongs to another group.
    if (!railDragging)
        setActive(items_.items.at(firstIndex_).letter);
}

ArtistViewMode LibraryArtistsPage::toggledViewMode(ArtistViewMode current)
{
    return current == ArtistViewMode::grid ? ArtistViewMode::list : ArtistViewMode::grid;
}

} // namespace tarlo
