/*
 * Serves a flat list of songs to views and turns each new list into row removals, moves,
 * insertions and value changes instead of a reset, so views can keep the delegates of songs that
 * stay. Rows are matched by song id. Every change to rows_ sits between its begin and end calls,
 * which the item model contract requires.
 */
#include "common_widgets/song_rows_model.h"

#include "features/library/presentation/song_row_values.h"

#include <QHash>

namespace tarlo {

int SongRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SongRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const SongsTableData& song = rows_.at(index.row());
    switch (role) {
    case SongRole:
        return songMap(song);
    case IdRole:
    case Qt::DisplayRole:
        return song.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> SongRowsModel::roleNames() const
{
    return {{SongRole, "song"}, {IdRole, "songId"}};
}

QVariantMap SongRowsModel::songMap(const SongsTableData& song)
{
    return songRowValues(song);
}

void SongRowsModel::setSongs(const QList<SongsTableData>& songs)
{
    const int before = count();
    // Drop the rows whose ids are gone, last first.
    QHash<QString, int> wanted;
    for (int i = 0; i < songs.size(); ++i) {
        wanted.insert(songs.at(i).id, i);
    }
    // Going backwards keeps the indices still to be visited valid after a removal.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(rows_.at(i).id)) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
        }
    }
    // Then walk the new order: move a known row into place, insert a new one,
    // and tell the views of rows whose values changed.
    for (int i = 0; i < songs.size(); ++i) {
        const SongsTableData& song = songs.at(i);
        int at = -1;
        // Rows before i are already final, so the search starts at i. From A B C to C A D: B was
        // removed above, C moves from 1 to 0, A is in place, and D is inserted at 2.
        for (int j = i; j < rows_.size(); ++j) {
            if (rows_.at(j).id == song.id) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(i, song);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // Here at is greater than i, so the move always goes upwards and i is the final row as
            // well as the destination.
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            endMoveRows();
        }
        if (!(rows_.at(i) == song)) {
            rows_[i] = song;
            emit dataChanged(index(i), index(i));
        }
    }
    // Ids listed twice leave extra rows at the end.
    if (rows_.size() > songs.size()) {
        // If rows held A twice and the new list has it once, both passed the id check above; the
        // surplus one is cut here.
        beginRemoveRows({}, int(songs.size()), int(rows_.size()) - 1);
        rows_.resize(songs.size());
        endRemoveRows();
    }
    if (count() != before) {
        emit countChanged();
    }
}

} // namespace tarlo
