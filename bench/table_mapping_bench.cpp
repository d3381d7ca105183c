// Reading song rows into records by column name, next to reading the same
// columns by position without records. Prints both rates (medians of the
// repetitions) and their ratio on one line.

#include "common/application_support.h"
#include "bench/bench_ratio.h"
#include "bench/generated_songs.h"
#include "database/schema/schema_driver.h"
#include "database/tables/table_writer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tarlo;

constexpr int kRows = 20000;
constexpr int kIterations = 10;

// Rows per second of each repetition.
bench::RatioLine rates;

double rate(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return double(kRows) * double(state.iterations()) / elapsed.count();
}

Connection& database()
{
    static QTemporaryDir dir;
    static std::unique_ptr<Connection> connection = [] {
        auto db = Connection::open(dir.filePath(QStringLiteral("bench.sqlite")));
        ensureSchema(*db);
        Transaction transaction(*db);
        TableWriter writer(*db);
        const SongsTable songs;
        for (int i = 0; i < kRows; ++i) {
            writer.insert(songs, bench::generatedSong(i));
        }
        transaction.commit();
        return db;
    }();
    return *connection;
}

void BM_MapSongRows(benchmark::State& state)
{
    Connection& db = database();
    const SongsTable songs;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Statement select = db.prepare(QStringLiteral("SELECT * FROM songs ORDER BY id"));
        qint64 total = 0;
        while (select.step() == StepResult::Row) {
            total += songs.map(select).title.size();
        }
        benchmark::DoNotOptimize(total);
    }
    rates.addFigure(rate(state, start));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MapSongRows)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_ReadSongColumnsByPosition(benchmark::State& state)
{
    Connection& db = database();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Statement select = db.prepare(QStringLiteral("SELECT * FROM songs ORDER BY id"));
        qint64 total = 0;
        while (select.step() == StepResult::Row) {
            for (int column = 0; column < select.columnCount(); ++column) {
                total += select.columnIsNull(column) ? 0 : select.columnText(column).size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    rates.addFloor(rate(state, start));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadSongColumnsByPosition)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rates.print("records by name vs columns by position", "rows/s");
    return 0;
}
