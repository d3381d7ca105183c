// Reading song rows into records by column name, next to reading the same
// columns by position, each by its stored type, without records, the two in
// turns. Prints both rates
// (medians of the pairs) and the median of the pairs' ratios, by the clock
// and by CPU time.

#include "common/application_support.h"
#include "bench/bench_ratio.h"
#include "bench/generated_songs.h"
#include "database/schema/schema_driver.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


namespace {

using namespace tarlo;

constexpr int kRows = 20000;
constexpr int kPairs = 15;

// Rows per second of each pair, by the clock and by CPU time.
bench::PairedTimes rates(bench::PairedTimes::As::Rate, kRows);

Connection& database()
{
    static QTemporaryDir dir;
    static std::unique_ptr<Connection> connection = [] {
        auto db = Connection::open(dir.filePath(QStringLiteral("bench.sqlite")));
        ensureSchema(*db);
        Transaction transaction(*db);
        TableWriter writer(*db);
        const SongsTable& songs = unattachedTables().songsTable();
        for (int i = 0; i < kRows; ++i) {
            writer.insert(songs, bench::generatedSong(i));
        }
        transaction.commit();
        return db;
    }();
    return *connection;
}

bench::RunTime mapSongRows()
{
    Connection& db = database();
    const SongsTable& songs = unattachedTables().songsTable();
    const bench::RunClock clock;
    Statement select = db.prepare(QStringLiteral("SELECT * FROM songs ORDER BY id"));
    qint64 total = 0;
    while (select.step() == StepResult::Row) {
        total += songs.map(select).title.size();
    }
    benchmark::DoNotOptimize(total);
    return clock.elapsed();
}

bench::RunTime readSongColumnsByPosition()
{
    Connection& db = database();
    const bench::RunClock clock;
    Statement select = db.prepare(QStringLiteral("SELECT * FROM songs ORDER BY id"));
    qint64 total = 0;
    while (select.step() == StepResult::Row) {
        // Each value as it is stored: a record does not turn numbers into text either.
        for (int column = 0; column < select.columnCount(); ++column) {
            switch (select.columnType(column)) {
            case ColumnType::Integer:
                total += select.columnInt64(column) & 1;
                break;
            case ColumnType::Float:
                total += select.columnDouble(column) > 0 ? 1 : 0;
                break;
            case ColumnType::Text:
                total += select.columnText(column).size();
                break;
            case ColumnType::Blob:
                total += select.columnBlob(column).size();
                break;
            case ColumnType::Null:
                break;
            }
        }
    }
    benchmark::DoNotOptimize(total);
    return clock.elapsed();
}

// One pair an iteration, records first; a first pair warms the page cache.
void BM_MapAndReadInTurns(benchmark::State& state)
{
    mapSongRows();
    readSongColumnsByPosition();
    for (auto _ : state) {
        const bench::RunTime mapped = mapSongRows();
        const bench::RunTime read = readSongColumnsByPosition();
        rates.add(mapped, read);
    }
    state.SetItemsProcessed(state.iterations() * kRows * 2);
}
BENCHMARK(BM_MapAndReadInTurns)->Unit(benchmark::kMillisecond)->Iterations(kPairs);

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
