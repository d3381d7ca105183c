/*
 * Mirrors the retained artist queue as a flat list of footer tiles. The source's change signal
 * leads to follow(), which compares keys and sends removals and inserts; a removal asked for by a
 * tile goes to the source and comes back the same way.
 */
#include "features/player/presentation/queue_unavailable_tracks_model.h"

#include "features/player/data/queue_controller.h"

#include <QSet>

namespace tarlo {

namespace {

// The index makes keys unique even for a repeated song, but also ties them to their place. If x
// leaves [x, y], y's key changes from "unavailable-1-y" to "unavailable-0-y", so its tile is
// removed and inserted anew.
QStringList keysOf(const QList<SongsTableData>& rows)
{
    QStringList keys;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        keys.append(QStringLiteral("unavailable-%1-%2").arg(i).arg(rows[i].id));
    }
    return keys;
}

} // namespace

QueueUnavailableTracksModel::QueueUnavailableTracksModel(RetainedArtistQueue& retained, QObject* parent)
    : QAbstractListModel(parent)
    , retained_(retained)
{
    connect(&retained_, &StateCell::changed, this, &QueueUnavailableTracksModel::follow);
    // Takes in the rows that exist before the first signal.
    follow();
}

int QueueUnavailableTracksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QHash<int, QByteArray> QueueUnavailableTracksModel::roleNames() const
{
    return {{TileKeyRole, "tileKey"}, {SongIdRole, "songId"}, {TitleRole, "title"}};
}

QVariant QueueUnavailableTracksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) {
        return {};
    }
    const SongsTableData& row = rows_[index.row()];
    switch (role) {
    case TileKeyRole:
        return keys_[index.row()];
    case SongIdRole:
        return row.id;
    case TitleRole:
        return row.title;
    default:
        return {};
    }
}

// Changes the source only; rows_ and keys_ are edited in follow(), so the two stay paired.
void QueueUnavailableTracksModel::removeAt(int index)
{
    if (index >= 0 && index < rows_.size()) {
        retained_.removeAt(index);
    }
}

void QueueUnavailableTracksModel::follow()
{
    const QList<SongsTableData>& next = retained_.rows();
    const QStringList target = keysOf(next);
    if (target == keys_) {
        return;
    }
    const QSet<QString> wanted(target.cbegin(), target.cend());
    // Backwards, so that a removal leaves the indexes still to be visited valid.
    for (int i = int(keys_.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(keys_[i])) {
            beginRemoveRows({}, i, i);
            keys_.removeAt(i);
            rows_.removeAt(i);
            endRemoveRows();
        }
    }
    // What is left keeps its order (a key carries its index), so the rest
    // are inserts.
    for (int i = 0; i < target.size(); ++i) {
        if (i < keys_.size() && keys_[i] == target[i]) {
            continue;
        }
        beginInsertRows({}, i, i);
        keys_.insert(i, target[i]);
        rows_.insert(i, next[i]);
        endInsertRows();
    }
    emit countChanged();
}

} // namespace tarlo
