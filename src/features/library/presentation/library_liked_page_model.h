#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/library_liked_page.h"
#include "features/library/presentation/library_page_models.h"

#include <QObject>

#include <functional>

namespace tarlo {

class DownloadCells;
class LibraryCells;
class PreferenceCells;
class QueueCells;

// The liked songs of the page, keyed by song id.
class LikedSongRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { SongIdRole = Qt::UserRole + 1, TitleRole, ArtistNameRole, AlbumNameRole, DurationRole, CoverArtRole,
                AlbumIdRole, IsExternalRole };
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownCount(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setSongs(QList<SongsTableData> songs);
    const QList<SongsTableData>& songs() const { return rows_; }

private:
    QList<SongsTableData> rows_;
};

// View-model of the Liked page: the liked artists, albums and songs of the
// graph's cells, narrowed by the downloaded-only filter and the query, and
// the play actions over the liked play order.
class LibraryLikedPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* songsModel READ songsModel CONSTANT)
    // The shelves read one tile at a time: the whole list as a script array
    // for each tile would cost a thousand liked artists per tile.
    Q_PROPERTY(int artistCount READ artistCount NOTIFY contentChanged)
    Q_PROPERTY(int albumCount READ albumCount NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY contentChanged)
    Q_PROPERTY(bool noResults READ noResults NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged)
    Q_PROPERTY(bool songsSection READ songsSection NOTIFY contentChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY contentChanged)
public:
    struct Deps {
        LibraryCells& library;
        DownloadCells& downloads;
        PreferenceCells& preferences;
        QueueCells& queue;
    };
    struct Hooks {
        RequiredHook<void(const QString& location)> go;
        RequiredHook<void(const QString& message)> notifyError;
    };

    LibraryLikedPageModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~LibraryLikedPageModel() override;

    QObject* songsModel() { return &songs_; }
    LikedSongRowsModel& songs() { return songs_; }
    int artistCount() const { return int(content_.shownArtists.size()); }
    int albumCount() const { return int(content_.shownAlbums.size()); }
    Q_INVOKABLE tarlo::ArtistCard artistAt(int index) const;
    Q_INVOKABLE tarlo::AlbumCard albumAt(int index) const;
    bool loading() const;
    bool failed() const;
    bool empty() const { return content_.empty; }
    // A query that matches nothing, unless the page stands for a source
    // that failed or is still loading.
    bool noResults() const { return content_.noResults && !failed() && !loading(); }
    QString emptyTitle() const { return content_.emptyTitle; }
    QString emptyMessage() const { return content_.emptyMessage; }
    QString emptyIcon() const { return content_.emptyIcon; }
    bool songsSection() const { return !content_.shownSongs.isEmpty() || !content_.playbackSongs.isEmpty(); }
    bool canPlay() const { return !content_.playbackSongs.isEmpty(); }
    const LikedPageContent& content() const { return content_; }

    void setQuery(const QString& query);
    void setDownloadedOnly(bool on);

    // The shelves' measures for the page width, with the tiles one row takes.
    Q_INVOKABLE tarlo::LikedShelfMeasures measures(double width) const;
    Q_INVOKABLE void playSong(int row);
    Q_INVOKABLE void playAll(bool shuffle);
    Q_INVOKABLE void openLikedAlbums();
    Q_INVOKABLE void openLikedArtists();

signals:
    void contentChanged();

private:
    void rebuild();

    Deps deps_;
    Hooks hooks_;
    LikedSongRowsModel songs_;
    LikedPageContent content_;
    QString query_;
    bool downloadedOnly_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The play order of the liked songs: liked songs, then the songs of liked
// albums, each song once (its first place wins).
QList<SongsTableData> likedPlaybackOrder(const QList<SongsTableData>& likedSongs,
                                         const QList<SongsTableData>& likedAlbumSongs);

} // namespace tarlo
