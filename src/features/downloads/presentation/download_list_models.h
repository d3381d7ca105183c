/*
 * Declares two list models that pair table rows with their songs for a view. A caller pushes
 * complete snapshots through setRows; the models query nothing themselves. The view reads through
 * the role interface, while code acting on a row uses rows and songOf with the same index.
 */
#pragma once

#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/songs_table.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <optional>

namespace tarlo {

// The shown rows of the download queue, with their songs.
class DownloadQueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Values start above Qt::UserRole to stay clear of Qt's own roles. A new role needs both a
    // case in data and an entry in roleNames.
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        SongIdRole,
        TitleRole,
        ArtistRole,
        ShowsArtistLineRole,
        IsExternalRole,
        CoverArtRole,
        StatusRole,
        DownloadingRole,
        ProgressRole,
        IndeterminateRole,
        FailedRole,
        FailureTextRole,
        FailureAnnouncementRole,
        CanCopyErrorRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    // songs is keyed by song id; a row whose song is not in it is kept and shown from its own
    // fields.
    void setRows(QList<DownloadQueueTableData> rows, const QHash<QString, SongsTableData>& songs);
    const QList<DownloadQueueTableData>& rows() const { return rows_; }
    std::optional<SongsTableData> songOf(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Title", else the song id, else "—".
    static QString titleOf(const DownloadQueueTableData& row, const SongsTableData* song);

private:
    // Same length and order as songs_; change the two only together.
    QList<DownloadQueueTableData> rows_;
    QList<std::optional<SongsTableData>> songs_;
};

// The shown permanent downloads, with their songs.
class DownloadedTracksListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SongIdRole = Qt::UserRole + 1,
        TitleRole,
        ArtistRole,
        AlbumRole,
        DurationRole,
        CoverArtRole,
        IsExternalRole,
        NotOnServerRole,
        MetadataLineRole,
        FilePathRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    // Rows are matched with the previous ones by song id, where the queue model uses the row's own
    // id.
    void setRows(QList<CachedTracksTableData> rows, const QHash<QString, SongsTableData>& songs);
    const QList<CachedTracksTableData>& rows() const { return rows_; }
    std::optional<SongsTableData> songOf(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Not on your server · " for a song the server dropped, then "FLAC · 12.0 MB".
    static QString metadataLineOf(const CachedTracksTableData& row, const SongsTableData* song);

private:
    QList<CachedTracksTableData> rows_;
    // An entry is empty where the song was not found, which keeps the later ones aligned with
    // rows_.
    QList<std::optional<SongsTableData>> songs_;
};

} // namespace tarlo
