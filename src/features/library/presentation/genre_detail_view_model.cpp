/*
 * Feeds a genre page: two list models hold the rows, and the view model fills them from the
 * library database through coroutines. Setters, sync news and filter changes alter the query state
 * first and then start a reload, which reads that state, asks for the rows from the first page on
 * and hands them to the model as a diff. Songs and albums keep separate page counts, searches,
 * sorts and generation numbers, so one tab's load doesn't cancel the other's. Playback reads its
 * own song list where the loaded pages may not be enough. After an await the object may be gone,
 * so a QPointer is checked before members are used again.
 */
#include "features/library/presentation/genre_detail_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/library/presentation/library_genres_page_model.h"
#include "features/library/presentation/library_page_models.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/data/queue_controller.h"
#include "providers/download_cells.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"
#include "providers/library_sync_cells.h"
#include "features/library/data/library_sync_controller.h"

#include <algorithm>

namespace tarlo {

int GenreSongListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant GenreSongListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const SongsTableData& row = rows_.at(index.row());
    switch (role) {
    case SongIdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case ArtistNameRole:
        return row.artistName.value_or(QString());
    case AlbumNameRole:
        return row.albumName.value_or(QString());
    case DurationRole:
        // A song without a duration gives an invalid QVariant, so views can tell unknown from
        // zero; a missing track number, in contrast, reads as 0.
        return row.duration ? QVariant(qint64(*row.duration)) : QVariant();
    case IndexRole:
        return index.row();
    case AlbumIdRole:
        return row.albumId.value_or(QString());
    case ExternalRole:
        return row.isExternal;
    case TrackRole:
        return int(row.track.value_or(0));
    default:
        return {};
    }
}

QHash<int, QByteArray> GenreSongListModel::roleNames() const
{
    return {{SongIdRole, "songId"},       {TitleRole, "title"},       {ArtistNameRole, "artistName"},
            {AlbumNameRole, "albumName"}, {DurationRole, "duration"}, {IndexRole, "songIndex"},
            {AlbumIdRole, "albumId"},     {ExternalRole, "isExternal"}, {TrackRole, "track"}};
}

void GenreSongListModel::setRows(QList<SongsTableData> rows)
{
    // Rows are matched by id, which must be unique in the list. A row whose id stays but whose
    // content differs is updated in place, and an equal one sends no signal, so rereading
    // unchanged data leaves the view alone.
    applyRows(
        rows_, std::move(rows), [](const SongsTableData& row) { return row.id; },
        [](const SongsTableData& a, const SongsTableData& b) { return a == b; });
}

namespace {

// The same tag as every other album card's, in the genre's own scope.
QString genreAlbumHeroTag(const AlbumsTableData& album)
{
    return coverArtHeroTag(QStringLiteral("genre_album"), album.coverArt, album.id);
}

} // namespace

int GenreAlbumListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant GenreAlbumListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const AlbumsTableData& row = rows_.at(index.row());
    switch (role) {
    case AlbumIdRole:
        return row.id;
    case NameRole:
        return row.name;
    case ArtistNameRole:
        return row.artistName.value_or(QString());
    case CoverArtRole:
        return row.coverArt.value_or(QString());
    case HeroTagRole:
        // Built by the same helper that openAlbumAt uses, so the card and the opened page get an
        // identical tag.
        return genreAlbumHeroTag(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> GenreAlbumListModel::roleNames() const
{
    return {{AlbumIdRole, "albumId"},
            {NameRole, "name"},
            {ArtistNameRole, "artistName"},
            {CoverArtRole, "coverArt"},
            {HeroTagRole, "heroTag"}};
}

void GenreAlbumListModel::setRows(QList<AlbumsTableData> rows)
{
    applyRows(
        rows_, std::move(rows), [](const AlbumsTableData& row) { return row.id; },
        [](const AlbumsTableData& a, const AlbumsTableData& b) { return a == b; });
}

// Picks the wording by precedence: a search text wins over the downloaded-only filter, and the
// fallback title serves when neither is set.
GenreEmptyResults genreEmptyResults(const QString& fallbackTitle, const QString& query, bool downloadedOnly,
                                    const AppLocalizations& texts)
{
    GenreEmptyResults empty;
    if (!query.isEmpty()) {
        empty = {texts.noResultsFor(query), QStringLiteral("Try a different search"), QStringLiteral("search_off"),
                 false};
    } else if (downloadedOnly) {
        empty = {QStringLiteral("No Downloaded Content"), QStringLiteral("Download albums or tracks to see them here."),
                 QStringLiteral("download_done"), false};
    } else {
        empty = {fallbackTitle, {}, QStringLiteral("tag"), false};
    }
    // Set after the branches because it depends on the filter alone and replaces the false each
    // branch put there. A search for "abc" with the filter on gets the search wording and still
    // offers "Show All".
    empty.offersShowAll = downloadedOnly;
    return empty;
}

QString genreCountsLine(const GenreSummary& summary, const AppLocalizations& texts)
{
    return texts.songCount(summary.songCount) + QStringLiteral(" • ") + texts.albumCount(summary.albumCount);
}

// The objects behind deps are held by reference and must outlive this one. The starting epoch is
// stored before followSync is connected, so a signal that brings no newer sync starts no extra
// load.
GenreDetailViewModel::GenreDetailViewModel(Deps deps, QString genreKey, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , texts_(lookupAppLocalizations(QStringLiteral("en")))
    , key_(std::move(genreKey))
    , inputs_(std::move(inputs))
    , songs_(this)
    , albums_(this)
{
    // The filter is the library's one: a change anywhere starts at page one.
    connect(&deps_.preferences.downloadedOnlyFilter(), &StateCell::changed, this, [this] {
        // Both counts go back before the reads start, since each reload works out its row limit
        // from them.
        pageCount_ = 1;
        albumPageCount_ = 1;
        readBothTabs();
    });
    // A finished or removed download changes what a downloaded-only list holds.
    connect(&deps_.downloads.downloadedContentIds(), &StateCell::changed, this, [this] {
        // With the filter off, downloads don't decide which rows belong to the lists, so nothing
        // is read. The page counts stay, so a long scrolled list isn't cut back.
        if (downloadedOnly()) {
            readBothTabs();
        }
    });
    // A sync gives the genre's lists a new epoch: both tabs read again.
    const LibrarySyncState& sync = deps_.librarySync.controller().state();
    syncEpoch_ = {sync.lastCatalogUpdatedAt, sync.completedAt};
    connect(&deps_.librarySync.controllerCell(), &StateCell::changed, this, &GenreDetailViewModel::followSync);
    launchDetached(reload(), QStringLiteral("Genre page"));
    launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
}

GenreDetailViewModel::~GenreDetailViewModel() = default;

void GenreDetailViewModel::readBothTabs()
{
    launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
    launchDetached(reload(), QStringLiteral("Genre songs"));
}

void GenreDetailViewModel::followSync()
{
    const LibrarySyncState& sync = deps_.librarySync.controller().state();
    const auto epoch = std::make_pair(sync.lastCatalogUpdatedAt, sync.completedAt);
    // The cell can signal without either timestamp having moved; only a new pair of times is worth
    // a reread.
    if (epoch == syncEpoch_) {
        return;
    }
    syncEpoch_ = epoch;
    // Must be set before reload starts, because reload reads the summary again only when it is
    // stale or was not loaded yet.
    summaryStale_ = true;
    launchDetached(reload(), QStringLiteral("Genre page"));
    launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
}

GenreViewState GenreDetailViewModel::viewState() const
{
    if (!summaryLoaded_) {
        // Failure counts here only until a first summary is in. After that a failed load leaves
        // the page up, and the tab states report it.
        return failed_ ? GenreViewState::error : GenreViewState::shimmer;
    }
    if (summary_) {
        return GenreViewState::data;
    }
    return pendingSync_ ? GenreViewState::pending : GenreViewState::missing;
}

QString GenreDetailViewModel::countsLine() const
{
    return summary_ ? genreCountsLine(*summary_, texts_) : QString();
}

bool GenreDetailViewModel::downloadedOnly() const
{
    return deps_.preferences.downloadedOnlyFilter().value();
}

void GenreDetailViewModel::setDownloadedOnly(bool on)
{
    if (downloadedOnly() != on) {
        // Writes the shared cell and nothing else: the handler connected in the constructor resets
        // the pages and reloads, just as it does when the filter is changed elsewhere.
        deps_.preferences.downloadedOnlyFilter().setValue(on);
    }
}

GenreEmptyResults GenreDetailViewModel::empty() const
{
    // Until a load has succeeded, an empty list means "not known yet", so no empty text is given.
    if (!songsKnown_ || !songs_.rows().isEmpty()) {
        return {};
    }
    return genreEmptyResults(QStringLiteral("No Songs Found"), query_, downloadedOnly(), texts_);
}

void GenreDetailViewModel::setSongQuery(const QString& query)
{
    const QString trimmed = query.trimmed();
    // Compared after trimming, so "rock " following "rock" starts no load.
    if (trimmed != query_) {
        query_ = trimmed;
        pageCount_ = 1;
        launchDetached(reload(), QStringLiteral("Genre songs"));
    }
}

void GenreDetailViewModel::setSongSort(int sort)
{
    // Values outside the menu go to its nearest end: -1 becomes 0 and 7 becomes 2.
    const GenreSongSort next = GenreSongSort(std::clamp(sort, 0, 2));
    if (next != sort_) {
        sort_ = next;
        pageCount_ = 1;
        launchDetached(reload(), QStringLiteral("Genre songs"));
    }
}

bool GenreDetailViewModel::loadMoreSongs()
{
    // A last page that isn't full means the genre has no more. With one page loaded, 100 rows
    // raise the limit to 200 while 99 return false. A second call before that load is in compares
    // 100 with 200 and also returns false, so pages aren't skipped.
    if (songs_.rows().size() < qsizetype(pageCount_) * kSongPageSize) {
        return false;
    }
    ++pageCount_;
    launchDetached(reload(), QStringLiteral("Genre songs"));
    return true;
}

QCoro::Task<void> GenreDetailViewModel::reload()
{
    const QPointer<GenreDetailViewModel> self(this);
    // Each call takes a new number and so overtakes the loads still running.
    const quint64 generation = ++loadGeneration_;
    LibraryDao& dao = deps_.database.libraryDao();
    try {
        if (!summaryLoaded_ || summaryStale_) {
            summaryStale_ = false;
            const std::optional<GenreSummary> summary = co_await dao.getGenreSummary(key_);
            if (!self) {
                co_return;
            }
            bool pending = false;
            if (!summary) {
                // Asked only when the genre wasn't found, to tell a genre that is gone from one
                // whose data a full sync has yet to bring.
                pending = co_await genresAwaitFullSync(deps_.database);
                if (!self) {
                    co_return;
                }
            }
            // Stored together after both awaits, so the view doesn't show "missing" for a moment
            // before "pending". An overtaken load still stores its summary, which depends on the
            // genre key and not on search, sort or page.
            summary_ = summary;
            pendingSync_ = pending;
            summaryLoaded_ = true;
            emit changed();
        }
        // Reads from the first row up to the limit, not just the new page: three pages ask for 300
        // rows, and the model turns the difference into insertions.
        const QList<SongsTableData> rows =
            co_await dao.getGenreSongs(key_, downloadedOnly(), pageCount_ * kSongPageSize, query_, sort_);
        // If "ro" loads as number 4 and "rock" as number 5, the rows for "ro" are dropped whenever
        // they arrive, so a slow old answer can't replace a newer one.
        if (!self || generation != loadGeneration_) {
            co_return;
        }
        // The list shown stays until the next one is in.
        songs_.setRows(rows);
        songsKnown_ = true;
        songsFailed_ = false;
        emit changed();
        emit songsLoaded();
    } catch (...) {
        if (self && generation == loadGeneration_) {
            // A failure before any summary belongs to the whole page; with a summary in hand it
            // belongs to the songs tab, and the header stays. Exactly one of the two flags ends up
            // set.
            failed_ = !summaryLoaded_;
            songsFailed_ = summaryLoaded_;
            emit changed();
        }
    }
}

GenreListState GenreDetailViewModel::songsState() const
{
    // Once a list has loaded, a later failure doesn't hide it: the error shows only while no list
    // is known.
    if (!songsKnown_) {
        return songsFailed_ ? GenreListState::error : GenreListState::shimmer;
    }
    return songs_.rows().isEmpty() ? GenreListState::empty : GenreListState::list;
}

void GenreDetailViewModel::retrySongs()
{
    songsFailed_ = false;
    // Announced before the load, so a tab without a list goes from error to shimmer at once and
    // not only when the answer comes.
    emit changed();
    launchDetached(reload(), QStringLiteral("Genre songs"));
}

namespace {

// The albums tab's sort menu, in its order.
constexpr AlbumSortOrder kAlbumSortMenu[] = {AlbumSortOrder::name, AlbumSortOrder::artist, AlbumSortOrder::newest,
                                             AlbumSortOrder::recentlyAdded};

} // namespace

int GenreDetailViewModel::albumSortIndex() const
{
    // The bound must match the length of kAlbumSortMenu, as must the clamp in setAlbumSort. An
    // order that isn't in the menu reports position 0.
    for (int i = 0; i < 4; ++i) {
        if (kAlbumSortMenu[i] == albumSort_) {
            return i;
        }
    }
    return 0;
}

GenreListState GenreDetailViewModel::albumsState() const
{
    if (!albumsKnown_) {
        return albumsFailed_ ? GenreListState::error : GenreListState::shimmer;
    }
    return albums_.rows().isEmpty() ? GenreListState::empty : GenreListState::list;
}

GenreEmptyResults GenreDetailViewModel::albumsEmpty() const
{
    if (!albumsKnown_ || !albums_.rows().isEmpty()) {
        return {};
    }
    return genreEmptyResults(QStringLiteral("No Albums Found"), albumQuery_, downloadedOnly(), texts_);
}

void GenreDetailViewModel::setAlbumQuery(const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed != albumQuery_) {
        albumQuery_ = trimmed;
        albumPageCount_ = 1;
        launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
    }
}

void GenreDetailViewModel::setAlbumSort(int menuIndex)
{
    // Clamped before indexing, so a position outside the menu can't read past the array: 9 picks
    // the last entry, recentlyAdded.
    const AlbumSortOrder next = kAlbumSortMenu[std::clamp(menuIndex, 0, 3)];
    if (next != albumSort_) {
        albumSort_ = next;
        albumPageCount_ = 1;
        launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
    }
}

bool GenreDetailViewModel::loadMoreAlbums()
{
    const int pageSize = deps_.preferences.albumPageSize();
    // The same full-page test as for songs, but the page size comes from the preferences. With a
    // size of 50 and two pages, 100 rows ask for 150, and 99 end the list.
    if (albums_.rows().size() < qsizetype(albumPageCount_) * pageSize) {
        return false;
    }
    ++albumPageCount_;
    launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
    return true;
}

void GenreDetailViewModel::retryAlbums()
{
    albumsFailed_ = false;
    emit changed();
    launchDetached(reloadAlbums(), QStringLiteral("Genre albums"));
}

QCoro::Task<void> GenreDetailViewModel::reloadAlbums()
{
    const QPointer<GenreDetailViewModel> self(this);
    // Counted apart from loadGeneration_, so searching songs doesn't discard an album load in
    // progress.
    const quint64 generation = ++albumGeneration_;
    const int limit = albumPageCount_ * deps_.preferences.albumPageSize();
    try {
        LibraryDao& dao = deps_.database.libraryDao();
        const QList<AlbumsTableData> rows =
            co_await dao.getGenreAlbums(key_, downloadedOnly(), limit, albumQuery_, albumSort_);
        if (!self || generation != albumGeneration_) {
            co_return;
        }
        albums_.setRows(rows);
        albumsKnown_ = true;
        albumsFailed_ = false;
        emit changed();
        emit albumsLoaded();
    } catch (...) {
        // A shown list stays; only a tab without one shows the failure.
        if (self && generation == albumGeneration_) {
            albumsFailed_ = true;
            emit changed();
        }
    }
}

void GenreDetailViewModel::openAlbumAt(int index)
{
    // The index comes from the view and may be out of range for the current rows; such a tap does
    // nothing.
    if (index < 0 || index >= albums_.rows().size()) {
        return;
    }
    const AlbumsTableData& album = albums_.rows().at(index);
    // The prefetch is requested before the page opens, giving the album's data a head start.
    deps_.librarySync.controller().prefetchAlbum(album.id);
    inputs_.openAlbum(album.id, genreAlbumHeroTag(album));
}

AlbumCard GenreDetailViewModel::albumAt(int index) const
{
    if (index < 0 || index >= albums_.rows().size()) {
        return {};
    }
    const AlbumsTableData& album = albums_.rows().at(index);
    // The scope must stay the one in genreAlbumHeroTag, so that a tile's tag agrees with the tag
    // passed to openAlbum.
    return albumCard(album, QStringLiteral("genre_album"));
}

void GenreDetailViewModel::showNotice(const QString& message, bool error)
{
    inputs_.notice(message, error);
}

void GenreDetailViewModel::playSongAt(int index)
{
    launchDetached(playSongAtTask(index), QStringLiteral("Genre song playback"));
}

QCoro::Task<void> GenreDetailViewModel::playSongAtTask(int index)
{
    // A copy, because a reload may change the model's rows during the await below, while index
    // refers to the list as it was when tapped.
    const QList<SongsTableData> shown = songs_.rows();
    if (index < 0 || index >= shown.size()) {
        co_return;
    }
    const QPointer<GenreDetailViewModel> self(this);
    QList<SongsTableData> list = shown;
    int position = index;
    const bool whole = deps_.preferences.albumQueueEnabled().value();
    // Fewer rows than the limit means the whole genre is already here and no read is needed: 140
    // rows at two pages skip it, 200 rows don't.
    if (whole && shown.size() >= qsizetype(pageCount_) * kSongPageSize) {
        // Only the first pages are loaded: the queue takes the whole genre.
        try {
            LibraryDao& dao = deps_.database.libraryDao();
            const QList<SongsTableData> all =
                co_await dao.getGenreSongs(key_, downloadedOnly(), std::nullopt, query_, sort_);
            if (!self) {
                co_return;
            }
            // The song is found again by id, since its position may differ in the fresh read. If
            // it is no longer there, list and position keep their starting values and the shown
            // rows play.
            const QString tapped = shown.at(index).id;
            for (int i = 0; i < all.size(); ++i) {
                if (all.at(i).id == tapped) {
                    list = all;
                    position = i;
                    break;
                }
            }
        } catch (...) {
            // The shown list still plays.
        }
    }
    // Checked here for every way out of the block above, including a failed read during which the
    // object went away.
    if (self) {
        playLocalSongInCollection(deps_.playback, list, position);
    }
}

void GenreDetailViewModel::playGenre(bool shuffle)
{
    launchDetached(playGenreTask(shuffle), QStringLiteral("Genre playback"));
}

QCoro::Task<void> GenreDetailViewModel::playGenreTask(bool shuffle)
{
    const QPointer<GenreDetailViewModel> self(this);
    // Taken once before the await, so the notice below fits the list that was read even if the
    // filter is switched meanwhile.
    const bool downloaded = downloadedOnly();
    try {
        LibraryDao& dao = deps_.database.libraryDao();
        // The songs tab's search and sort are not passed, so a search typed there doesn't narrow
        // what plays.
        QList<SongsTableData> songs = co_await dao.getGenreSongs(key_, downloaded);
        if (!self) {
            co_return;
        }
        // With the filter on, an empty answer may only mean nothing is downloaded; with it off,
        // the genre has no songs left.
        if (songs.isEmpty()) {
            showNotice(downloaded ? QStringLiteral("No Downloaded Content") : QLatin1String(kNoLongerInLibrary), false);
            co_return;
        }
        QueuePlayOptions options;
        if (shuffle) {
            // The ids are collected before the shuffle, as the order can't be recovered
            // afterwards: songs a, b, c may play as c, a, b while originalOrder stays a, b, c.
            QStringList order;
            for (const SongsTableData& song : songs) {
                order.append(song.id);
            }
            options.originalOrder = order;
            std::mt19937 random{std::random_device{}()};
            std::shuffle(songs.begin(), songs.end(), random);
        }
        co_await deps_.queue.controller().playSongs(songs, options);
    } catch (...) {
        // Reached by a failed read as well as a failed start of playback; if the page has gone,
        // there is no one to notify.
        if (self) {
            showNotice(QLatin1String(kPlaybackFailed), true);
        }
    }
}

} // namespace tarlo
