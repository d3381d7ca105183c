/*
 * Maps resolved top tracks to the rows of a ranked list and serves them to views through the Qt
 * model interface. setTracks builds a full new set of rows with rowsOf and hands it to applyRows
 * together with the stored one; data() and rowCount() then read the stored rows. rankedRowMenuSong
 * stands apart from the model: it finds or stores the library row that a row's menu needs.
 */
#include "features/library/presentation/ranked_track_rows_model.h"

#include "common/app_logger.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "utils/catalog_source.h"

#include <QSet>

namespace tarlo {

// The song is taken by value so that the coroutine owns it across its suspensions; the database is
// a reference and must outlive the task. Just the storing and the second read are guarded: an
// error there is logged and gives an empty result, while one from the first lookup reaches the
// awaiting caller.
QCoro::Task<std::optional<SongsTableData>> rankedRowMenuSong(TarloDatabase& database, Song song)
{
    LibraryDao& dao = database.libraryDao();
    std::optional<SongsTableData> stored = co_await dao.getSongById(song.id);
    if (stored) {
        co_return stored;
    }
    // Found on the server but not in the library yet: kept as a provisional
    // row, so that the menu can act on it.
    QList<SongsTableCompanion> companions;
    companions.append(song.toSongsCompanion());
    try {
        co_await dao.upsertProvisionalSongs(companions);
        // Read back rather than built from the companion, so the caller gets the row as the
        // database holds it.
        stored = co_await dao.getSongById(song.id);
    } catch (const std::exception& error) {
        AppLogger::warning(
            QStringLiteral("Ranked row menu: could not store the song: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return stored;
}

QList<RankedTrackRowsModel::Row> RankedTrackRowsModel::rowsOf(const QList<ResolvedArtistTopTrack>& tracks)
{
    QList<Row> rows;
    rows.reserve(tracks.size());
    QSet<QString> keys;
    for (int i = 0; i < tracks.size(); ++i) {
        const ResolvedArtistTopTrack& track = tracks.at(i);
        const std::optional<Song>& song = track.song;
        Row row;
        row.key = QString::number(track.rank);
        // Keys must be unique: a repeated rank keeps its place in the list.
        if (keys.contains(row.key)) {
            // Ranks 1, 2, 2 give the keys "1", "2" and "2#2", the last number being the list
            // index. The index differs for each row, so the suffixed keys cannot clash either.
            row.key += QStringLiteral("#%1").arg(i);
        }
        keys.insert(row.key);
        row.rank = int(track.rank);
        row.title = song ? song->title : track.title;
        // A matched song without an artist still shows the chart entry's artist; the title has no
        // such fallback.
        row.artist = song && song->artist ? *song->artist : track.artist;
        row.album = song ? song->album.value_or(QString()) : QString();
        row.duration = song ? int(song->duration.value_or(0)) : 0;
        row.coverArt = song ? song->coverArt.value_or(QString()) : QString();
        row.hasSong = song.has_value();
        row.songId = song ? song->id : QString();
        row.albumId = song ? song->albumId.value_or(QString()) : QString();
        row.isRemote = song && isExternalCatalogId(song->id, song->isExternal);
        row.status = trackMatchKindOf(track);
        rows.append(std::move(row));
    }
    return rows;
}

void RankedTrackRowsModel::setTracks(const QList<ResolvedArtistTopTrack>& tracks)
{
    // Rows are identified by key and compared over all their fields, so a track that gains its
    // song keeps its key but counts as changed.
    applyRows(
        rows_, rowsOf(tracks), [](const Row& row) { return row.key; },
        [](const Row& a, const Row& b) { return a == b; });
}

int RankedTrackRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RankedTrackRowsModel::data(const QModelIndex& index, int role) const
{
    // A valid index has no negative row, so the upper bound is the one left to check.
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const Row& row = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case RankRole:
        return row.rank;
    case TitleRole:
        return row.title;
    case ArtistRole:
        return row.artist;
    case AlbumRole:
        return row.album;
    case DurationRole:
        return row.duration;
    case CoverArtRole:
        return row.coverArt;
    case HasSongRole:
        return row.hasSong;
    case SongIdRole:
        return row.songId;
    case AlbumIdRole:
        return row.albumId;
    case IsRemoteRole:
        return row.isRemote;
    case StatusRole:
        return QVariant::fromValue(row.status);
    default:
        return {};
    }
}

// A new role needs a name here as well as a case in data(); without the name, QML delegates cannot
// reach it.
QHash<int, QByteArray> RankedTrackRowsModel::roleNames() const
{
    return {{KeyRole, "rowKey"},     {RankRole, "rank"},         {TitleRole, "title"},
            {ArtistRole, "artist"},  {AlbumRole, "album"},       {DurationRole, "duration"},
            {CoverArtRole, "coverArt"}, {HasSongRole, "hasSong"}, {SongIdRole, "songId"},
            {AlbumIdRole, "albumId"}, {IsRemoteRole, "isRemote"}, {StatusRole, "status"}};
}

} // namespace tarlo
