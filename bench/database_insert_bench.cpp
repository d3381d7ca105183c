// Inserting 100k generated songs through TarloDatabase (change sets written
// by TableWriter in batched write transactions on the writer thread) next to
// a bare sqlite3 prepare/bind/step loop in one transaction, with the same
// pragmas and the same schema. Prints both rates and their ratio, by the
// clock and by the process's CPU time (steadier on a busy machine).

#include "bench_database.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "common/application_support.h"
#include "bench/generated_songs.h"
#include "database/connection_setup.h"
#include "database/reopening_executor.h"
#include "database/schema/schema_driver.h"
#include "database/tables/table_writer.h"
#include "database/tarlo_database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using bench::wait;

constexpr int kSongCount = 100000;
constexpr int kBatchSize = 2000;

// The columns that bench::generatedSong fills, in the same forms.
constexpr char kRawInsertSql[] =
    "INSERT INTO songs (id, title, artist_name, album_name, track, disc_number, duration, bit_rate, content_type, "
    "suffix, size, created_at, is_provisional, replay_gain_track_gain, genres) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const std::vector<SongsTableCompanion>& songs()
{
    static const std::vector<SongsTableCompanion> generated = [] {
        std::vector<SongsTableCompanion> rows;
        rows.reserve(kSongCount);
        for (int i = 0; i < kSongCount; ++i) {
            rows.push_back(bench::generatedSong(i));
        }
        return rows;
    }();
    return generated;
}

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// Over all iterations.
double rawRate = 0;
double layerRate = 0;
double rawCpuRate = 0;
double layerCpuRate = 0;
// Each run's rate, for the medians.
tarlo::bench::RatioLine insertRates;

// CPU seconds of all the process's threads (the writer's included).
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void requireAllRows(qint64 count)
{
    if (count != kSongCount) {
        throw std::runtime_error("not every song was inserted");
    }
}

void BM_RawSqliteInsert(benchmark::State& state)
{
    const auto& rows = songs();
    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("raw.sqlite"));
        {
            // The same schema, made once before the clock starts.
            auto schema = Connection::open(path);
            ensureSchema(*schema);
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        check(sqlite3_exec(db,
                           "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                           "PRAGMA cache_size = -8192; PRAGMA temp_store = MEMORY; "
                           "PRAGMA journal_size_limit = 67108864;",
                           nullptr, nullptr, nullptr),
              db);

        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, kRawInsertSql, -1, &stmt, nullptr), db);
        for (const SongsTableCompanion& s : rows) {
            bindText(stmt, 1, s.id.value());
            bindText(stmt, 2, s.title.value());
            bindText(stmt, 3, *s.artistName.value());
            bindText(stmt, 4, *s.albumName.value());
            sqlite3_bind_int64(stmt, 5, *s.track.value());
            sqlite3_bind_int64(stmt, 6, *s.discNumber.value());
            sqlite3_bind_int64(stmt, 7, *s.duration.value());
            sqlite3_bind_int64(stmt, 8, *s.bitRate.value());
            bindText(stmt, 9, *s.contentType.value());
            bindText(stmt, 10, *s.suffix.value());
            sqlite3_bind_int64(stmt, 11, *s.size.value());
            sqlite3_bind_int64(stmt, 12, s.createdAt.value()->toSecsSinceEpoch());
            sqlite3_bind_int64(stmt, 13, s.isProvisional.value() ? 1 : 0);
            sqlite3_bind_double(stmt, 14, *s.replayGainTrackGain.value());
            bindText(stmt, 15, QStringLiteral("[\"") + s.genres.value()->join(QStringLiteral("\",\"")) + QStringLiteral("\"]"));
            check(sqlite3_step(stmt), db);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        cpuSeconds += processCpuSeconds() - cpuStart;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
        sqlite3_close(db);
        insertRates.addFloor(rows.size() / elapsed.count());
        requireAllRows(*Connection::open(path)->queryInt64(QStringLiteral("SELECT count(*) FROM songs")));
    }
    rawRate = rows.size() * state.iterations() / seconds;
    rawCpuRate = rows.size() * state.iterations() / cpuSeconds;
    state.counters["rows_per_s"] = rawRate;
}

void BM_TarloDatabaseInsert(benchmark::State& state)
{
    const auto& rows = songs();
    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layer.sqlite"));
        TarloDatabase db(tarlo::bench::fileExecutor(path));
        wait(db.ensureOpenedForCleanup()); // opens and creates the schema before the clock starts

        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        auto insertAll = [&]() -> QCoro::Task<bool> {
            for (std::size_t first = 0; first < rows.size(); first += kBatchSize) {
                const std::size_t last = std::min(rows.size(), first + kBatchSize);
                auto batch = [&rows, first, last](Connection& c) {
                    TableWriter writer(c);
                    const SongsTable table;
                    for (std::size_t i = first; i < last; ++i) {
                        writer.insert(table, rows[i]);
                    }
                };
                co_await db.write(batch);
            }
            co_return true;
        };
        wait(insertAll());
        cpuSeconds += processCpuSeconds() - cpuStart;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
        insertRates.addFigure(rows.size() / elapsed.count());
        auto count = [](Connection& c) { return *c.queryInt64(QStringLiteral("SELECT count(*) FROM songs")); };
        requireAllRows(wait(db.read(count)));
        wait(db.close());
    }
    layerRate = rows.size() * state.iterations() / seconds;
    layerCpuRate = rows.size() * state.iterations() / cpuSeconds;
    state.counters["rows_per_s"] = layerRate;
}

BENCHMARK(BM_RawSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TarloDatabaseInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    insertRates.print("songs through TarloDatabase vs raw sqlite3", "rows/s");
    if (rawRate > 0 && layerRate > 0) {
        std::printf("raw sqlite3: %.0f rows/s\nTarloDatabase: %.0f rows/s\nratio: %.2f\n", rawRate, layerRate,
                    layerRate / rawRate);
        std::printf("by CPU time: raw %.0f rows/s, TarloDatabase %.0f rows/s, ratio: %.2f\n", rawCpuRate,
                    layerCpuRate, layerCpuRate / rawCpuRate);
    }
    return 0;
}
