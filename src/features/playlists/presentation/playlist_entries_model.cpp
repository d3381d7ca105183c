#include "features/playlists/presentation/playlist_entries_model.h"

#include <QVariantMap>

namespace tarlo {

int PlaylistEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownCount(rows_.size());
}

QVariant PlaylistEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const PlaylistEntry& entry = rows_.at(rowIndex(index.row()));
    switch (role) {
    case KeyRole:
        return entry.key;
    case PlaylistIndexRole:
        return entry.playlistIndex;
    case TitleRole:
        return entry.song.title;
    case ArtistRole:
        return entry.song.artistName.value_or(QString());
    case CoverArtRole:
        return entry.song.coverArt.value_or(QString());
    case SongIdRole:
        return entry.song.id;
    case SongRole: {
        // The song as the shared track rows read it.
        const SongsTableData& song = entry.song;
        return QVariantMap{{QStringLiteral("id"), song.id},
                           {QStringLiteral("title"), song.title},
                           {QStringLiteral("artist"), song.artistName.value_or(QString())},
                           {QStringLiteral("album"), song.albumName.value_or(QString())},
                           {QStringLiteral("albumId"), song.albumId.value_or(QString())},
                           {QStringLiteral("coverArt"), song.coverArt.value_or(QString())},
                           {QStringLiteral("coverArtRevision"), song.coverArtRevision.value_or(0)},
                           {QStringLiteral("duration"), song.duration.value_or(0)},
                           {QStringLiteral("isExternal"), song.isExternal}};
    }
    default:
        return {};
    }
}

PlaylistEntrySong PlaylistEntriesModel::songAt(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const SongsTableData& song = rows_.at(rowIndex(row)).song;
    return {.id = song.id,
            .title = song.title,
            .artist = song.artistName.value_or(QString()),
            .album = song.albumName.value_or(QString()),
            .coverArt = song.coverArt.value_or(QString()),
            .coverArtRevision = int(song.coverArtRevision.value_or(0)),
            .isExternal = song.isExternal};
}

QHash<int, QByteArray> PlaylistEntriesModel::roleNames() const
{
    return {{KeyRole, "entryKey"},  {PlaylistIndexRole, "playlistIndex"}, {TitleRole, "entryTitle"},
            {ArtistRole, "entryArtist"}, {CoverArtRole, "entryCoverArt"},   {SongIdRole, "songId"}, {SongRole, "entrySong"}};
}

void PlaylistEntriesModel::setEntries(QList<PlaylistEntry> entries)
{
    // Same key, same place in the list and the same song row: nothing to tell.
    // Rows that go or come all over a long list: one sweep for them all.
    applySweptRows(
        rows_, std::move(entries), [](const PlaylistEntry& entry) { return entry.key; },
        [](const PlaylistEntry& a, const PlaylistEntry& b) {
            return a.playlistIndex == b.playlistIndex && a.song == b.song;
        });
}

} // namespace tarlo
