// The local pass of the weekly ListenBrainz matching: 2 x 35 tracks against
// 100k generated songs (candidate rows, the snapshot, the matching), its
// time and the longest stretch it holds the event loop (a 1 ms timer
// measures the gaps), next to a bare loadTrackMatchCandidates of the same
// tracks.

#include "bench_database.h"
#include "bench_ratio.h"
#include "database/daos/library_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/home/data/listenbrainz_discover_matching.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using Clock = std::chrono::steady_clock;

// Also the offset for titles that must be missing from the library: rows use numbers 0 to 99999,
// so songTitle(n + kSongCount) matches no row's title.
constexpr int kSongCount = 100000;
constexpr int kTracks = 35;

using tarlo::bench::wait;
using tarlo::bench::waitMeasured;

// A made-up word per number: names share no word the way "Artist 1" and
// "Artist 2" would.
QString word(int n)
{
    static const char* const syllables[] = {"ka", "lo", "mi", "ren", "tu", "vos", "zel", "dra", "po", "qui",
                                            "sa", "nor", "fe", "gli", "ba", "yon"};
    QString out;
    int rest = n;
    // The body runs at least once, so 0 still gives "Ka" and out[0] below exists.
    do {
        out += QLatin1String(syllables[rest % 16]);
        rest /= 16;
    } while (rest > 0);
    out[0] = out[0].toUpper();
    return out;
}

// There are 997 different artists, so each has 100 or 101 of the songs. The product reads as (n %
// 997) * 7, which keeps both words tied to the same artist number.
QString artistName(int n)
{
    return word(n % 997 + 5000) + QLatin1Char(' ') + word(n % 997 * 7 + 70000);
}

// The first word alone makes the title unique. The largest n passed is below 200000, so n * 31
// stays under 6.2 million and fits an int.
QString songTitle(int n)
{
    return word(n + 200000) + QLatin1Char(' ') + word(n * 31 % 1000003 + 2000000);
}

// Members are destroyed in reverse order: the DAO before the database it refers to, and the folder
// with the database file last.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<LibraryDao> library;
    ListenBrainzDiscoverPlaylists playlists;

    Library()
    {
        const QString path = dir.filePath(QStringLiteral("matching.sqlite"));
        db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
        auto fill = [](Connection& connection) {
            // One prepared statement serves all the rows; the reset after each run readies it for
            // the next bindings.
            Statement insert = connection.prepare(QStringLiteral(
                "INSERT INTO songs (id, title, artist_name, album_name, duration) VALUES (?, ?, ?, ?, ?)"));
            for (int n = 0; n < kSongCount; ++n) {
                insert.bindText(1, QStringLiteral("song-%1").arg(n));
                insert.bindText(2, songTitle(n));
                insert.bindText(3, artistName(n));
                insert.bindText(4, QStringLiteral("Album %1").arg(n % 4999));
                insert.bindInt64(5, 180 + n % 120);
                insert.run();
                insert.reset();
            }
        };
        wait(db->write(fill));
        library = std::make_unique<LibraryDao>(*db);
        // Comes after the rows are written, so that the index is refreshed from the full table.
        waitMeasured(library->refreshSongSearchIndex());
        // Two weekly playlists; every other track is in the library.
        for (int p = 0; p < 2; ++p) {
            ListenBrainzDiscoverPlaylist playlist;
            playlist.playlist.identifier = QStringLiteral("pl-%1").arg(p);
            playlist.playlist.sourcePatch = p == 0 ? QStringLiteral("weekly-exploration") : QStringLiteral("weekly-jams");
            for (int t = 0; t < kTracks; ++t) {
                // The largest product is 69 * 1307 = 90183, so the 70 tracks land on 70 different
                // songs spread over the table.
                const int n = (p * kTracks + t) * 1307 % kSongCount;
                ListenBrainzPlaylistTrack track;
                // Even t takes a stored title, odd t an absent one under an artist that does
                // exist. For p = 1, t = 1, n is 47052 and the title is that of number 147052. Each
                // playlist thus has 18 exact counterparts, 36 in all.
                track.title = t % 2 == 0 ? songTitle(n) : songTitle(n + kSongCount);
                track.creator = artistName(n);
                playlist.playlist.tracks.append(track);
                ListenBrainzResolvedRecommendation recommendation;
                recommendation.track = track;
                playlist.recommendations.append(recommendation);
            }
            playlists.append(playlist);
        }
    }
    // Waits for the close to finish while the members, and the folder under the database, still
    // exist.
    ~Library() { wait(db->close()); }

    // The pairs are artist first, title second, the order loadTrackMatchCandidates is given them
    // in.
    QList<std::pair<QString, QString>> keys() const
    {
        QList<std::pair<QString, QString>> out;
        for (const ListenBrainzMatchQueryKey& key : listenBrainzMatchQueryKeys(playlists)) {
            out.append({key.artist, key.title});
        }
        return out;
    }
};

// Shared by both benchmarks, so they measure against the same rows and the table is filled once.
std::unique_ptr<Library> shared;

// The first call builds the library. Both benchmarks call it before their timing loop, which keeps
// the filling out of the figures.
Library& lib()
{
    if (!shared) {
        shared = std::make_unique<Library>();
    }
    return *shared;
}

// Both lines collect across the two benchmarks: the matching pass adds the figures, the bare load
// the floors, and main prints them once both have run.
tarlo::bench::RatioLine times;
tarlo::bench::RatioLine blocks;

// Playlists and keys come by value because the coroutine's frame has to keep them across its
// suspensions. The DAO is a bare pointer and must outlive the task.
QCoro::Task<int> localPass(LibraryDao* library, ListenBrainzDiscoverPlaylists playlists,
                           QList<std::pair<QString, QString>> keys)
{
    // A new state for each pass, so no iteration starts with what an earlier one left in it.
    ListenBrainzDiscoverState state;
    QList<SongsTableData> rows = co_await library->loadTrackMatchCandidates(std::move(keys));
    // Built once from the candidate rows, then used for both playlists, which are resolved one
    // after the other.
    std::shared_ptr<const LocalTrackMatchSnapshot> snapshot = co_await loadLocalTrackMatchSnapshot(state, 1, rows);
    int matched = 0;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        const ListenBrainzDiscoverPlaylist resolved =
            co_await resolveListenBrainzDiscoverMatches(state, 1, snapshot, playlist);
        matched += int(std::count_if(resolved.recommendations.cbegin(), resolved.recommendations.cend(), isPlayable));
    }
    co_return matched;
}

void BM_LocalMatchingPass(benchmark::State& state)
{
    Library& l = lib();
    double longest = 0;
    int matched = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The keys are built and the playlists copied after the clock starts, so the time includes
        // both. The bare load also builds its keys inside its timed part, which keeps the two
        // comparable.
        auto [count, gap] = waitMeasured(localPass(l.library.get(), l.playlists, l.keys()));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // UseManualTime makes the benchmark report this value instead of its own clock.
        state.SetIterationTime(seconds);
        times.addFigure(seconds * 1000);
        blocks.addFigure(gap);
        longest = std::max(longest, gap);
        matched = count;
    }
    // The count from the last iteration, while the longest block is the maximum over all five.
    state.counters["matched"] = matched;
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_LocalMatchingPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareCandidateLoad(benchmark::State& state)
{
    Library& l = lib();
    double longest = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto [candidates, gap] = waitMeasured(l.library->loadTrackMatchCandidates(l.keys()));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.addFloor(seconds * 1000);
        blocks.addFloor(gap);
        longest = std::max(longest, gap);
        // Read only for the counter: how many candidate rows the 70 tracks bring back.
        rows = std::size_t(candidates.size());
    }
    state.counters["rows"] = double(rows);
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_BareCandidateLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Created before any benchmark runs, since the database tasks are waited for on the Qt event
    // loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    times.print("weekly matching, local pass of 2 x 35 tracks over 100k songs vs a bare candidate load", "ms");
    blocks.print("longest UI-thread block of the local matching pass vs a bare candidate load", "ms");
    // Destroyed here and not with the other globals: its destructor waits for the database to
    // close, which has to happen while app still exists. If no benchmark ran, the pointer is null
    // and this does nothing.
    shared.reset();
    return 0;
}
