#pragma once

#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/song_row_values.h"
#include "features/playlists/presentation/playlist_detail_screen.h"

namespace tarlo {

// The playlist page's rows, keyed by "<playlist>-<song>-<occurrence>": a
// removal or a move reaches the view as that change alone. The song role
// is a SongRow.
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
    // The entry's song, as the sheet and menu read it; empty out of range.
    Q_INVOKABLE tarlo::SongRow songAt(int row) const;
    void setEntries(QList<PlaylistEntry> entries);

private:
    QList<PlaylistEntry> rows_;
};

} // namespace tarlo
