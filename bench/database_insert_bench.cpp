// Inserting 100k generated songs through TarloDatabase (change sets written
// by TableWriter in batched write transactions on the writer thread) next to
// a bare sqlite3 prepare/bind/step loop in one transaction, with the same
// pragmas and the same schema, the two in turns. Prints both rates and their
// ratio, by the clock and by the process's CPU time (steadier on a busy
// machine).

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
#include "database/tables/database_tables.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using bench::wait;

constexpr int kSongCount = 100000;
// 100,000 songs make 50 write transactions through the layer, against one in the bare loop.
constexpr int kBatchSize = 2000;

// The columns that bench::generatedSong fills, in the same forms.
constexpr char kRawInsertSql[] =
    "INSERT INTO songs (id, title, artist_name, album_name, track, disc_number, duration, bit_rate, content_type, "
    "suffix, size, created_at, is_provisional, replay_gain_track_gain, genres) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Built on the first call and kept for the whole process. Nothing changes the rows afterwards, so
// both sides insert the same data and the batches can hold a reference to them.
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

// SQLITE_DONE and SQLITE_ROW are successes too: a finished INSERT steps to SQLITE_DONE. The
// message belongs to the connection's latest error, so call this straight after the call it
// checks.
void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
// returns. Indexes start at 1.
void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// Each pair's rates, by the clock and by CPU time.
tarlo::bench::PairedTimes insertRates(tarlo::bench::PairedTimes::As::Rate, kSongCount);

// Keeps a run that lost rows from being reported as a fast one.
void requireAllRows(qint64 count)
{
    if (count != kSongCount) {
        throw std::runtime_error("not every song was inserted");
    }
}

bench::RunTime rawInsert()
{
    const auto& rows = songs();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.sqlite"));
    {
        // The same schema, made once before the clock starts.
        auto schema = Connection::open(path);
        ensureSchema(*schema);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // Run before BEGIN because SQLite ignores a change of foreign_keys inside a transaction and
    // cannot switch to WAL there. A negative cache_size is in KiB, so -8192 is 8 MiB; the journal
    // limit is in bytes, 64 MiB.
    check(sqlite3_exec(db,
                       "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                       "PRAGMA cache_size = -8192; PRAGMA temp_store = MEMORY; "
                       "PRAGMA journal_size_limit = 67108864;",
                       nullptr, nullptr, nullptr),
          db);

    const bench::RunClock clock;
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, kRawInsertSql, -1, &stmt, nullptr), db);
    for (const SongsTableCompanion& s : rows) {
        bindText(stmt, 1, s.id.value());
        bindText(stmt, 2, s.title.value());
        // value() gives an optional here, which the star unwraps, so the generated songs must have
        // all of these columns filled.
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
        // The genres are stored as a JSON array in text: Rock and Pop become ["Rock","Pop"].
        // Nothing is escaped, so the names must hold no quotes or backslashes.
        bindText(stmt, 15, QStringLiteral("[\"") + s.genres.value()->join(QStringLiteral("\",\"")) + QStringLiteral("\"]"));
        check(sqlite3_step(stmt), db);
        // Makes the statement ready to step again. Reset keeps the old bindings, but the next song
        // overwrites all 15.
        sqlite3_reset(stmt);
    }
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // Read before the close, because closing the last connection to a WAL database also
    // checkpoints it.
    const bench::RunTime time = clock.elapsed();
    sqlite3_close(db);
    requireAllRows(*Connection::open(path)->queryInt64(QStringLiteral("SELECT count(*) FROM songs")));
    return time;
}

// The same songs through the database layer, with the clock covering the batches and the waits
// between this thread and the writer.
bench::RunTime layerInsert()
{
    const auto& rows = songs();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layer.sqlite"));
    TarloDatabase db(tarlo::bench::fileExecutor(path));
    wait(db.ensureOpenedForCleanup()); // opens and creates the schema before the clock starts

    const bench::RunClock clock;
    auto insertAll = [&]() -> QCoro::Task<bool> {
        // Each batch is awaited before the next is queued, so one is in flight at a time. The
        // lambda copies its bounds and refers to the rows, which outlive it.
        for (std::size_t first = 0; first < rows.size(); first += kBatchSize) {
            const std::size_t last = std::min(rows.size(), first + kBatchSize);
            auto batch = [&rows, first, last](Connection& c) {
                TableWriter writer(c);
                const SongsTable& table = unattachedTables().songsTable();
                for (std::size_t i = first; i < last; ++i) {
                    writer.insert(table, rows[i]);
                }
            };
            co_await db.write(batch);
        }
        co_return true;
    };
    wait(insertAll());
    const bench::RunTime time = clock.elapsed();
    auto count = [](Connection& c) { return *c.queryInt64(QStringLiteral("SELECT count(*) FROM songs")); };
    requireAllRows(wait(db.read(count)));
    // The database is closed before its temporary folder is removed; `dir` is declared first and
    // so destroyed last.
    wait(db.close());
    return time;
}

// One pair an iteration: the layer, then the bare loop.
void BM_InsertInTurns(benchmark::State& state)
{
    // Generates the songs now, so that the first pair does not pay for it.
    songs();
    for (auto _ : state) {
        const bench::RunTime layer = layerInsert();
        const bench::RunTime raw = rawInsert();
        insertRates.add(layer, raw);
        // The library's own time is the sum of the pair; the comparison comes from insertRates,
        // which main prints at the end.
        state.SetIterationTime(layer.wallSeconds + raw.wallSeconds);
    }
}
BENCHMARK(BM_InsertInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    insertRates.print("songs through TarloDatabase vs raw sqlite3", "rows/s");
    return 0;
}
