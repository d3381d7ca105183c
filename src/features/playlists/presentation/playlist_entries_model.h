#pragma once

#include "features/library/presentation/keyed_list_model.h"
#include "features/playlists/presentation/playlist_detail_screen.h"

#include <QVariantMap>

namespace tarlo {

// The song of a playlist entry as its sheet and menu read it; empty out of range.
struct PlaylistEntrySong {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(bool isExternal MEMBER isExternal CONSTANT FINAL)

public:
    QString id;
    QString title;
    QString artist;
    QString album;
    QString coverArt;
    int coverArtRevision = 0;
    bool isExternal = false;
    bool operator==(const PlaylistEntrySong&) const = default;
};

// The playlist page's rows, keyed by "<playlist>-<song>-<occurrence>": a
// removal or a move reaches the view as that change alone.
class PlaylistEntriesModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, PlaylistIndexRole, TitleRole, ArtistRole, CoverArtRole, SongIdRole, SongRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The shown rows; not to be read while the rows change.
    const QList<PlaylistEntry>& entries() const { return rows_; }
    Q_INVOKABLE tarlo::PlaylistEntrySong songAt(int row) const;
    void setEntries(QList<PlaylistEntry> entries);

private:
    QList<PlaylistEntry> rows_;
};

} // namespace tarlo
