#pragma once

#include "common/required_hook.h"
#include "database/daos/library_dao.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/library_page_models.h"
#include "features/player/presentation/collection_playback.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <random>

namespace tarlo {

class AppLocalizations;
class DownloadCells;
class LibrarySyncCells;
class QueueCells;
class TarloDatabase;

namespace genre_detail_enums {
Q_NAMESPACE
// Views read a member through its enumeration: the enumerations share
// member names, so none is offered unscoped too.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
// The genre page as a whole: loading, failed, gone, waiting for a full sync, shown.
enum class GenreViewState { shimmer, error, missing, pending, data };
Q_ENUM_NS(GenreViewState)
// One tab's list (songs or albums).
enum class GenreListState { shimmer, error, empty, list };
Q_ENUM_NS(GenreListState)
} // namespace genre_detail_enums
using genre_detail_enums::GenreListState;
using genre_detail_enums::GenreViewState;

// The songs of a genre page, keyed by id.
class GenreSongListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        SongIdRole = Qt::UserRole + 1,
        TitleRole,
        ArtistNameRole,
        AlbumNameRole,
        DurationRole,
        IndexRole,
        AlbumIdRole,
        ExternalRole,
        TrackRole,
    };
    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<SongsTableData> rows);
    const QList<SongsTableData>& rows() const { return rows_; }

private:
    QList<SongsTableData> rows_;
};

// The albums of a genre page, keyed by id.
class GenreAlbumListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { AlbumIdRole = Qt::UserRole + 1, NameRole, ArtistNameRole, CoverArtRole, HeroTagRole };
    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<AlbumsTableData> rows);
    const QList<AlbumsTableData>& rows() const { return rows_; }

private:
    QList<AlbumsTableData> rows_;
};

// What the genre page's empty list says.
struct GenreEmptyResults {
    QString title;
    QString message;
    QString icon;
    // "Show All" turns the library's downloaded-only filter off.
    bool offersShowAll = false;
    bool operator==(const GenreEmptyResults&) const = default;
};
GenreEmptyResults genreEmptyResults(const QString& fallbackTitle, const QString& query, bool downloadedOnly,
                                    const AppLocalizations& texts);
// "<n> songs • <m> albums".
QString genreCountsLine(const GenreSummary& summary, const AppLocalizations& texts);

// The genre page's songs tab and header: pages of 100 songs with search,
// sort and the library's downloaded-only filter; a tapped song plays within
// the whole genre even while only the first pages are loaded.
class GenreDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(tarlo::genre_detail_enums::GenreViewState viewState READ viewState NOTIFY changed)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY changed)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly WRITE setDownloadedOnly NOTIFY changed)
    Q_PROPERTY(QString songQuery READ songQuery NOTIFY changed)
    Q_PROPERTY(int songPageCount READ songPageCount NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(bool offersShowAll READ offersShowAll NOTIFY changed)
    Q_PROPERTY(QObject* songs READ songsObject CONSTANT)
    Q_PROPERTY(tarlo::genre_detail_enums::GenreListState songsState READ songsState NOTIFY changed)
    Q_PROPERTY(QObject* albums READ albumsObject CONSTANT)
    Q_PROPERTY(tarlo::genre_detail_enums::GenreListState albumsState READ albumsState NOTIFY changed)
    Q_PROPERTY(int albumCount READ albumCount NOTIFY changed)
    Q_PROPERTY(QString albumQuery READ albumQuery NOTIFY changed)
    Q_PROPERTY(int albumSort READ albumSortIndex NOTIFY changed)
    Q_PROPERTY(int songSort READ songSortIndex NOTIFY changed)
    Q_PROPERTY(QString albumsEmptyTitle READ albumsEmptyTitle NOTIFY changed)
    Q_PROPERTY(QString albumsEmptyMessage READ albumsEmptyMessage NOTIFY changed)
    Q_PROPERTY(QString songsEmptyMessage READ songsEmptyMessage NOTIFY changed)
    Q_PROPERTY(QString songsEmptyIcon READ songsEmptyIcon NOTIFY changed)
    Q_PROPERTY(QString albumsEmptyIcon READ albumsEmptyIcon NOTIFY changed)

public:
    static constexpr int kSongPageSize = 100;
    static constexpr char kPlaybackFailed[] = "Playback action failed. Please try again.";
    static constexpr char kNoLongerInLibrary[] = "This genre is no longer in your library.";

    struct Deps {
        TarloDatabase& database;
        PreferenceCells& preferences;
        LibrarySyncCells& librarySync;
        // The downloaded albums and artists, which a downloaded-only list follows.
        DownloadCells& downloads;
        QueueCells& queue;
        CollectionPlaybackDeps playback;
    };
    struct Inputs {
        RequiredHook<void(QString message, bool error)> notice;
        // Opens the album page (id, hero tag).
        RequiredHook<void(QString albumId, QString heroTag)> openAlbum;
    };

    GenreDetailViewModel(Deps deps, QString genreKey, Inputs inputs, QObject* parent = nullptr);
    ~GenreDetailViewModel() override;

    QString title() const { return summary_ ? summary_->name : QString(); }
    GenreViewState viewState() const;
    QString countsLine() const;
    bool downloadedOnly() const;
    void setDownloadedOnly(bool on);
    QString songQuery() const { return query_; }
    int songPageCount() const { return pageCount_; }
    GenreSongSort songSort() const { return sort_; }
    QString emptyTitle() const { return empty().title; }
    bool offersShowAll() const { return empty().offersShowAll; }
    GenreEmptyResults empty() const;
    GenreSongListModel& songs() { return songs_; }
    QObject* songsObject() { return &songs_; }

    // The albums tab: pages of the album page size, its own search and sort,
    // the same downloaded-only filter.
    GenreAlbumListModel& albums() { return albums_; }
    QObject* albumsObject() { return &albums_; }
    int albumCount() const { return int(albums_.rows().size()); }
    QString albumQuery() const { return albumQuery_; }
    AlbumSortOrder albumSort() const { return albumSort_; }
    int albumPageCount() const { return albumPageCount_; }
    // The sort menus' positions: Name, Artist, Newest (Year), Recently Added;
    // Title, Artist, Album.
    int albumSortIndex() const;
    int songSortIndex() const { return int(sort_); }
    GenreListState albumsState() const;
    GenreListState songsState() const;
    GenreEmptyResults albumsEmpty() const;
    QString albumsEmptyTitle() const { return albumsEmpty().title; }
    QString albumsEmptyMessage() const { return albumsEmpty().message; }
    QString songsEmptyMessage() const { return empty().message; }
    QString songsEmptyIcon() const { return empty().icon; }
    QString albumsEmptyIcon() const { return albumsEmpty().icon; }
    Q_INVOKABLE void setAlbumQuery(const QString& query);
    Q_INVOKABLE void setAlbumSort(int menuIndex);
    Q_INVOKABLE bool loadMoreAlbums();
    Q_INVOKABLE void retryAlbums();
    Q_INVOKABLE void retrySongs();
    Q_INVOKABLE void openAlbumAt(int index);
    // One tile of the albums grid.
    Q_INVOKABLE tarlo::AlbumCard albumAt(int index) const;
    QCoro::Task<void> reloadAlbums();

    // The committed search text (after the field's debounce).
    Q_INVOKABLE void setSongQuery(const QString& query);
    Q_INVOKABLE void setSongSort(int sort);
    // One page more when the last one came back full; false otherwise.
    Q_INVOKABLE bool loadMoreSongs();
    Q_INVOKABLE void showAll() { setDownloadedOnly(false); }
    Q_INVOKABLE void playSongAt(int index);
    Q_INVOKABLE void playGenre(bool shuffle);

    // The awaitable forms, for tests.
    QCoro::Task<void> reload();
    void followSync();
    QCoro::Task<void> playSongAtTask(int index);
    QCoro::Task<void> playGenreTask(bool shuffle);

signals:
    void changed();
    void songsLoaded();
    void albumsLoaded();

private:
    void showNotice(const QString& message, bool error);
    // The songs and the albums read again, the pages as they are.
    void readBothTabs();

    Deps deps_;
    const AppLocalizations& texts_;
    QString key_;
    Inputs inputs_;
    std::optional<GenreSummary> summary_;
    bool summaryLoaded_ = false;
    // A library sync since the summary was read: the next load reads it again.
    bool summaryStale_ = false;
    // No full library sync of this build yet: genre data is still coming.
    bool pendingSync_ = false;
    std::pair<std::optional<QDateTime>, std::optional<QDateTime>> syncEpoch_;
    bool failed_ = false;
    QString query_;
    GenreSongSort sort_ = GenreSongSort::title;
    int pageCount_ = 1;
    quint64 loadGeneration_ = 0;
    bool songsKnown_ = false;
    GenreSongListModel songs_;
    bool songsFailed_ = false;
    QString albumQuery_;
    AlbumSortOrder albumSort_ = AlbumSortOrder::name;
    int albumPageCount_ = 1;
    quint64 albumGeneration_ = 0;
    bool albumsKnown_ = false;
    bool albumsFailed_ = false;
    GenreAlbumListModel albums_;
};

} // namespace tarlo
