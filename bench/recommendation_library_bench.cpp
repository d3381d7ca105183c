// The personal radio's eligible library over 100k generated songs: how long
// one build takes and the longest stretch it holds the event loop (a 1 ms
// timer measures the gaps), next to a bare read of the same rows.

#include "bench_database.h"
#include "bench_ratio.h"
#include "database/daos/dao_support.h"
#include "database/daos/cache_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/integrations/data/recommendation_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>
#include <chrono>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using Clock = std::chrono::steady_clock;

constexpr int kSongCount = 100000;

using tarlo::bench::wait;
using tarlo::bench::waitMeasured;

// Member order carries the teardown: the destructor waits for the database to close, then the DAOs
// go before the `db` they were built on, and `dir` goes last and deletes the file.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<LibraryDao> library;
    std::unique_ptr<CacheDao> cache;
    std::unique_ptr<HistoryDao> history;

    Library()
    {
        const QString path = dir.filePath(QStringLiteral("radio.sqlite"));
        db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
        auto fill = [](Connection& connection) {
            Statement insert = connection.prepare(QStringLiteral(
                "INSERT INTO songs (id, title, artist_name, album_name, starred) VALUES (?, ?, ?, ?, ?)"));
            // One prepared statement serves every row. The moduli shape the library: 997 artists
            // get about 100 songs each, 4999 albums about 20, and every seventh song is starred,
            // 14,286 in all. Song 1000 is by "Artist 3", on "Album 1000", "Remastered 2000" and
            // not starred.
            for (int n = 0; n < kSongCount; ++n) {
                insert.bindText(1, QStringLiteral("song-%1").arg(n));
                insert.bindText(2, QStringLiteral("Generated title %1 (Remastered %2)").arg(n).arg(1990 + n % 30));
                insert.bindText(3, QStringLiteral("Artist %1").arg(n % 997));
                insert.bindText(4, QStringLiteral("Album %1").arg(n % 4999));
                if (n % 7 == 0) {
                    insert.bindInt64(5, 1600000000 + n);
                } else {
                    // SQLite keeps bound values across a reset, so the null has to be bound:
                    // otherwise song 1 could take over song 0's starred value.
                    insert.bindNull(5);
                }
                insert.run();
                insert.reset();
            }
        };
        wait(db->write(fill));
        library = std::make_unique<LibraryDao>(*db);
        cache = std::make_unique<CacheDao>(*db);
        history = std::make_unique<HistoryDao>(*db);
    }
    ~Library() { wait(db->close()); }
};

// Filled by the first lib() call and used by both benchmarks. main() resets it while `app` still
// exists, because ~Library waits for the database to close.
std::unique_ptr<Library> shared;

Library& lib()
{
    if (!shared) {
        shared = std::make_unique<Library>();
    }
    return *shared;
}

// Each run's longest UI-thread block: the build's, and a bare read's.
tarlo::bench::RatioLine blocks;

void BM_EligibleLibraryBuild(benchmark::State& state)
{
    Library& l = lib();
    double longest = 0;
    std::size_t songs = 0;
    for (auto _ : state) {
        // Both API clients are null and the artist lookup answers an empty hash at once, so these
        // inputs give the build no server to wait for. The file check does look at the disk, but
        // the fixture adds no cached tracks.
        RecommendationServiceInputs inputs{
            .database = l.db.get(),
            .library = l.library.get(),
            .cache = l.cache.get(),
            .history = l.history.get(),
            .subsonic = [] { return std::shared_ptr<SubsonicApiClient>(); },
            .networkType = [] { return NetworkType::wifi; },
            .policy = [] { return IntegrationPolicy::closed(); },
            .lastFm = []() -> LastFmApiClient* { return nullptr; },
            .libraryArtistsByName = [](QStringList) -> QCoro::Task<QHash<QString, QString>> { co_return {}; },
            .cachedFileExists = [](const CachedTracksTableData& row) { return QFileInfo::exists(row.filePath); },
        };
        // Made anew for each run, before the clock starts, so nothing held in an earlier service
        // can shorten a later build.
        RecommendationService service(inputs);
        const auto start = Clock::now();
        auto [eligible, gap] = waitMeasured(service.eligibleLibrary(RadioFilters{}));
        // With UseManualTime this value, in seconds, is the time that gets reported.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The counter keeps only the worst gap, while `blocks` gets one from each run: gaps of 3,
        // 9 and 4 ms would show as 9.
        longest = std::max(longest, gap);
        blocks.addFigure(gap);
        songs = std::size_t(eligible.songs.size());
    }
    state.counters["songs"] = double(songs);
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_EligibleLibraryBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Gives the floor for the build's block: the same table read whole into rows, with no eligibility
// work after it.
void BM_BareSongRead(benchmark::State& state)
{
    Library& l = lib();
    double longest = 0;
    std::size_t songs = 0;
    for (auto _ : state) {
        auto read = [](Connection& connection) {
            return dao::allRows<SongsTable>(connection, QStringLiteral("SELECT * FROM songs ORDER BY rowid"));
        };
        const auto start = Clock::now();
        auto [rows, gap] = waitMeasured(l.db->read(std::move(read)));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        longest = std::max(longest, gap);
        blocks.addFloor(gap);
        songs = std::size_t(rows.size());
    }
    state.counters["songs"] = double(songs);
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_BareSongRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The order matters: `app` has to exist before a benchmark turns the event loop, and `blocks` can
// compare the two only once both have run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    blocks.print("longest UI-thread block of the eligible-library build vs a bare read of the songs", "ms");
    shared.reset();
    return 0;
}
