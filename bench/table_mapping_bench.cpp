// Reading song rows into records by column name, next to reading the same
// columns by position without records.

#include "bench/generated_songs.h"
#include "database/schema/schema_driver.h"
#include "database/tables/table_writer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tarlo;

constexpr int kRows = 20000;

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
    for (auto _ : state) {
        Statement select = db.prepare(QStringLiteral("SELECT * FROM songs ORDER BY id"));
        qint64 total = 0;
        while (select.step() == StepResult::Row) {
            total += songs.map(select).title.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MapSongRows)->Unit(benchmark::kMillisecond);

void BM_ReadSongColumnsByPosition(benchmark::State& state)
{
    Connection& db = database();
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
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadSongColumnsByPosition)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
