/*
 * Runs a search as one coroutine per start: a debounce, the local database, then the server and,
 * where allowed, the Deezer catalogue, whose hits only rerank and extend what is shown. A
 * generation number and a cancellation token tie each run to the pipeline: every start raises the
 * number and cancels the previous token, and results are stored only when their number is still
 * current. An online run publishes twice, first the local answer and then the merged one. Failed
 * local reads end in an error, while failed remote steps fall back to the local answer.
 */
#include "features/search/data/search_pipeline.h"

#include "api/local_artist_hits.h"
#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "database/tarlo_database.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/search/domain/search_result_ranker.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPointer>

#include <stdexcept>

namespace tarlo {

namespace {

using Inputs = std::shared_ptr<const SearchPipelineInputs>;

// Thrown when a remote failure is forced, and caught in the same run, so it ends in the local
// answer rather than in fail().
class SearchStateError : public std::logic_error, public NamedError {
public:
    using std::logic_error::logic_error;
    const char* typeName() const override { return "StateError"; }
};

// No filter asks for every kind. A filter for playlists or radio makes this false for artists,
// albums and songs alike, so those searches are skipped.
bool asks(std::optional<SearchResultType> filter, SearchResultType kind)
{
    return !filter || *filter == kind;
}

QString kindName(SearchResultType kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<SearchResultType>().valueToKey(static_cast<int>(kind)));
}

// Takes the inputs by reference, so the caller has to await it at once from a frame that keeps
// them alive, as both callers here do.
QCoro::Task<bool> waitFor(const Inputs& in, std::chrono::milliseconds delay, CancellationToken token)
{
    co_return co_await in->options.delay(delay, token);
}

// One catalogue search of one kind; a failure is an empty list and counted.
template <typename T>
QCoro::Task<QList<T>> askCatalog(QCoro::Task<QList<T>> search, SearchResultType kind, std::shared_ptr<int> failures)
{
    try {
        co_return co_await std::move(search);
    } catch (const std::exception& error) {
        // The count is shared by the three searches and read after all of them are awaited, so an
        // empty list from a failure can be told from a search that found nothing.
        ++*failures;
        AppLogger::debug(QStringLiteral("Search: Deezer ") + kindName(kind) + QStringLiteral(" search failed: ") +
                         errorText(std::current_exception()));
    }
    co_return QList<T>();
}

// Stands in for a skipped search, so that both branches of a conditional have the same task type
// and the caller can await the result either way.
template <typename T>
QCoro::Task<QList<T>> nothing()
{
    co_return QList<T>();
}

// The parameters are copies because this coroutine can outlive the caller's wait: hitsInTime may
// give up on it while the searches go on.
QCoro::Task<DeezerSearchHits> runCatalogSearch(Inputs in, QString query, std::optional<SearchResultType> filter,
                                               CancellationToken token)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto failures = std::make_shared<int>(0);
    const std::optional<CancellationToken> guard = token;
    DeezerCatalog* catalog = in->catalog;
    // All three start before any is awaited, so they run side by side.
    QCoro::Task<QList<DeezerArtist>> artists =
        asks(filter, SearchResultType::artists)
            ? askCatalog(catalog->searchArtists(query, guard), SearchResultType::artists, failures)
            : nothing<DeezerArtist>();
    QCoro::Task<QList<DeezerAlbum>> albums =
        asks(filter, SearchResultType::albums)
            ? askCatalog(catalog->searchAlbums(query, guard), SearchResultType::albums, failures)
            : nothing<DeezerAlbum>();
    QCoro::Task<QList<DeezerTrack>> tracks =
        asks(filter, SearchResultType::songs)
            ? askCatalog(catalog->searchTracks(query, guard), SearchResultType::songs, failures)
            : nothing<DeezerTrack>();
    DeezerSearchHits hits;
    hits.artists = co_await std::move(artists);
    hits.albums = co_await std::move(albums);
    hits.tracks = co_await std::move(tracks);
    // A cancelled search still returns its hits but records no span, so abandoned runs don't
    // distort the timings.
    if (!token.isCancelled()) {
        QMap<QString, qint64> counts;
        counts.insert(QStringLiteral("artists"), hits.artists.size());
        counts.insert(QStringLiteral("albums"), hits.albums.size());
        counts.insert(QStringLiteral("tracks"), hits.tracks.size());
        counts.insert(QStringLiteral("failed"), *failures);
        in->recordSpan(QStringLiteral("search.deezer"), counts, std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000));
    }
    co_return hits;
}

// An empty optional means the catalogue was not asked, which is different from hits that are
// empty: run() then skips both the budget wait and the ranking span.
std::optional<Completer<DeezerSearchHits>> startCatalogSearch(const Inputs& in, const QString& query,
                                                              std::optional<SearchResultType> filter,
                                                              const CancellationToken& token)
{
    if (!in->catalog || !in->catalogAllowed()) {
        return std::nullopt;
    }
    return share(runCatalogSearch(in, query, filter, token));
}

// A failed search becomes an empty optional, the same value a spent budget gives, so the waiting
// side has one case for "no hits".
QCoro::Task<void> forwardHits(Completer<DeezerSearchHits> hits, Completer<std::optional<DeezerSearchHits>> first)
{
    std::optional<DeezerSearchHits> arrived;
    try {
        arrived = co_await hits.wait();
    } catch (...) {
    }
    first.complete(arrived);
}

// The wait's result is ignored, so a delay that returns early on cancellation releases the waiter
// as well. When the hits came first, this completes the same completer a second time, and
// hitsInTime relies on the first value standing.
QCoro::Task<void> budgetEnds(Inputs in, CancellationToken token, Completer<std::optional<DeezerSearchHits>> first)
{
    co_await waitFor(in, SearchPipeline::kCatalogBudget, token);
    first.complete(std::nullopt);
}

// The hits when they come within the budget; the searches themselves go on
// and still fill the catalogue's memo.
QCoro::Task<std::optional<DeezerSearchHits>> hitsInTime(Inputs in, Completer<DeezerSearchHits> hits,
                                                       CancellationToken token)
{
    Completer<std::optional<DeezerSearchHits>> first;
    launchDetached(forwardHits(hits, first), QStringLiteral("Search catalogue hits"));
    launchDetached(budgetEnds(in, token, first), QStringLiteral("Search catalogue budget"));
    co_return co_await first.wait();
}

} // namespace

// Copies the columns listed here; any other field of the album keeps its default.
Album searchAlbumOf(const AlbumsTableData& row)
{
    Album album;
    album.id = row.id;
    album.name = row.name;
    album.artist = row.artistName;
    album.artistId = row.artistId;
    album.songCount = row.songCount;
    album.year = row.year;
    album.coverArt = row.coverArt;
    album.starred = row.starred;
    album.isExternal = row.isExternal;
    return album;
}

Song searchSongOf(const SongsTableData& row)
{
    Song song;
    song.id = row.id;
    song.title = row.title;
    song.album = row.albumName;
    song.albumId = row.albumId;
    song.artist = row.artistName;
    song.artistId = row.artistId;
    song.track = row.track;
    song.duration = row.duration;
    song.coverArt = row.coverArt;
    song.starred = row.starred;
    song.isExternal = row.isExternal;
    return song;
}

// The database is held by reference across the awaits, so it must outlive the task. Rows keep the
// order the queries give; ranking is left to the caller.
QCoro::Task<SearchResult3> searchLocalLibrary(TarloDatabase& database, QString query,
                                              std::optional<SearchResultType> filter)
{
    LibraryDao& library = database.libraryDao();
    SearchResult3 result;
    // The songs' read, the longest, starts first and runs on one reader
    // while the artists and then the albums are read on the other.
    LibraryDao& songLibrary = database.libraryDao();
    QCoro::Task<QList<SongsTableData>> songs =
        asks(filter, SearchResultType::songs) ? songLibrary.searchSongsByText(query) : nothing<SongsTableData>();
    // The error is kept and rethrown later because C++ allows no co_await inside a catch block,
    // and the songs' read must still be awaited. If that read fails too, its error is the one that
    // leaves.
    std::exception_ptr failed;
    try {
        if (asks(filter, SearchResultType::artists)) {
            const QList<ArtistsTableData> rows = co_await library.searchArtists(query, true);
            for (const ArtistsTableData& row : rows) {
                result.artists.append(artistFromLibraryRow(row));
            }
        }
        if (asks(filter, SearchResultType::albums)) {
            const QList<AlbumsTableData> rows = co_await library.searchAlbums(query);
            for (const AlbumsTableData& row : rows) {
                result.albums.append(searchAlbumOf(row));
            }
        }
    } catch (...) {
        failed = std::current_exception();
    }
    // Awaited even after a failure: the read uses songLibrary.
    const QList<SongsTableData> rows = co_await std::move(songs);
    if (failed) {
        std::rethrow_exception(failed);
    }
    for (const SongsTableData& row : rows) {
        result.songs.append(searchSongOf(row));
    }
    co_return result;
}

// One run of the pipeline; it checks after every await that it is still
// the current run and emits nothing once it is not.
struct SearchRun {
    // Static, with a guarded pointer and copied arguments, because the pipeline can be destroyed
    // while the run is suspended; self may be used only after current() has said yes.
    static QCoro::Task<void> run(QPointer<SearchPipeline> self, quint64 generation, Inputs in, QString query,
                                 std::optional<SearchResultType> filter, CancellationToken token)
    {
        const auto current = [&] { return self && self->isCurrent(generation); };
        const bool waited = co_await waitFor(in, SearchPipeline::kDebounce, token);
        if (!waited || !current()) {
            co_return;
        }
        // The genres' read starts first, so that it shares a reader with the
        // short artist and album reads rather than waiting behind the songs'.
        LibraryDao& genreLibrary = in->database->libraryDao();
        // Genres are read only for an unfiltered search, and only when their page is shown.
        QCoro::Task<QList<GenreSummary>> genreRead =
            !filter && in->showGenresPage() ? genreLibrary.searchGenres(query) : nothing<GenreSummary>();
        QCoro::Task<SearchResult3> localRead = searchLocalLibrary(*in->database, query, filter);
        std::exception_ptr failed;
        SearchResult3 found;
        try {
            found = co_await std::move(localRead);
        } catch (...) {
            failed = std::current_exception();
        }
        // Awaited even after a failure: the read uses genreLibrary.
        QList<GenreSummary> genres;
        try {
            genres = co_await std::move(genreRead);
        } catch (...) {
            // The first error wins: a genre failure is reported only if the local read succeeded.
            if (!failed) {
                failed = std::current_exception();
            }
        }
        // Leaves the coroutine and reaches fail() through the handler given in start(). A stale
        // run may throw here too; fail() drops it by its generation.
        if (failed) {
            std::rethrow_exception(failed);
        }
        if (!current()) {
            co_return;
        }
        const SearchResult3 local = narrowToFilter(found.rankedWith(query), filter);
        // False without a filter, since an empty optional equals no kind. With one of these two
        // filters the run ends after the local answer.
        const bool collectionsOnly = filter == SearchResultType::playlists || filter == SearchResultType::radio;
        const std::shared_ptr<SubsonicApiClient> api = in->api();
        if (in->isOffline() || collectionsOnly || !api) {
            self->publish(generation, SearchResultsState{local, {}, genres, false, false});
            co_return;
        }
        // Started before the server is asked, so the two overlap. The state published next has its
        // fourth value true, which marks the remote steps as still running.
        const std::optional<Completer<DeezerSearchHits>> catalog = startCatalogSearch(in, query, filter, token);
        self->publish(generation, SearchResultsState{local, {}, genres, true, false});

        std::optional<SearchResultsState> final;
        try {
            if (in->forceRemoteFailure()) {
                throw SearchStateError(kInjectedRemoteFailureMessage);
            }
            SubsonicCallOptions options;
            options.cancelToken = token;
            // A count of zero leaves a kind out: with the albums filter the server is asked for 0
            // artists, 20 albums and 0 songs.
            const int artistCount = asks(filter, SearchResultType::artists) ? 20 : 0;
            const int albumCount = asks(filter, SearchResultType::albums) ? 20 : 0;
            const int songCount = asks(filter, SearchResultType::songs) ? 20 : 0;
            const SearchResult3 answer = co_await api->search3(query, artistCount, albumCount, songCount, 0, options);
            // An answer that arrives after cancellation is thrown away here, before any merging or
            // catalogue wait.
            token.throwIfCancelled(QStringLiteral("search"));
            const SearchResult3 server = narrowToFilter(answer.rankedWith(query), filter);
            SearchResult3 merged = narrowToFilter(mergeLocalAndServer(server, local, query), filter);
            QList<SearchTopResult> top;
            if (catalog) {
                QElapsedTimer waitedFor;
                waitedFor.start();
                // The budget starts only now, after the server's answer. If the server took 400
                // ms, the catalogue has had those 400 ms plus the budget.
                const std::optional<DeezerSearchHits> hits = co_await hitsInTime(in, *catalog, token);
                if (!current()) {
                    co_return;
                }
                qint64 ranked = 0;
                const bool any = hits && (!hits->artists.isEmpty() || !hits->albums.isEmpty() || !hits->tracks.isEmpty());
                if (any) {
                    // Kept so that a failure while ranking falls back to the merge of server and
                    // local results, instead of losing the server's answer to the outer catch.
                    const SearchResult3 before = merged;
                    try {
                        LibraryDao& library = in->database->libraryDao();
                        const SearchResult3 withArtists =
                            co_await withCatalogArtistMatches(library, merged, hits->artists);
                        const DeezerSearchBoost boost = buildCatalogBoost(*hits, !filter, query, withArtists);
                        merged = withArtists.rankedWith(query, boost.popularity);
                        ranked = boost.popularity.artists.size() + boost.popularity.albums.size() +
                                 boost.popularity.songs.size();
                        top = boost.topResults;
                    } catch (const std::exception&) {
                        AppLogger::debug(QStringLiteral("Search: Deezer ranking failed: ") +
                                         errorText(std::current_exception()));
                        merged = before;
                        ranked = 0;
                        top.clear();
                    }
                }
                QMap<QString, qint64> counts;
                // 1 also when the hits came in time but were empty; 0 when they were late or their
                // search failed.
                counts.insert(QStringLiteral("inTime"), hits ? 1 : 0);
                counts.insert(QStringLiteral("ranked"), ranked);
                counts.insert(QStringLiteral("topResults"), top.size());
                in->recordSpan(QStringLiteral("search.deezerRank"), counts,
                               std::chrono::microseconds(waitedFor.nsecsElapsed() / 1000));
            }
            final = SearchResultsState{merged, top, genres, false, false};
        } catch (...) {
            // A failed, timed-out or cancelled server step: the local answer.
            final = SearchResultsState{local, {}, genres, false, true};
        }
        // Covers both outcomes above. A run cancelled by a restart lands in the catch with a
        // fallback state, and this check keeps it from being shown.
        if (current()) {
            self->publish(generation, final);
        }
    }
};

// Watches the inputs before the first start, so a later change to them restarts the search with
// the query and filter then set.
SearchPipeline::SearchPipeline(SearchPipelineInputs inputs, QObject* parent)
    : QObject(parent)
    , in_(std::make_shared<const SearchPipelineInputs>(std::move(inputs)))
{
    in_->watchInputs(this, [this] { restart(); });
    restart();
}

SearchPipeline::~SearchPipeline()
{
    // Raised before the cancel: the guarded pointer is still set during this destructor, so a run
    // resumed by the cancellation is stopped by the generation alone.
    ++generation_;
    if (token_) {
        token_->cancel(QStringLiteral("search disposed"));
    }
}

void SearchPipeline::setQuery(const QString& query)
{
    // Compares the untrimmed text, so going from "abc" to "abc " starts a new run although both
    // search for "abc".
    if (query == query_) {
        return;
    }
    query_ = query;
    restart();
}

void SearchPipeline::setFilter(std::optional<SearchResultType> filter)
{
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    restart();
}

void SearchPipeline::restart() { start(false); }

void SearchPipeline::retry() { start(true); }

// Results already shown stay in state_ until the new run publishes or fails. A retry also leaves
// loading_ as it is, while a restart sets it.
void SearchPipeline::start(bool keepShown)
{
    const quint64 generation = ++generation_;
    if (token_) {
        token_->cancel(QStringLiteral("search restarted"));
    }
    // A fresh token for each run, because the old one stays cancelled.
    token_ = CancellationToken();
    if (!keepShown) {
        loading_ = true;
    }
    emissions_ = 0;
    const QString trimmed = query_.trimmed();
    // A blank query publishes "no results state" at once, without a debounce and without emitting
    // restarted().
    if (trimmed.isEmpty()) {
        publish(generation, std::nullopt);
        return;
    }
    // A run that throws before it has an answer (the local read) would
    // otherwise leave the screen loading for good.
    const QPointer<SearchPipeline> self(this);
    launchDetached(SearchRun::run(self, generation, in_, trimmed, filter_, *token_), QStringLiteral("Search"),
                   [self, generation](std::exception_ptr error) {
                       if (self) {
                           self->fail(generation, errorText(error));
                       }
                   });
    emit restarted();
}

// The single way to store results, and it checks the generation itself. emissions_ counts within
// one start: 1 after an offline answer, 2 after a full online run.
void SearchPipeline::publish(quint64 generation, std::optional<SearchResultsState> state)
{
    if (!isCurrent(generation)) {
        return;
    }
    state_ = std::move(state);
    error_.reset();
    loading_ = false;
    ++emissions_;
    emit emitted();
}

void SearchPipeline::fail(quint64 generation, const QString& error)
{
    if (!isCurrent(generation)) {
        return;
    }
    // Clears the results as publish() clears the error, so the two are not set together.
    state_.reset();
    error_ = error;
    loading_ = false;
    ++emissions_;
    emit emitted();
}

} // namespace tarlo
