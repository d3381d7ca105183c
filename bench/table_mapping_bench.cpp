// Reading song rows into records by column name, next to reading the same
// columns by position without records. Prints both rates and their ratio.

#include "common/application_support.h"
#include "bench/generated_songs.h"
#include "database/schema/schema_driver.h"
#include "database/tables/table_writer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace tarlo;

constexpr int kRows = 20000;

// Rows per second over all iterations.
double byNameRate = 0;
double byPositionRate = 0;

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
    byNameRate = rate(state, start);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MapSongRows)->Unit(benchmark::kMillisecond);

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
    byPositionRate = rate(state, start);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadSongColumnsByPosition)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (byNameRate > 0 && byPositionRate > 0) {
        std::printf("records by name: %.0f rows/s\ncolumns by position: %.0f rows/s\nratio: %.2f\n", byNameRate,
                    byPositionRate, byNameRate / byPositionRate);
    }
    return 0;
}
