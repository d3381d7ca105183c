/*
 * Gathers the liked albums, artists and songs from shared state cells and turns taps on the page
 * into queue calls. rebuild() is the one place where content is made: it reads all the sources
 * afresh, has them filtered, stores the result in content_ and hands the songs to the row model. A
 * change of a connected cell, the query or the downloaded-only filter runs it. The card and play
 * methods use content_, so an index from the page refers to the last rebuild. Playback runs
 * detached and may outlast the page.
 */
#include "features/library/presentation/library_liked_page_model.h"

#include "common/detached_task.h"
#include "features/library/presentation/library_page_models.h"
#include "features/player/data/queue_controller.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"

#include <QSet>

#include <algorithm>
#include <random>

namespace tarlo {

namespace {

const QString kPlaybackFailed = QStringLiteral("Playback action failed. Please try again.");

// Songs and callback are taken by value, since the coroutine can outlive the call that started it.
// The queue is only referenced and must stay alive until playSongs ends.
QCoro::Task<void> playLikedSongs(QueueController& queue, QList<SongsTableData> songs, bool shuffle,
                                 std::weak_ptr<bool> alive, std::function<void(const QString&)> notify)
{
    QueuePlayOptions options;
    if (shuffle) {
        // The ids are noted before the shuffle, because afterwards the list no longer tells the
        // order it had.
        QStringList order;
        for (const auto& song : songs)
            order.append(song.id);
        options.originalOrder = order;
        std::shuffle(songs.begin(), songs.end(), std::mt19937(std::random_device{}()));
    }
    bool failed = false;
    try {
        co_await queue.playSongs(std::move(songs), options);
    } catch (...) {
        failed = true;
    }
    // The page may have closed during the wait. Its destructor sets the flag to false, and the
    // weak pointer yields null once the flag is gone; either way the failure stays silent.
    const auto flag = alive.lock();
    if (failed && flag && *flag && notify)
        notify(kPlaybackFailed);
}

} // namespace

QVariant LikedSongRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const SongsTableData& song = rows_.at(rowIndex(index.row()));
    switch (role) {
    case SongIdRole: return song.id;
    case Qt::DisplayRole:
    case TitleRole: return song.title;
    case ArtistNameRole: return song.artistName.value_or(QString());
    case AlbumNameRole: return song.albumName.value_or(QString());
    // An unknown duration stays an invalid QVariant, so the page can tell it from 0. Missing texts
    // become empty strings instead.
    case DurationRole: return song.duration ? QVariant(*song.duration) : QVariant();
    case CoverArtRole: return song.coverArt.value_or(QString());
    case AlbumIdRole: return song.albumId.value_or(QString());
    case IsExternalRole: return song.isExternal;
    default: return {};
    }
}

QHash<int, QByteArray> LikedSongRowsModel::roleNames() const
{
    return {{SongIdRole, "songId"},         {TitleRole, "title"},       {ArtistNameRole, "artistName"},
            {AlbumNameRole, "albumName"},   {DurationRole, "duration"}, {CoverArtRole, "coverArt"},
            {AlbumIdRole, "albumId"},       {IsExternalRole, "isExternal"}};
}

void LikedSongRowsModel::setSongs(QList<SongsTableData> songs)
{
    // The id says which song a row is, the full comparison whether its data has changed.
    applySweptRows(rows_, std::move(songs), [](const SongsTableData& s) { return s.id; },
              [](const SongsTableData& a, const SongsTableData& b) { return a == b; });
}

// A song's first occurrence wins. Liked songs A, B and album songs B, C give A, B, C, so liked
// songs keep their places at the front and no song is played twice.
QList<SongsTableData> likedPlaybackOrder(const QList<SongsTableData>& likedSongs,
                                         const QList<SongsTableData>& likedAlbumSongs)
{
    QList<SongsTableData> order;
    QSet<QString> seen;
    for (const auto* list : {&likedSongs, &likedAlbumSongs}) {
        for (const auto& song : *list) {
            if (!seen.contains(song.id)) {
                seen.insert(song.id);
                order.append(song);
            }
        }
    }
    return order;
}

LibraryLikedPageModel::LibraryLikedPageModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), hooks_(std::move(hooks)), songs_(this)
{
    LibraryCells& library = deps_.library;
    // These are all the cells rebuild() reads; a further source needs an entry here, or the page
    // goes stale when it changes. The queue settings are left out because playSong() reads them at
    // the tap.
    for (StateCell* cell : std::initializer_list<StateCell*>{&library.likedAlbumsRecent(), &library.likedArtists(),
                                                             &library.likedSongs(), &library.likedAlbumSongs(),
                                                             &deps_.downloads.downloadedContentIds(),
                                                             &deps_.downloads.downloadedSongIds()})
        connect(cell, &StateCell::changed, this, &LibraryLikedPageModel::rebuild);
    // The connections report later changes only, so the values already present are taken in here.
    rebuild();
}

LibraryLikedPageModel::~LibraryLikedPageModel()
{
    *alive_ = false;
}

void LibraryLikedPageModel::setQuery(const QString& query)
{
    if (query == query_)
        return;
    query_ = query;
    rebuild();
}

void LibraryLikedPageModel::setDownloadedOnly(bool on)
{
    if (on == downloadedOnly_)
        return;
    downloadedOnly_ = on;
    rebuild();
}

bool LibraryLikedPageModel::loading() const
{
    LibraryCells& library = deps_.library;
    const bool anyLoading = !library.likedAlbumsRecent().state().hasValue() || !library.likedArtists().state().hasValue()
                            || !library.likedSongs().state().hasValue() || !library.likedAlbumSongs().state().hasValue();
    // One source still without a value is enough, but only while there is nothing to show: if the
    // liked songs have arrived and the artists have not, the page shows the songs. An error in any
    // source takes precedence over loading.
    return anyLoading && !failed() && content_.nothingBeforeQuery;
}

bool LibraryLikedPageModel::failed() const
{
    LibraryCells& library = deps_.library;
    const bool anyError = library.likedAlbumsRecent().state().hasError() || library.likedArtists().state().hasError()
                          || library.likedSongs().state().hasError() || library.likedAlbumSongs().state().hasError();
    return anyError && content_.nothingBeforeQuery;
}

void LibraryLikedPageModel::rebuild()
{
    LibraryCells& library = deps_.library;
    LikedPageInputs in;
    // A source without a value counts as an empty list here; loading() and failed() look at the
    // cells themselves to tell the difference.
    in.albums = library.likedAlbumsRecent().state().value.value_or(QList<AlbumsTableData>{});
    in.artists = library.likedArtists().state().value.value_or(QList<ArtistsTableData>{});
    in.songs = library.likedSongs().state().value.value_or(QList<SongsTableData>{});
    in.playbackSongs =
        likedPlaybackOrder(in.songs, library.likedAlbumSongs().state().value.value_or(QList<SongsTableData>{}));
    in.downloadedOnly = downloadedOnly_;
    // Left unset while unknown, which hides albums and artists under the downloaded-only filter
    // but does not narrow the songs.
    if (const auto& ids = deps_.downloads.downloadedContentIds().state().value) {
        in.downloadedAlbumIds = ids->albumIds;
        in.downloadedArtistIds = ids->artistIds;
    }
    in.downloadedSongIds = deps_.downloads.downloadedSongIds().state().value;
    in.query = query_;
    // Keeps showField false, so the page has no search field of its own and the query comes in
    // through setQuery().
    in.desktop = true;
    content_ = buildLikedPageContent(in);
    songs_.setSongs(content_.shownSongs);
    // Sent last, so that whoever reacts finds content_ and the song rows already replaced.
    emit contentChanged();
}

ArtistCard LibraryLikedPageModel::artistAt(int index) const
{
    // An index outside the current list, such as one from before a rebuild that shortened it,
    // gives an empty card.
    if (index < 0 || index >= content_.shownArtists.size())
        return {};
    return artistCard(content_.shownArtists.at(index));
}

AlbumCard LibraryLikedPageModel::albumAt(int index) const
{
    if (index < 0 || index >= content_.shownAlbums.size())
        return {};
    return albumCard(content_.shownAlbums.at(index), QStringLiteral("liked_album"));
}

LikedShelfMeasures LibraryLikedPageModel::measures(double width) const
{
    LikedShelfMeasures m = likedShelfMeasures(width);
    // The counts need the tile sizes, so they follow the measures. A width of 700 has 652 inside
    // the padding and gaps of 12: 664 / 100 gives 7 artists, 664 / 160 gives 5 albums.
    m.artistCount = shelfItemCount(m.contentWidth, m.artistTileWidth, m.spacing);
    m.albumCount = shelfItemCount(m.contentWidth, m.albumTileWidth, m.spacing);
    return m;
}

void LibraryLikedPageModel::playSong(int row)
{
    if (row < 0 || row >= content_.shownSongs.size())
        return;
    PreferenceCells& preferences = deps_.preferences;
    // The row counts in the shown songs, but the start index must count in the play order, where
    // songs of liked albums can follow; the lookup by id converts one into the other.
    const LikedSongPlayback playback =
        likedSongPlayback(content_.shownSongs.at(row), content_.playbackSongs, preferences.albumQueueEnabled().value(),
                          preferences.likedQueueEnabled().value());
    QueuePlayOptions options;
    options.startIndex = playback.startIndex;
    // A tap reports no failure of its own.
    launchDetached(deps_.queue.controller().playSongs(playback.songs, options), QStringLiteral("Liked song play"));
}

void LibraryLikedPageModel::playAll(bool shuffle)
{
    // Tests the play order and not the shown songs, so liked albums can be played even when no
    // single song is liked. With nothing to play the queue is left as it is.
    if (content_.playbackSongs.isEmpty())
        return;
    // The coroutine gets the alive flag and its own copy of the callback instead of this, so it
    // never touches the page model.
    launchDetached(playLikedSongs(deps_.queue.controller(), content_.playbackSongs, shuffle, alive_,
                                  hooks_.notifyError),
                   QStringLiteral("Liked songs play"));
}

void LibraryLikedPageModel::openLikedAlbums()
{
    hooks_.go(QStringLiteral("/library/liked-albums"));
}

void LibraryLikedPageModel::openLikedArtists()
{
    hooks_.go(QStringLiteral("/library/liked-artists"));
}

} // namespace tarlo
