/*
 * Turns database watches and server requests into cells that publish their latest result or error.
 * A family builder makes one cell per id or key; its query's signals feed publish() and fail(),
 * and disposing the cell closes the query. Whole-library lists are opened in the constructor and
 * belong to the graph, while the server's radio stations wait for their first read. Album
 * information, artist information and radio stations load through coroutines that take the current
 * client at each start, so a client change only has to start them again. Several families pack
 * their options into an integer key, and the accessor that packs it must agree with the builder
 * that unpacks it.
 */
#include "providers/library_cells.h"

#include "api/subsonic_api_client.h"
#include "database/daos/artist_album_buckets_watch.h"
#include "database/daos/local_radio_station_dao.h"
#include "database/database_errors.h"
#include "database/tarlo_database.h"
#include "features/library/data/song_like_service.h"
#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"

#include <QMap>

#include <algorithm>

namespace tarlo {

namespace {

// Compared with whole elapsed days by a strict less-than, so an entry exactly seven days old is
// already stale.
constexpr qint64 kAlbumInfoFreshDays = 7;

// The id breaks ties because std::sort does not keep equal elements in order: without it, two
// albums of the same name could swap places between results.
bool byNameThenId(const AlbumsTableData& a, const AlbumsTableData& b)
{
    // Character codes: upper case before lower case.
    const int names = QString::compare(a.name, b.name, Qt::CaseSensitive);
    return names != 0 ? names < 0 : a.id < b.id;
}

// Values are given by position, so their order must follow the fields of AlbumInfo; swapping two
// of the same type would still compile.
AlbumInfo albumInfoOf(const AlbumInfoCacheTableData& row)
{
    return AlbumInfo{row.notes, row.musicBrainzId, row.lastFmUrl, row.smallImageUrl, row.mediumImageUrl,
                     row.largeImageUrl};
}

// Tries a fresh row, then the server, then a stale row. The arguments are taken by value because
// the coroutine outlives the call that started it, and the shared client stays alive through the
// request even if the graph changes to another one. The dao is a plain pointer and must outlive
// the task.
QCoro::Task<std::optional<AlbumInfo>> loadAlbumInfo(LibraryDao* dao,
                                                    std::shared_ptr<SubsonicApiClient> client, QString albumId,
                                                    QDateTime now)
{
    const std::optional<AlbumInfoCacheTableData> cached = co_await dao->getAlbumInfoCache(albumId);
    // A fresh row ends the load before the client is looked at, so a restart after a client change
    // also returns the stored row while it is under seven days old.
    if (cached && isAlbumInfoFresh(cached->fetchedAt, now)) {
        co_return albumInfoOf(*cached);
    }
    // Without a client nothing has failed: a row of any age is used, and with no row the result is
    // an empty value, not an error.
    if (!client) {
        if (cached) {
            co_return albumInfoOf(*cached);
        }
        co_return std::nullopt;
    }
    std::exception_ptr failure;
    // The try covers the cache write as well as the request, so a failed write is treated like a
    // failed request.
    try {
        const AlbumInfo info = co_await client->getAlbumInfo2(albumId);
        AlbumInfoCacheTableData row;
        row.albumId = albumId;
        row.notes = info.notes;
        row.musicBrainzId = info.musicBrainzId;
        row.lastFmUrl = info.lastFmUrl;
        row.smallImageUrl = info.smallImageUrl;
        row.mediumImageUrl = info.mediumImageUrl;
        row.largeImageUrl = info.largeImageUrl;
        // This is the time the load began, not the time of the reply, so the age counts from the
        // request.
        row.fetchedAt = now;
        co_await dao->upsertAlbumInfoCache(row);
        co_return info;
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale entry wins over the error.
    if (cached) {
        co_return albumInfoOf(*cached);
    }
    // Reached only when the load failed and there is no row of any age; the pointer is set here,
    // since the path without an exception has already returned.
    std::rethrow_exception(failure);
}

// There is no stored copy here, unlike album information: every start with a client asks the
// server, and a failure goes straight to the caller.
QCoro::Task<std::optional<ArtistInfo>> loadArtistInfo(std::shared_ptr<SubsonicApiClient> client, QString artistId)
{
    if (!client) {
        co_return std::nullopt;
    }
    co_return co_await client->getArtistInfo2(artistId);
}

// Without a client the list is empty, which a reader cannot tell from a server that has no
// stations.
QCoro::Task<QList<InternetRadioStation>> loadRadioStations(std::shared_ptr<SubsonicApiClient> client)
{
    if (!client) {
        co_return QList<InternetRadioStation>{};
    }
    co_return co_await client->getInternetRadioStations();
}

// The sort order fills the values 0 to 15 and the flag adds 16. With the flag set and a sort value
// of 3 the key is 19, and 19 % 16 gives 3 back. A sort value of 16 or more would run into the
// flag.
int sortKey(bool flag, AlbumSortOrder sort)
{
    return (flag ? 16 : 0) + int(sort);
}

} // namespace

// At 6 days and 23 hours the division gives 6, which is fresh; at 7 days it gives 7, which is not.
// An invalid fetch time is never fresh, and one later than now gives zero or a negative count,
// which is.
bool isAlbumInfoFresh(const QDateTime& fetchedAt, const QDateTime& now)
{
    // Whole days elapsed, rounded down.
    return fetchedAt.isValid() && fetchedAt.msecsTo(now) / (24LL * 3600 * 1000) < kAlbumInfoFreshDays;
}

// Takes the list by value so that the rows can be moved into their groups. An empty list gives no
// sections.
QList<AlbumYearSection> albumYearSectionsOf(QList<AlbumsTableData> albums)
{
    QMap<int, QList<AlbumsTableData>> byYear;
    QList<AlbumsTableData> undated;
    for (AlbumsTableData& album : albums) {
        if (album.year) {
            byYear[int(*album.year)].append(std::move(album));
        } else {
            undated.append(std::move(album));
        }
    }
    QList<AlbumYearSection> sections;
    // QMap holds its keys in ascending order, so walking back from the end gives the newest year
    // first. The step back comes before the read because end() points at no element.
    for (auto it = byYear.end(); it != byYear.begin();) {
        --it;
        QList<AlbumsTableData> group = it.value();
        std::sort(group.begin(), group.end(), byNameThenId);
        // For 1994 the label is "1994", the decade is 1994 / 10 * 10 = 1990 by integer division,
        // and the year is 1994.
        sections.append(AlbumYearSection{QString::number(it.key()), it.key() / 10 * 10, it.key(), false, group});
    }
    if (!undated.isEmpty()) {
        std::sort(undated.begin(), undated.end(), byNameThenId);
        sections.append(AlbumYearSection{QStringLiteral("Unknown year"), std::nullopt, std::nullopt, true, undated});
    }
    return sections;
}

// Shared by nearly all the query-backed cells here. The map runs on every result, not once, so
// whatever it reads from outside is read anew each time. The cell is the context object of both
// connections, so Qt drops them when the cell is destroyed.
template <typename T, typename Source, typename Map>
std::unique_ptr<StreamCell<T>> LibraryCells::watching(QString name, std::unique_ptr<Source> watch, Map map)
{
    auto cell = std::make_unique<StreamCell<T>>(std::move(name));
    StreamCell<T>* raw = cell.get();
    // Shared ownership lets a copyable callback hold the query. Only the dispose callback owns it;
    // the other callbacks use the plain pointer, as an owning copy in them would keep the query
    // open after disposal.
    std::shared_ptr<Source> held(watch.release());
    Source* source = held.get();
    QObject::connect(source, &Source::updated, raw, [raw, source, map] {
        // An update without a result publishes nothing, which leaves the cell in its present
        // state.
        if (source->value()) {
            raw->publish(map(*source->value()));
        }
    });
    // fail() leaves the last value in place, so a reader can still show old rows beside the error.
    QObject::connect(source, &Source::failed, raw, [raw, source] {
        raw->fail(std::make_exception_ptr(DatabaseException(source->errorText())));
    });
    // A page's retry runs the query again.
    if constexpr (requires(Source& query) { query.refresh(); }) {
        // A source without refresh() gets no restart, and invalidate() then does nothing.
        // invalidate() also tests isDisposed() before it calls this, which matters because the
        // pointer does not own the query.
        raw->setRestart([source] { source->refresh(); });
    }
    // Closing the query is the cell's disposal.
    raw->onDispose([held]() mutable { held.reset(); });
    return cell;
}

LibraryCells::LibraryCells(AppGraph& graph, Inputs inputs)
    : graph_(graph)
    , inputs_(std::move(inputs))
    , dao_(&graph.database().libraryDao())
    , stations_(&graph.database().localRadioStationDao())
    , songLikes_(std::make_unique<SongLikeService>(SongLikeService::Deps{
          .database = graph.database(),
          .submitFeedback = [&graph](QString songId, bool liked) {
              // Queued only while the integration policy allows it and a token is stored.
              return graph.integrations().listenBrainzFeedbackService().submitFeedback(std::move(songId), liked);
          },
      }))
    , songs_([this](const QString& id) {
          return watching<std::optional<SongsTableData>>(QStringLiteral("songByIdProvider"), dao_->watchSongById(id),
                                                         [](const auto& row) { return row; });
      },
               [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , albums_([this](const QString& id) {
          // Built by hand instead of through watching() because two queries feed one cell: the
          // album row, and the songs opened for that row.
          auto cell = std::make_unique<AlbumCell>(QStringLiteral("albumProvider"));
          AlbumCell* raw = cell.get();
          auto album = std::shared_ptr<Watch<std::optional<AlbumsTableData>>>(dao_->watchAlbumById(id).release());
          // A shared slot around a replaceable query: the update handler puts a new song query in
          // it for each album row, and the dispose handler must close whichever one is there at
          // that time.
          auto songs = std::make_shared<std::unique_ptr<Watch<QList<SongsTableData>>>>();
          LibraryDao* dao = dao_;
          QObject::connect(album.get(), &WatchQuery::failed, raw, [raw, source = album.get()] {
              raw->fail(std::make_exception_ptr(DatabaseException(source->errorText())));
          });
          QObject::connect(album.get(), &WatchQuery::updated, raw, [raw, source = album.get(), songs, dao, id] {
              // The old song list never meets the new album row.
              songs->reset();
              // Two levels of emptiness fall together here: no result yet, and a result saying
              // that there is no such album.
              const std::optional<AlbumsTableData> row = source->value() ? *source->value() : std::nullopt;
              // An absent album is published as an empty value, and the return leaves the slot
              // without a song query.
              if (!row) {
                  raw->publish(std::nullopt);
                  return;
              }
              *songs = dao->watchAlbumSongs(id);
              Watch<QList<SongsTableData>>* list = songs->get();
              // The row is captured by value, so these songs are always paired with the row that
              // opened their query. Nothing is published until the songs arrive; the cell shows
              // its earlier value meanwhile. Destroying the list on the next row drops this
              // connection with it.
              QObject::connect(list, &WatchQuery::updated, raw, [raw, list, row] {
                  if (list->value()) {
                      raw->publish(AlbumWithSongs{*row, *list->value()});
                  }
              });
              QObject::connect(list, &WatchQuery::failed, raw, [raw, list] {
                  raw->fail(std::make_exception_ptr(DatabaseException(list->errorText())));
              });
          });
          raw->onDispose([album, songs]() mutable {
              songs->reset();
              album.reset();
          });
          return cell;
      },
                [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , albumInfo_([this](const QString& id) {
          LibraryDao* dao = &graph_.database().libraryDao();
          AppGraph* graph = &graph_;
          // The loader keeps the graph, not a client or a time, so each start() reads the current
          // ones.
          auto cell = std::make_unique<AsyncCell<std::optional<AlbumInfo>>>(
              QStringLiteral("albumInfoProvider"),
              [dao, graph, id] { return loadAlbumInfo(dao, graph->subsonicApi(), id, graph->now()); });
          auto* raw = cell.get();
          QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, raw, [this, raw, id] {
              // A member in use reloads at once. One that nobody holds is only noted, so a client
              // change does not send a request for every album ever read; albumInfo() starts it at
              // the next read.
              if (albumInfo_.isHeld(id)) {
                  raw->start();
              } else {
                  staleAlbumInfo_.insert(id);
              }
          });
          raw->start();
          return cell;
      },
                   [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , artists_([this](const QString& id) {
          return watching<std::optional<ArtistsTableData>>(QStringLiteral("artistByIdProvider"),
                                                           dao_->watchArtistById(id), [](const auto& row) { return row; });
      },
                 [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , artistInfo_([this](const QString& id) {
          AppGraph* graph = &graph_;
          auto cell = std::make_unique<AsyncCell<std::optional<ArtistInfo>>>(
              QStringLiteral("artistInfoProvider"), [graph, id] { return loadArtistInfo(graph->subsonicApi(), id); });
          auto* raw = cell.get();
          // The same split between held and unheld members as for albums, with more weight here:
          // with no stored copy, each restart with a client is a server request.
          QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, raw, [this, raw, id] {
              if (artistInfo_.isHeld(id)) {
                  raw->start();
              } else {
                  staleArtistInfo_.insert(id);
              }
          });
          raw->start();
          return cell;
      },
                    [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , sections_([this](const QString& id) {
          return watching<ArtistAlbumSections>(QStringLiteral("artistAlbumSectionsProvider"),
                                               dao_->watchArtistAlbumBuckets(id), [](const ArtistAlbumBuckets& b) {
                                                   return ArtistAlbumSections{b.albums, b.featuredIn};
                                               });
      },
                [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , yearSections_([this](const int& key) {
          // Undoes the packing in albumYearSections(): 2 stands for downloaded and 1 for liked, so
          // 3 means both (3 >= 2, and 3 % 2 is 1).
          const bool downloadedOnly = key >= 2;
          const bool likedOnly = key % 2 == 1;
          auto readDownloaded = inputs_.downloadedAlbumIds.function();
          auto watch = dao_->watchAlbumYearSections(likedOnly);
          // The pointer is taken before the watch is moved away below, as a moved-from unique_ptr
          // is null. The index keeps the liked and the unfiltered variant apart, since both may be
          // open together.
          if (downloadedOnly) {
              // A change of the downloaded ids runs the query again.
              downloadedSections_[likedOnly ? 1 : 0] = watch.get();
          }
          return watching<QList<AlbumYearSection>>(
              QStringLiteral("albumYearSectionsProvider"), std::move(watch),
              [downloadedOnly, readDownloaded](const QList<AlbumsTableData>& albums) {
                  if (!downloadedOnly) {
                      return albumYearSectionsOf(albums);
                  }
                  // Read inside the map, so each query result is filtered by the ids of that
                  // moment.
                  const std::optional<QSet<QString>> ids =
                      readDownloaded();
                  QList<AlbumsTableData> kept;
                  // While the ids are unknown, nothing is kept and an empty section list is
                  // published, not an error.
                  if (ids) {
                      for (const AlbumsTableData& album : albums) {
                          if (ids->contains(album.id)) {
                              kept.append(album);
                          }
                      }
                  }
                  return albumYearSectionsOf(kept);
              });
      },
                    [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , pagedAlbums_([this](const qint64& key) {
          // Undoes the packing in pagedAlbums(): key 802 gives a limit of 802 / 16 = 50 and a sort
          // value of 802 % 16 = 2.
          const int limit = std::max<qint64>(1, key / 16);
          const auto sort = static_cast<AlbumSortOrder>(key % 16);
          return watching<QList<AlbumsTableData>>(QStringLiteral("pagedAlbumsProvider"),
                                                  dao_->watchAlbumsPage(limit, sort), [](const auto& rows) { return rows; });
      },
                   [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , sortedAlbums_([this](const int& key) {
          // The liked flag of the key selects nothing: every caller wants the catalogue.
          return watching<QList<AlbumsTableData>>(QStringLiteral("sortedAlbumsProvider"),
                                                  dao_->watchAlbums(static_cast<AlbumSortOrder>(key % 16)),
                                                  [](const auto& rows) { return rows; });
      },
                    [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , songRatings_([this](const QString& id) {
          // A song without a rating still publishes, with an empty optional, so the cell leaves
          // its loading state.
          return watching<std::optional<qint64>>(QStringLiteral("songRatingProvider"), dao_->watchSongRating(id),
                                                 [](const auto& v) { return v; });
      },
                   [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , songStarred_([this](const QString& id) {
          return watching<bool>(QStringLiteral("songStarredProvider"), dao_->watchSongStarred(id),
                                [](bool v) { return v; });
      },
                   [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , albumRatings_([this](const QString& id) {
          return watching<std::optional<qint64>>(QStringLiteral("albumRatingProvider"), dao_->watchAlbumRating(id),
                                                 [](const auto& v) { return v; });
      },
                    [&graph](StateCell& cell) { graph.adoptMember(cell); })
{
    // For queries whose rows are published unchanged. T stands in no parameter and cannot be
    // deduced, hence the explicit operator() calls below. The graph takes ownership of each cell,
    // and this class keeps plain pointers.
    auto list = [this]<typename T, typename Source>(const char* name, std::unique_ptr<Source> watch) {
        return graph_.add(watching<T>(QString::fromLatin1(name), std::move(watch), [](const T& rows) { return rows; }));
    };
    albumCount_ = list.template operator()<qint64>("albumCountProvider", dao_->watchAlbumCount());
    likedSongs_ = list.template operator()<QList<SongsTableData>>("likedSongsProvider", dao_->watchStarredSongs());
    likedAlbumSongs_ =
        list.template operator()<QList<SongsTableData>>("likedAlbumSongsProvider", dao_->watchLikedAlbumSongs());
    likedAlbumsRecent_ =
        list.template operator()<QList<AlbumsTableData>>("likedAlbumsRecentProvider", dao_->watchLikedAlbumsRecent());
    likedAlbums_ = list.template operator()<QList<AlbumsTableData>>("likedAlbumsProvider", dao_->watchLikedAlbums());
    likedArtists_ = list.template operator()<QList<ArtistsTableData>>("likedArtistsProvider", dao_->watchLikedArtists());
    artists__ = list.template operator()<QList<ArtistsTableData>>("artistsProvider", dao_->watchArtists());
    // Does not use the helper above because the table row and the published station are different
    // types.
    localStations_ = graph_.add(watching<QList<InternetRadioStation>>(
        QStringLiteral("localRadioStationsProvider"), stations_->watchStations(),
        [](const QList<LocalRadioStationsTableData>& rows) {
            QList<InternetRadioStation> stations;
            for (const LocalRadioStationsTableData& row : rows) {
                stations.append(InternetRadioStation{row.id, row.name, row.streamUrl, row.homePageUrl});
            }
            return stations;
        }));
}

LibraryCells::~LibraryCells()
{
    // Members still held elsewhere stop here, before the data-access
    // objects their queries came from.
    disposeFamilies();
}

// Runs from the destructor even if it was called before, so each step has to bear repeating. A new
// family needs its line here too, or its held members would outlive the data-access objects.
void LibraryCells::disposeFamilies()
{
    songs_.disposeAll();
    albums_.disposeAll();
    albumInfo_.disposeAll();
    artists_.disposeAll();
    artistInfo_.disposeAll();
    sections_.disposeAll();
    yearSections_.disposeAll();
    pagedAlbums_.disposeAll();
    sortedAlbums_.disposeAll();
    songRatings_.disposeAll();
    songStarred_.disposeAll();
    albumRatings_.disposeAll();
}

std::shared_ptr<AsyncCell<std::optional<AlbumInfo>>> LibraryCells::albumInfo(const QString& id)
{
    albumInfo_.keep(id);
    std::shared_ptr<AsyncCell<std::optional<AlbumInfo>>> cell = albumInfo_.get(id);
    // remove() is true only if the id was noted, so several client changes while nobody held the
    // member lead to one restart, and later reads to none.
    if (staleAlbumInfo_.remove(id)) {
        cell->start();
    }
    return cell;
}

std::shared_ptr<AsyncCell<std::optional<ArtistInfo>>> LibraryCells::artistInfo(const QString& id)
{
    artistInfo_.keep(id);
    std::shared_ptr<AsyncCell<std::optional<ArtistInfo>>> cell = artistInfo_.get(id);
    if (staleArtistInfo_.remove(id)) {
        cell->start();
    }
    return cell;
}

std::shared_ptr<LibraryCells::RatingCell> LibraryCells::albumRating(const QString& id)
{
    // Pins the member, which songRating() does not do: an album's rating query stays open once it
    // has been read.
    albumRatings_.keep(id);
    return albumRatings_.get(id);
}

std::shared_ptr<LibraryCells::YearSectionsCell> LibraryCells::albumYearSections(bool downloadedOnly, bool likedOnly)
{
    // The four combinations give 0 to 3; the family's builder splits the key again and has to
    // change together with this line.
    const int key = (downloadedOnly ? 2 : 0) + (likedOnly ? 1 : 0);
    yearSections_.keep(key);
    return yearSections_.get(key);
}

std::shared_ptr<LibraryCells::AlbumsCell> LibraryCells::pagedAlbums(int limit, AlbumSortOrder sort)
{
    // Widened to 64 bits before the multiplication, so a large limit cannot overflow. A limit
    // below 1 becomes 1 and shares that member. There is no keep() as in sortedAlbums(), so limits
    // no longer in use are not pinned.
    return pagedAlbums_.get(qint64(std::max(limit, 1)) * 16 + int(sort));
}

std::shared_ptr<LibraryCells::AlbumsCell> LibraryCells::sortedAlbums(bool likedOnly, AlbumSortOrder sort)
{
    const int key = sortKey(likedOnly, sort);
    sortedAlbums_.keep(key);
    return sortedAlbums_.get(key);
}

AsyncCell<QList<InternetRadioStation>>& LibraryCells::radioStations()
{
    // The early return also keeps the connections below from being made twice, which would reload
    // the list twice per change.
    if (radioStations_) {
        return *radioStations_;
    }
    // The server's stations are asked for when something first shows them.
    AppGraph* owner = &graph_;
    // Assigned before the connections are made, because they use the cell as their context and end
    // with it.
    radioStations_ = graph_.add(std::make_unique<AsyncCell<QList<InternetRadioStation>>>(
        QStringLiteral("radioStationsProvider"), [owner] { return loadRadioStations(owner->subsonicApi()); }));
    QObject::connect(&graph_.subsonicApiCell(), &StateCell::changed, radioStations_, [this] { reloadRadioStations(); });
    // A sync that ended well may have brought other stations.
    LibrarySyncCells& sync = graph_.librarySync();
    const LibrarySyncController* controller = &sync.controller();
    // Starts from the present status, so a sync already running when the stations are first read
    // still counts when it ends. The handler needs it to outlast each call, hence the shared
    // pointer.
    auto lastStatus = std::make_shared<LibrarySyncStatus>(controller->state().status);
    QObject::connect(&sync.controllerCell(), &StateCell::changed, radioStations_, [this, controller, lastStatus] {
        const LibrarySyncStatus status = controller->state().status;
        // Only the step out of running counts. Progress reports (running to running) and repeated
        // signals after the end (succeeded to succeeded) do not reload, nor does a run that ends
        // in any other status.
        const bool settled = *lastStatus == LibrarySyncStatus::running &&
                             (status == LibrarySyncStatus::succeeded || status == LibrarySyncStatus::partial);
        *lastStatus = status;
        if (settled) {
            reloadRadioStations();
        }
    });
    radioStations_->start();
    return *radioStations_;
}

void LibraryCells::reloadRadioStations()
{
    // Not read yet: the first read loads them.
    if (radioStations_) {
        radioStations_->start();
    }
}

// The filter by downloaded ids runs only when a query delivers, so new ids take effect by running
// the query again. Slots whose section list was never opened, or has been closed, are null and
// skipped.
void LibraryCells::downloadedContentChanged()
{
    for (const QPointer<WatchQuery>& watch : downloadedSections_) {
        if (watch) {
            watch->refresh();
        }
    }
}

} // namespace tarlo
