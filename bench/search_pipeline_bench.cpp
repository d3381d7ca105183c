// The search pipeline over 100k generated songs (with artists and albums):
// from the keystroke to its first (library) and its final (server merged)
// emission, the debounce taken out, for 1 and 3 letters and two words, next
// to the bare searchLocalLibrary calls. The server is a loopback stub that
// answers an empty searchResult3 at once, so the figure is our own work.
// Also: the playlist and station matches per keystroke over 5,000
// playlists next to a bare relevanceTierOf loop, and a 10,000-entry
// playlist's entries and one filter key.

#include "bench_database.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "search_library.h"
#include "api/subsonic_api_client.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/playlists/presentation/playlist_detail_screen.h"
#include "features/search/domain/search_result_ranker.h"
#include "features/search/data/search_pipeline.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace tarlo;
using bench::wait;
using Clock = std::chrono::steady_clock;

// Spread over 4,999 albums this makes 20 songs each, and 21 for al-0 to al-19.
constexpr int kSongCount = 100000;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy, so callers can ask for several percentiles of one vector. Needs at least one
// sample. The index is q times the count, cut to a whole number and held to the last element: of
// 20 samples, 0.95 gives index 19, the slowest, and 0.5 gives index 10.
double percentile(std::vector<double> samples, double q)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))];
}

// Members go in reverse order, so the client goes before the server it talks to, and the directory
// goes last, after the database whose file it holds.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<test::LoopbackHttpServer> server;
    std::shared_ptr<SubsonicApiClient> api;

    Library()
    {
        const QString path = dir.filePath(QStringLiteral("search.sqlite"));
        db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
        auto fill = [](Connection& connection) { bench::fillSearchLibrary(connection, kSongCount); };
        wait(db->write(fill));
        LibraryDao dao(*db);
        // Has to follow the fill, so that the index is built from the rows just written.
        wait(dao.refreshSongSearchIndex());
        // Gives the same empty answer whatever the request, so the merge step gets no server songs
        // to add.
        server = std::make_unique<test::LoopbackHttpServer>([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response::subsonicOk(R"("searchResult3":{})");
        });
        api = std::make_shared<SubsonicApiClient>(
            SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                               SubsonicAuthType::token},
            server->baseUrl().toString());
    }

    // The close is waited for here, before the members and the directory with the file are
    // destroyed.
    ~Library() { wait(db->close()); }
};

std::unique_ptr<Library> shared;

// Builds the library on first use and keeps it for all queries and repetitions. A run filtered to
// the other benchmarks never pays for the 100,000 inserts.
Library& library()
{
    if (!shared) {
        shared = std::make_unique<Library>();
    }
    return *shared;
}

// The benchmark's argument is an index into this array, so the DenseRange below has to change with
// its length.
const char* const kQueries[] = {"a", "gen", "plain title"};

// Keyed by query index, which also makes main print them in query order. Each repetition adds one
// figure and one floor.
std::map<int, bench::RatioLine> firstLines;
std::map<int, bench::RatioLine> finalLines;
bench::RatioLine matchesLine;
bench::RatioLine filterLine;

// Stands in for the pipeline's debounce: it finishes at once with true and looks at neither the
// duration nor the token.
QCoro::Task<bool> noDelay(std::chrono::milliseconds, CancellationToken)
{
    co_return true;
}

// Each iteration times one query from setQuery to the emission that is no longer loading from the
// server, then times the bare library search for the same query as its floor.
void BM_KeystrokeToResults(benchmark::State& state)
{
    Library& lib = library();
    const QString query = QString::fromUtf8(kQueries[state.range(0)]);
    // Online, with a client, so the server search takes part; the catalogue is off. The
    // watchInputs stub drops its callback, so no change of inputs can start another search in the
    // middle of a run.
    SearchPipelineInputs in{
        .database = lib.db.get(),
        .api = [&lib] { return lib.api; },
        .isOffline = [] { return false; },
        .showGenresPage = [] { return false; },
        .forceRemoteFailure = [] { return false; },
        .catalogAllowed = [] { return false; },
        .recordSpan = [](const QString&, const QMap<QString, qint64>&, std::chrono::microseconds) {},
        .watchInputs = [](QObject*, std::function<void()>) {},
        .options = {.delay = noDelay},
    };
    SearchPipeline pipeline(std::move(in));
    std::vector<double> first;
    std::vector<double> final;
    std::vector<double> floor;
    for (auto _ : state) {
        // Back to an empty query before the clock starts, so that each iteration makes the same
        // change, from nothing to the whole query.
        pipeline.setQuery(QString());
        const auto start = Clock::now();
        std::optional<Clock::time_point> firstAt;
        QEventLoop loop;
        // Connected before the query is set, so that even an emission made inside setQuery is
        // noted.
        const auto connection = QObject::connect(&pipeline, &SearchPipeline::emitted, &loop, [&] {
            if (!firstAt) {
                firstAt = Clock::now();
            }
            // The library's emission comes while the server is still being asked, so the loop runs
            // on until that flag is down.
            if (pipeline.state() && !pipeline.state()->isLoadingRemote) {
                loop.quit();
            }
        });
        pipeline.setQuery(query);
        loop.exec();
        QObject::disconnect(connection);
        const auto end = Clock::now();
        // firstAt is set by now: the loop ends only through the handler, which notes the time
        // before it can quit.
        first.push_back(millis(*firstAt - start));
        final.push_back(millis(end - start));
        // The library wants seconds. The bare search below stays out of this time and goes only
        // into the floor.
        state.SetIterationTime(millis(end - start) / 1000.0);
        const auto bare = Clock::now();
        wait(searchLocalLibrary(*lib.db, query, std::nullopt));
        floor.push_back(millis(Clock::now() - bare));
    }
    // With 20 iterations the 95th percentile is the slowest one. Both lines share one floor, so
    // the final line's distance from it also holds the server's round trip and the merge.
    firstLines[int(state.range(0))].addFigure(percentile(first, 0.95));
    finalLines[int(state.range(0))].addFigure(percentile(final, 0.95));
    firstLines[int(state.range(0))].addFloor(percentile(floor, 0.95));
    finalLines[int(state.range(0))].addFloor(percentile(floor, 0.95));
    std::printf("\"%s\": first p50 %.2f p95 %.2f ms, final p50 %.2f p95 %.2f ms, bare searchLocalLibrary p50 %.2f "
                "p95 %.2f ms\n",
                kQueries[state.range(0)], percentile(first, 0.5), percentile(first, 0.95), percentile(final, 0.5),
                percentile(final, 0.95), percentile(floor, 0.5), percentile(floor, 0.95));
    std::fflush(stdout);
}
BENCHMARK(BM_KeystrokeToResults)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

QList<PlaylistsTableData> manyPlaylists()
{
    QList<PlaylistsTableData> rows;
    for (int n = 0; n < 5000; ++n) {
        PlaylistsTableData row;
        row.id = QStringLiteral("pl-%1").arg(n);
        row.name = QStringLiteral("Caf\u00E9 Mix Vol. %1 for the road").arg(n);
        rows.append(row);
    }
    return rows;
}

// The names are folded once, outside the timing, as the collection is kept between keystrokes; the
// bare loop hands relevanceTierOf the raw name for every row and key. The keys are typed without
// the accent that the names carry.
void BM_CollectionMatchesPerKeystroke(benchmark::State& state)
{
    const QList<PlaylistsTableData> rows = manyPlaylists();
    const FoldedCollection<PlaylistsTableData> folded(rows, [](const PlaylistsTableData& p) { return p.name; });
    const QStringList keys = {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"),
                              QStringLiteral("cafe"), QStringLiteral("cafe mix 12")};
    std::vector<double> ours;
    std::vector<double> bare;
    int found = 0;
    for (auto _ : state) {
        for (const QString& key : keys) {
            auto start = Clock::now();
            // Overwritten by each key, so the hits counter shows the matches of the last one,
            // "cafe mix 12".
            found = int(folded.matches(key).size());
            ours.push_back(millis(Clock::now() - start));
            start = Clock::now();
            int kept = 0;
            for (const PlaylistsTableData& row : rows) {
                kept += relevanceTierOf(row.name, key) != SearchRelevanceTier::other ? 1 : 0;
            }
            benchmark::DoNotOptimize(kept);
            bare.push_back(millis(Clock::now() - start));
        }
        // Reports the last key's time only. The percentiles below take in all five keys, 100
        // samples a repetition.
        state.SetIterationTime(ours.back() / 1000.0);
    }
    matchesLine.addFigure(percentile(ours, 0.95));
    matchesLine.addFloor(percentile(bare, 0.95));
    state.counters["hits"] = found;
}
BENCHMARK(BM_CollectionMatchesPerKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

void BM_LargePlaylistFilterKey(benchmark::State& state)
{
    QList<SongsTableData> songs;
    for (int n = 0; n < 10000; ++n) {
        SongsTableData row;
        // Ids repeat after 7,000, so rows 7000 to 9999 bring back song-0 to song-2999 and the
        // playlist holds the same song twice, as real ones may.
        row.id = QStringLiteral("song-%1").arg(n % 7000);
        row.title = QStringLiteral("Plain generated title %1").arg(n);
        row.artistName = QStringLiteral("Artist %1").arg(n % 97);
        row.albumName = QStringLiteral("Album %1").arg(n % 499);
        songs.append(row);
    }
    std::vector<double> entries;
    std::vector<double> key;
    for (auto _ : state) {
        auto start = Clock::now();
        // Building the entries is timed apart from the filter, since it serves as the floor that
        // one filter key is set against.
        const QList<PlaylistEntry> all = playlistEntries(QStringLiteral("local:big"), songs);
        entries.push_back(millis(Clock::now() - start));
        start = Clock::now();
        benchmark::DoNotOptimize(visiblePlaylistEntries(all, QStringLiteral("artist 4"), std::nullopt).size());
        key.push_back(millis(Clock::now() - start));
        state.SetIterationTime(key.back() / 1000.0);
    }
    filterLine.addFigure(percentile(key, 0.95));
    filterLine.addFloor(percentile(entries, 0.95));
}
BENCHMARK(BM_LargePlaylistFilterKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

} // namespace

// The application object comes first, as the benchmarks run event loops. The summary lines wait
// until all repetitions have added their figures.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A query that was filtered out has no entry in the map and so prints no line.
    for (const auto& [index, line] : firstLines) {
        line.print((std::string("first emission \"") + kQueries[index] + "\" p95 vs bare searchLocalLibrary").c_str(),
                   "ms");
    }
    for (const auto& [index, line] : finalLines) {
        line.print((std::string("final emission \"") + kQueries[index] + "\" p95 vs bare searchLocalLibrary").c_str(),
                   "ms");
    }
    matchesLine.print("collection matches per key over 5000 playlists p95 vs bare relevanceTierOf loop", "ms");
    filterLine.print("10000-entry playlist one filter key p95 vs building its entries", "ms");
    // Closing the database waits on a task, so it is done here while the application still exists;
    // left to static destruction it would run after app is gone.
    shared.reset();
    return 0;
}
