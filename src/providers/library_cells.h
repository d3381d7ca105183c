#pragma once

#include "api/models/browse_models.h"
#include "common/required_hook.h"
#include "database/daos/library_dao.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"
#include "providers/async_value.h"
#include "common/cell_family.h"
#include "common/state_cell.h"
#include "common/state_cell_wait.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class AppGraph;
class LocalRadioStationDao;
class SongLikeService;

// A cell whose value a stream delivers: loading until the first result,
// then the latest result or the latest error.
template <typename T>
class StreamCell : public StateCell {
public:
    explicit StreamCell(QString name, QObject* parent = nullptr)
        : StateCell(std::move(name), parent)
    {
    }

    const AsyncValue<T>& state() const { return state_; }

    // How the stream is started again (a watch runs its query again).
    void setRestart(std::function<void()> restart) { restart_ = std::move(restart); }
    bool canRestart() const { return static_cast<bool>(restart_); }
    // A screen's retry: loading again (the last value and failure stay
    // readable) until the restarted stream delivers.
    void invalidate()
    {
        if (isDisposed() || !restart_) {
            return;
        }
        state_.loading = true;
        emit changed();
        restart_();
    }

    void publish(T value)
    {
        if (isDisposed()) {
            return;
        }
        state_ = AsyncValue<T>{.loading = false, .retryPending = false, .value = std::move(value), .error = {}};
        emit changed();
    }
    void fail(std::exception_ptr error)
    {
        if (isDisposed()) {
            return;
        }
        state_.loading = false;
        state_.error = std::move(error);
        emit changed();
    }

private:
    AsyncValue<T> state_;
    std::function<void()> restart_;
};

// The cell's value once it has one (at once when it has); none when the
// cell is destroyed first. A caller that cannot wait for good bounds it
// with withTimeout.
template <typename T>
QCoro::Task<std::optional<T>> loadedValueOf(QPointer<StreamCell<T>> cell)
{
    while (cell && !cell->state().hasValue()) {
        co_await nextChangeOf(QPointer<StateCell>(cell.data()));
    }
    if (!cell) {
        co_return std::nullopt;
    }
    co_return *cell->state().value;
}

struct AlbumWithSongs {
    AlbumsTableData album;
    QList<SongsTableData> songs;
};

struct ArtistAlbumSections {
    QList<AlbumsTableData> mainAlbums;
    QList<AlbumsTableData> featuredAlbums;
};

struct AlbumYearSection {
    QString label;
    std::optional<int> decade;
    std::optional<int> year;
    bool isUndated = false;
    QList<AlbumsTableData> albums;
};

// Years newest first, each by name (character codes) then id; albums
// without a year last under "Unknown year".
QList<AlbumYearSection> albumYearSectionsOf(QList<AlbumsTableData> albums);
// The 7-day rule of the album information cache.
bool isAlbumInfoFresh(const QDateTime& fetchedAt, const QDateTime& now);

// Live views of the local library mirror and two server lookups. Per-item
// families close their queries when nothing holds them any more; the list
// cells, the album and artist information and the album ratings keep theirs
// for the life of the graph.
class LibraryCells {
public:
    using SongCell = StreamCell<std::optional<SongsTableData>>;
    using AlbumCell = StreamCell<std::optional<AlbumWithSongs>>;
    using ArtistCell = StreamCell<std::optional<ArtistsTableData>>;
    using SectionsCell = StreamCell<ArtistAlbumSections>;
    using AlbumsCell = StreamCell<QList<AlbumsTableData>>;
    using SongsCell = StreamCell<QList<SongsTableData>>;
    using ArtistsCell = StreamCell<QList<ArtistsTableData>>;
    using RatingCell = StreamCell<std::optional<qint64>>;
    using StarredCell = StreamCell<bool>;
    using CountCell = StreamCell<qint64>;
    using YearSectionsCell = StreamCell<QList<AlbumYearSection>>;
    using StationsCell = StreamCell<QList<InternetRadioStation>>;

    struct Inputs {
        // The album ids with permanently downloaded songs; none while they
        // are not known (then no album passes the downloaded-only filter).
        RequiredHook<std::optional<QSet<QString>>()> downloadedAlbumIds;
    };

    LibraryCells(AppGraph& graph, Inputs inputs);
    ~LibraryCells();

    std::shared_ptr<SongCell> songById(const QString& id) { return songs_.get(id); }
    std::shared_ptr<AlbumCell> album(const QString& id) { return albums_.get(id); }
    // Kept once read: the server is asked once per album and artist, again
    // only for a new client, and then when the member is next read.
    std::shared_ptr<AsyncCell<std::optional<AlbumInfo>>> albumInfo(const QString& id);
    std::shared_ptr<ArtistCell> artistById(const QString& id) { return artists_.get(id); }
    std::shared_ptr<AsyncCell<std::optional<ArtistInfo>>> artistInfo(const QString& id);
    std::shared_ptr<SectionsCell> artistAlbumSections(const QString& id) { return sections_.get(id); }
    std::shared_ptr<YearSectionsCell> albumYearSections(bool downloadedOnly, bool likedOnly);
    std::shared_ptr<AlbumsCell> pagedAlbums(int limit, AlbumSortOrder sort);
    std::shared_ptr<AlbumsCell> sortedAlbums(bool likedOnly, AlbumSortOrder sort);
    std::shared_ptr<RatingCell> songRating(const QString& id) { return songRatings_.get(id); }
    std::shared_ptr<StarredCell> songStarred(const QString& id) { return songStarred_.get(id); }
    std::shared_ptr<RatingCell> albumRating(const QString& id);

    CountCell& albumCount() { return *albumCount_; }
    SongsCell& likedSongs() { return *likedSongs_; }
    SongsCell& likedAlbumSongs() { return *likedAlbumSongs_; }
    AlbumsCell& likedAlbumsRecent() { return *likedAlbumsRecent_; }
    AlbumsCell& likedAlbums() { return *likedAlbums_; }
    ArtistsCell& likedArtists() { return *likedArtists_; }
    ArtistsCell& artists() { return *artists__; }
    StationsCell& localRadioStations() { return *localStations_; }
    // radioStationsProvider: made, and its request sent, on first read.
    AsyncCell<QList<InternetRadioStation>>& radioStations();
    // The like of one song, for its rows and for the playing song.
    SongLikeService& songLikes() { return *songLikes_; }
    // After a sync that ended well and after station edits.
    void reloadRadioStations();
    // The downloaded ids changed: downloaded-only sections are made again.
    void downloadedContentChanged();
    // Every family member goes, held elsewhere or not (the graph's dispose).
    void disposeFamilies();

private:
    template <typename T, typename Source, typename Map>
    std::unique_ptr<StreamCell<T>> watching(QString name, std::unique_ptr<Source> watch, Map map);

    AppGraph& graph_;
    Inputs inputs_;
    LibraryDao* dao_ = nullptr;
    LocalRadioStationDao* stations_ = nullptr;
    std::unique_ptr<SongLikeService> songLikes_;
    // Kept members nobody held when the client changed: asked again on
    // their next read.
    QSet<QString> staleAlbumInfo_;
    QSet<QString> staleArtistInfo_;
    CellFamily<QString, SongCell> songs_;
    CellFamily<QString, AlbumCell> albums_;
    CellFamily<QString, AsyncCell<std::optional<AlbumInfo>>> albumInfo_;
    CellFamily<QString, ArtistCell> artists_;
    CellFamily<QString, AsyncCell<std::optional<ArtistInfo>>> artistInfo_;
    CellFamily<QString, SectionsCell> sections_;
    CellFamily<int, YearSectionsCell> yearSections_;
    CellFamily<qint64, AlbumsCell> pagedAlbums_;
    CellFamily<int, AlbumsCell> sortedAlbums_;
    CellFamily<QString, RatingCell> songRatings_;
    CellFamily<QString, StarredCell> songStarred_;
    CellFamily<QString, RatingCell> albumRatings_;
    CountCell* albumCount_ = nullptr;
    SongsCell* likedSongs_ = nullptr;
    SongsCell* likedAlbumSongs_ = nullptr;
    AlbumsCell* likedAlbumsRecent_ = nullptr;
    AlbumsCell* likedAlbums_ = nullptr;
    ArtistsCell* likedArtists_ = nullptr;
    ArtistsCell* artists__ = nullptr;
    StationsCell* localStations_ = nullptr;
    AsyncCell<QList<InternetRadioStation>>* radioStations_ = nullptr;
    QPointer<WatchQuery> downloadedSections_[2];
};

} // namespace tarlo
