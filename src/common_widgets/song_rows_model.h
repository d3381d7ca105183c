#pragma once

#include "database/tables/songs_table.h"

#include <QAbstractListModel>
#include <QList>

namespace tarlo {

// The song rows of a track list for QML (TrackListTile reads `song`).
// A new list is applied as a diff keyed by song id: rows that stay keep
// their delegates and the scroll position holds.
class SongRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { SongRole = Qt::UserRole + 1, IdRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    const QList<SongsTableData>& songs() const { return rows_; }
    void setSongs(const QList<SongsTableData>& songs);

    // What a tile reads of a song row.
    static QVariantMap songMap(const SongsTableData& song);

signals:
    void countChanged();

private:
    QList<SongsTableData> rows_;
};

} // namespace tarlo
