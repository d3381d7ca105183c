// The song identity reconciler moving 20k provisional songs (each in a
// playlist and the play queue) to the server's new ids, one remap
// transaction per song as a sync run applies them, next to a single
// transaction of prepared UPDATEs over the same rows. Reports the wall time
// and the longest the UI event loop went without a turn (a 1 ms timer
// measures the gaps between its ticks). The two run in turns; the last
// lines give both times (medians of the pairs) and the median of the pairs'
// ratios, by the clock and by CPU time, and the longest UI stall (with the
// UI thread's own CPU time in a stall, which load does not lengthen). The bare
// updates run on the UI thread and block it throughout.

#include "bench_database.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "common/application_support.h"
#include "database/daos/dao_support.h"
#include "database/daos/song_identity_dao.h"
#include "database/reopening_executor.h"
#include "database/schema/schema_driver.h"
#include "database/tarlo_database.h"
#include "features/library/data/song_identity_reconciler.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

using namespace tarlo;
using bench::wait;
using Clock = std::chrono::steady_clock;

constexpr int kSongCount = 20000;

// Milliseconds of each pair, and the longest UI stall of the remaps.
bench::PairedTimes times(bench::PairedTimes::As::Millis);
double longestRemapStallMs = 0;
double longestRemapStallCpuMs = 0;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void run(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

// p<i> provisional, s<i> the server's copy with the same metadata; every
// provisional song sits in one playlist and the play queue.
void seed(const QString& path)
{
    {
        auto schema = Connection::open(path);
        ensureSchema(*schema);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    run(db, "PRAGMA journal_mode = WAL; BEGIN;"
            "INSERT INTO playlists (id, name) VALUES ('pl', 'Mine');"
            "INSERT INTO play_queue (id, updated_at) VALUES (1, 1);");
    sqlite3_stmt* song = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO songs (id, title, artist_name, album_name, duration, track, is_provisional) "
                       "VALUES (?1, 'Title ' || ?2, 'Artist ' || (?2 % 97), 'Album ' || (?2 % 991), 180 + ?2 % 60, "
                       "?2 % 12 + 1, ?3)",
                       -1, &song, nullptr);
    sqlite3_stmt* refs = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('pl', ?1, ?2)", -1,
                       &refs, nullptr);
    sqlite3_stmt* queue = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, ?1, ?2)", -1,
                       &queue, nullptr);
    for (int i = 0; i < kSongCount; ++i) {
        for (const bool provisional : {true, false}) {
            const QByteArray id = (provisional ? "p" : "s") + QByteArray::number(i);
            sqlite3_bind_text(song, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(song, 2, i);
            sqlite3_bind_int(song, 3, provisional ? 1 : 0);
            sqlite3_step(song);
            sqlite3_reset(song);
            if (provisional) {
                for (sqlite3_stmt* s : {refs, queue}) {
                    sqlite3_bind_text(s, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int(s, 2, i);
                    sqlite3_step(s);
                    sqlite3_reset(s);
                }
            }
        }
    }
    for (sqlite3_stmt* s : {song, refs, queue}) {
        sqlite3_finalize(s);
    }
    run(db, "COMMIT");
    sqlite3_close(db);
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest gap between two ticks of a 1 ms timer while it runs, and the
// most CPU time the UI thread itself spent within one gap: on a loaded
// machine a gap also holds the time the thread waited for a core.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            longest_ = std::max(longest_, now - last_);
            longestCpuMs_ = std::max(longestCpuMs_, cpu - lastCpuMs_);
            last_ = now;
            lastCpuMs_ = cpu;
        });
        last_ = Clock::now();
        lastCpuMs_ = threadCpuMs();
        timer_.start();
    }
    double longestMs() const { return millis(longest_); }
    double longestCpuMs() const { return longestCpuMs_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
    double lastCpuMs_ = 0;
    double longestCpuMs_ = 0;
};

bench::RunTime reconcilerRemap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remap.sqlite"));
    seed(path);
    TarloDatabase db(tarlo::bench::fileExecutor(path));
    auto open = [&db]() -> QCoro::Task<void> { co_await db.ensureOpenedForCleanup(); };
    wait(open());

    SongIdentityDao dao(db);
    auto readServer = [](Connection& c) {
        return dao::allRows<SongsTable>(c, QStringLiteral("SELECT * FROM songs WHERE is_provisional = 0"));
    };
    const QList<SongsTableData> server = wait(db.read(readServer));
    const bench::RunClock clock;
    StallMeter meter;
    auto body = [&]() -> QCoro::Task<void> {
        SongIdentityReconciler reconciler(dao);
        const auto session = co_await reconciler.openSession();
        co_await session->observeServerSongs(server);
        co_await session->settleClaims(dao);
        if (session->summary().aliases.size() != kSongCount) {
            throw std::runtime_error("not every song was remapped");
        }
    };
    wait(body());
    const bench::RunTime time = clock.elapsed();
    longestRemapStallMs = std::max(longestRemapStallMs, meter.longestMs());
    longestRemapStallCpuMs = std::max(longestRemapStallCpuMs, meter.longestCpuMs());
    wait(db.close());
    return time;
}

bench::RunTime oneTransactionOfPreparedUpdates()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.sqlite"));
    seed(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    run(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
    const char* statements[] = {"UPDATE playlist_songs SET song_id = ?1 WHERE song_id = ?2",
                                "UPDATE play_queue_items SET song_id = ?1 WHERE song_id = ?2",
                                "DELETE FROM songs WHERE id = ?2"};
    sqlite3_stmt* prepared[3] = {};
    for (int i = 0; i < 3; ++i) {
        sqlite3_prepare_v2(db, statements[i], -1, &prepared[i], nullptr);
    }
    const bench::RunClock clock;
    // All of it on the UI thread: the event loop gets no turn at all.
    run(db, "BEGIN IMMEDIATE");
    for (int i = 0; i < kSongCount; ++i) {
        const QByteArray to = "s" + QByteArray::number(i);
        const QByteArray from = "p" + QByteArray::number(i);
        for (sqlite3_stmt* s : prepared) {
            sqlite3_bind_text(s, 1, to.constData(), int(to.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, from.constData(), int(from.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_DONE) {
                throw std::runtime_error(sqlite3_errmsg(db));
            }
            sqlite3_reset(s);
        }
    }
    run(db, "COMMIT");
    const bench::RunTime time = clock.elapsed();
    for (sqlite3_stmt* s : prepared) {
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return time;
}

// One pair an iteration: the reconciler, then the bare updates.
void BM_RemapInTurns(benchmark::State& state)
{
    for (auto _ : state) {
        const bench::RunTime figure = reconcilerRemap();
        const bench::RunTime floor = oneTransactionOfPreparedUpdates();
        times.add(figure, floor);
        state.SetIterationTime(figure.wallSeconds + floor.wallSeconds);
    }
    state.counters["songs"] = kSongCount;
    state.counters["longest_ui_stall_ms"] = longestRemapStallMs;
}
BENCHMARK(BM_RemapInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    times.print("reconciler remap vs one transaction of prepared updates", "ms");
    std::printf("longest UI stall during the remaps: %.1f ms (longest of all runs; most UI-thread CPU time in one "
                "stall %.1f ms)\n",
                longestRemapStallMs, longestRemapStallCpuMs);
    return 0;
}
