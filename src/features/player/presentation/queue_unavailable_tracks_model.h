#pragma once

#include "database/tables/songs_table.h"

#include <QAbstractListModel>
#include <QStringList>

namespace tarlo {

class RetainedArtistQueue;

// The footer of the queue lists: the artist-queue songs the engine skipped
// as unplayable, one tile each, keyed "unavailable-<index>-<songId>".
// Changes arrive as inserts and removals by key, never as a reset.
class QueueUnavailableTracksModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TileKeyRole = Qt::UserRole + 1,
        SongIdRole,
        TitleRole,
    };
    Q_ENUM(Role)

    explicit QueueUnavailableTracksModel(RetainedArtistQueue& retained, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    // The tile's "Remove".
    Q_INVOKABLE void removeAt(int index);

signals:
    void countChanged();

private:
    void follow();

    RetainedArtistQueue& retained_;
    QList<SongsTableData> rows_;
    QStringList keys_;
};

} // namespace tarlo
