/*
 * Follows the current song to keep Track Info and its status line up to date, and can hold the
 * needed cells ahead of time. In the view model each change signal leads to a full rebuild(): it
 * points the song, details and download cells at the current song, then the album cell at that
 * song's album, and builds the info from what they hold. The prefetch keeps song, details and
 * album cells without building anything from them. Both treat radio as having no song.
 */
#include "features/player/presentation/media_info_view_model.h"

#include "features/player/presentation/song_server_details.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"

namespace tarlo {

namespace {

// A radio station wins over a song id that is set beside it. An empty id counts as none too, so no
// cell is requested for it.
std::optional<QString> currentSongId(PlaybackStateCells& playback)
{
    const PlaybackSnapshot& s = playback.playerState().value();
    if (s.radioStation || !s.currentSongId || s.currentSongId->isEmpty()) {
        return std::nullopt;
    }
    return s.currentSongId;
}

} // namespace

MediaInfoViewModel::MediaInfoViewModel(Deps deps, SongServerDetailsCells& details, bool asSheet, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , details_(details)
    , asSheet_(asSheet)
{
    connect(&deps_.playback.playerState(), &StateCell::changed, this, &MediaInfoViewModel::rebuild);
    connect(&deps_.playback.currentMediaItem(), &StateCell::changed, this, &MediaInfoViewModel::rebuild);
    connect(&deps_.serverUserIsAdmin, &StateCell::changed, this, &MediaInfoViewModel::rebuild);
    // The first build is explicit because the connections above report later changes, not the
    // state the cells already have.
    rebuild();
}

MediaInfoViewModel::~MediaInfoViewModel() = default;

// Uses the cells passed in and no state of a view model. With radio or no current song there is
// nothing to retry.
void MediaInfoViewModel::prepareToShow(PlaybackStateCells& playback, SongServerDetailsCells& details)
{
    if (const std::optional<QString> id = currentSongId(playback)) {
        details.retryFailed(*id);
    }
}

QString MediaInfoViewModel::title() const
{
    return song_ ? song_->title : QStringLiteral("Track Info");
}

QString MediaInfoViewModel::coverArtId() const
{
    return song_ ? song_->coverArt.value_or(QString()) : QString();
}

QList<MediaInfoRow> MediaInfoViewModel::fileRows() const
{
    return info_ ? info_->fileRows : QList<MediaInfoRow>();
}

QList<MediaInfoRow> MediaInfoViewModel::serverRows() const
{
    return info_ ? info_->serverRows : QList<MediaInfoRow>();
}

QList<MediaInfoRow> MediaInfoViewModel::libraryRows() const
{
    return info_ ? info_->libraryRows : QList<MediaInfoRow>();
}

QList<MediaInfoRow> MediaInfoViewModel::trackRows() const
{
    return info_ ? info_->trackRows : QList<MediaInfoRow>();
}

// Swaps the cells tied to one song. The early return matters because rebuild() comes through here
// on each signal; without it each pass would reconnect all three cells. Old connections are cut
// explicitly, since a cell kept alive elsewhere would go on triggering rebuilds for a song no
// longer shown.
void MediaInfoViewModel::follow(const std::optional<QString>& songId)
{
    if (songId == songId_) {
        return;
    }
    songId_ = songId;
    for (const QMetaObject::Connection& c : songConnections_) {
        QObject::disconnect(c);
    }
    songConnections_.clear();
    songCell_.reset();
    detailsCell_.reset();
    downloadCell_.reset();
    if (!songId) {
        return;
    }
    auto song = deps_.library.songById(*songId);
    auto details = details_.get(*songId);
    auto download = deps_.downloads.songDownloadState(*songId);
    songConnections_ << connect(song.get(), &StateCell::changed, this, &MediaInfoViewModel::rebuild)
                     << connect(details.get(), &StateCell::changed, this, &MediaInfoViewModel::rebuild)
                     << connect(download.get(), &StateCell::changed, this, &MediaInfoViewModel::rebuild);
    songCell_ = song;
    detailsCell_ = details;
    downloadCell_ = download;
}

// The album id is known only once the song row is there, so this swap is separate from follow().
// An empty id is remembered but gets no cell.
void MediaInfoViewModel::followAlbum(const std::optional<QString>& albumId)
{
    if (albumId == albumId_) {
        return;
    }
    albumId_ = albumId;
    QObject::disconnect(albumConnection_);
    albumCell_.reset();
    if (!albumId || albumId->isEmpty()) {
        return;
    }
    auto album = deps_.library.album(*albumId);
    albumConnection_ = connect(album.get(), &StateCell::changed, this, &MediaInfoViewModel::rebuild);
    albumCell_ = album;
}

void MediaInfoViewModel::rebuild()
{
    follow(currentSongId(deps_.playback));
    song_.reset();
    songLoading_ = false;
    if (songCell_) {
        const auto& state = static_cast<const LibraryCells::SongCell*>(songCell_.get())->state();
        // The value has two levels: the outer is missing until there is an answer, the inner when
        // the answer holds no song. Both leave song_ empty, but only the first can count as
        // loading, so a refresh over a known answer does not.
        song_ = state.value.value_or(std::nullopt);
        songLoading_ = state.loading && !state.value;
    }
    followAlbum(song_ ? song_->albumId : std::nullopt);
    std::optional<qint64> year;
    if (albumCell_) {
        const auto& state = static_cast<const LibraryCells::AlbumCell*>(albumCell_.get())->state();
        if (state.value && *state.value) {
            year = (*state.value)->album.year;
        }
    }
    status_.clear();
    std::optional<QJsonObject> serverSong;
    if (detailsCell_) {
        const auto& state = static_cast<const SongServerDetailsCells::Cell*>(detailsCell_.get())->state();
        // Loading is tested first, so an earlier value is not used during a reload; the rows that
        // need it return with a later rebuild.
        if (state.loading) {
            status_ = QStringLiteral("Loading server details\u2026");
        } else if (state.hasError()) {
            status_ = QStringLiteral("Server details unavailable");
        } else if (state.value) {
            serverSong = *state.value;
        }
    }
    info_.reset();
    if (song_) {
        const bool downloaded = downloadCell_
            && static_cast<const DownloadCells::SongStateCell*>(downloadCell_.get())->value().status
                == SongDownloadStatus::downloaded;
        const auto& admin = deps_.serverUserIsAdmin.state();
        // An admin flag not yet known counts as false, which keeps the server path hidden until
        // then. The initializers must stay in the declaration order of MediaInfoInputs, as C++
        // requires.
        info_ = buildMediaInfo({.albumYear = year,
                                .serverSong = serverSong,
                                .downloaded = downloaded,
                                .isAdmin = admin.value.value_or(false),
                                .queueItem = deps_.playback.currentMediaItem().latest().value_or(std::nullopt),
                                .song = *song_});
        // No server details are used for remote songs, so a loading or failure line would refer to
        // nothing shown.
        if (info_->origin == MediaInfoOrigin::remote) {
            status_.clear();
        }
    }
    emit changed();
}

MediaInfoPrefetch::MediaInfoPrefetch(Deps deps, SongServerDetailsCells& details, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , details_(details)
{
    connect(&deps_.playback.playerState(), &StateCell::changed, this, &MediaInfoPrefetch::update);
    update();
}

MediaInfoPrefetch::~MediaInfoPrefetch() = default;

// Runs on player changes and on changes of the followed song cell. Only a new id swaps the cells;
// other passes just look for the album.
void MediaInfoPrefetch::update()
{
    const std::optional<QString> id = currentSongId(deps_.playback);
    if (id != songId_) {
        songId_ = id;
        QObject::disconnect(songConnection_);
        songCell_.reset();
        albumCell_.reset();
        detailsCell_.reset();
        if (id) {
            auto song = deps_.library.songById(*id);
            songConnection_ = connect(song.get(), &StateCell::changed, this, &MediaInfoPrefetch::update);
            songCell_ = song;
            detailsCell_ = details_.get(*id);
        }
    }
    // Also reached right after a swap, so a row already in the cell leads to its album at once;
    // otherwise a later change of the song cell does. The album cell is only held here, not read.
    if (songCell_) {
        const auto& state = static_cast<const LibraryCells::SongCell*>(songCell_.get())->state();
        const std::optional<SongsTableData> row = state.value.value_or(std::nullopt);
        if (row && row->albumId && !row->albumId->isEmpty()) {
            albumCell_ = deps_.library.album(*row->albumId);
        }
    }
}

} // namespace tarlo
