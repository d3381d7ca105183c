#pragma once

#include "features/library/domain/artist_top_tracks.h"
#include "features/library/presentation/keyed_list_model.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class TarloDatabase;

// The library row a ranked row's menu acts on: the stored song, else the
// song stored now as a provisional (outside) row; none when it cannot be
// stored, and the menu is then built from the song's own fields.
QCoro::Task<std::optional<SongsTableData>> rankedRowMenuSong(TarloDatabase& database, Song song);

// One row of a ranked list: the matched song's fields, else the chart
// entry's title and artist with where its matching stands.
struct RankedTrackRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(int rank MEMBER rank CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(int duration MEMBER duration CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(bool hasSong MEMBER hasSong CONSTANT FINAL)
    Q_PROPERTY(QString songId MEMBER songId CONSTANT FINAL)
    Q_PROPERTY(QString albumId MEMBER albumId CONSTANT FINAL)
    Q_PROPERTY(bool isRemote MEMBER isRemote CONSTANT FINAL)
    Q_PROPERTY(tarlo::track_match_enums::TrackMatchLabelKind status MEMBER status CONSTANT FINAL)

public:
    QString key;
    int rank = 0;
    QString title;
    QString artist;
    QString album;
    int duration = 0;
    QString coverArt;
    bool hasSong = false;
    QString songId;
    QString albumId;
    bool isRemote = false;
    // Matching or unavailable for a row without a song, else none.
    TrackMatchLabelKind status = TrackMatchLabelKind::none;
    bool operator==(const RankedTrackRow&) const = default;
};

// The rows of a ranked virtual playlist (a chart, an artist's top tracks),
// keyed by rank: a track that gets matched changes its own row, the other
// delegates stay.
class RankedTrackRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        RankRole,
        TitleRole,
        ArtistRole,
        AlbumRole,
        DurationRole,
        CoverArtRole,
        HasSongRole,
        SongIdRole,
        AlbumIdRole,
        IsRemoteRole,
        // A TrackMatchLabelKind: matching or unavailable for a row without
        // a song, else none.
        StatusRole,
    };

    using Row = RankedTrackRow;

    using KeyedListModel::KeyedListModel;

    static QList<Row> rowsOf(const QList<ResolvedArtistTopTrack>& tracks);
    void setTracks(const QList<ResolvedArtistTopTrack>& tracks);
    const QList<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> rows_;
};

} // namespace tarlo
