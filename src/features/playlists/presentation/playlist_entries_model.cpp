/*
 * Serves the playlist's entries to QML as rows with named roles, and takes each new list as a
 * change by key. Reads go through the base class's shownCount and rowIndex, so a view row is not
 * taken to be the same position in rows_.
 */
#include "features/playlists/presentation/playlist_entries_model.h"

namespace tarlo {

int PlaylistEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownCount(rows_.size());
}

QVariant PlaylistEntriesModel::data(const QModelIndex& index, int role) const
{
    // Bounded by rowCount(), not rows_.size(), since the two may differ.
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
    case SongRole:
        return QVariant::fromValue(songRow(entry.song));
    default:
        return {};
    }
}

SongRow PlaylistEntriesModel::songAt(int row) const
{
    return row >= 0 && row < rowCount() ? songRow(rows_.at(rowIndex(row)).song) : SongRow();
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
            // An entry that keeps its key but slides from playlistIndex 3 to 2 compares as
            // different, so the views still learn its new index.
            return a.playlistIndex == b.playlistIndex && a.song == b.song;
        });
}

} // namespace tarlo
