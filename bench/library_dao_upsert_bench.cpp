// The catalogue upsert of 100k generated songs through LibraryDao, in pages
// of 48 change sets inside one yielding transaction that gives way to a
// waiting write between pages (as the sync's promotion writes them), next to
// a bare prepared upsert loop in one transaction. Reports the longest single
// page (the longest the writer is held by one step), how long a like issued
// half-way through waits for the writer, and the time the upsert takes with
// the attempt the like rolled back next to the same upsert with no write
// waiting.

#include "bench_database.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "common/application_support.h"
#include "bench/generated_songs.h"
#include "database/daos/library_dao.h"
#include "database/reopening_executor.h"
#include "database/schema/schema_driver.h"
#include "database/tarlo_database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using bench::wait;
using Clock = std::chrono::steady_clock;

constexpr int kSongCount = 100000;
constexpr int kPageSize = 48;

constexpr char kRawUpsertSql[] =
    "INSERT INTO songs (id, title, artist_name, album_name, track, duration, is_provisional, is_external) "
    "VALUES (?, ?, ?, ?, ?, ?, 0, 0) ON CONFLICT (id) DO UPDATE SET title = excluded.title, "
    "artist_name = excluded.artist_name, album_name = excluded.album_name, track = excluded.track, "
    "duration = excluded.duration, is_provisional = 0, is_external = 0";

const QList<QList<SongsTableCompanion>>& pages()
{
    static const QList<QList<SongsTableCompanion>> generated = [] {
        QList<QList<SongsTableCompanion>> result;
        for (int first = 0; first < kSongCount; first += kPageSize) {
            QList<SongsTableCompanion> page;
            for (int i = first; i < std::min(kSongCount, first + kPageSize); ++i) {
                page.append(bench::generatedSong(i));
            }
            result.append(page);
        }
        return result;
    }();
    return generated;
}

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Each run's rows per second, and the like's wait in each DAO run.
tarlo::bench::RatioLine upsertRates;
std::vector<double> likeWaits;
std::vector<double> upsertMs;
std::vector<double> quietUpsertMs;
int maxAttempts = 0;

std::unique_ptr<TarloDatabase> openDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("dao.sqlite"));
    auto db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
    auto open = [&db]() -> QCoro::Task<void> { co_await db->ensureOpenedForCleanup(); };
    wait(open()); // opens and creates the schema before the clock starts
    return db;
}

void BM_LibraryDaoUpsertPages(benchmark::State& state)
{
    const auto& all = pages();
    double longestPageMs = 0;
    double likeWaitMs = 0;
    for (auto _ : state) {
        {
            // The same upsert into a file of its own with no write waiting.
            QTemporaryDir dir;
            std::unique_ptr<TarloDatabase> db = openDatabase(dir);
            const auto start = Clock::now();
            auto quiet = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
                LibraryDao dao(*db, tx);
                for (const QList<SongsTableCompanion>& page : all) {
                    tx.yieldToWaitingWrites();
                    co_await dao.upsertSongCompanions(page);
                }
            };
            wait(db->yieldingTransaction(quiet, 2));
            quietUpsertMs.push_back(millis(Clock::now() - start));
            wait(db->close());
        }

        QTemporaryDir dir;
        std::unique_ptr<TarloDatabase> db = openDatabase(dir);
        std::optional<Clock::time_point> likeIssued;
        std::optional<Clock::time_point> likeDone;
        std::optional<QCoro::Task<void>> like;
        auto issueLike = [&]() -> QCoro::Task<void> {
            likeIssued = Clock::now();
            const SqlParams params{qint64(1700000000)};
            co_await db->execute(QStringLiteral("UPDATE songs SET starred = ? WHERE id = 'song-0'"), params);
            likeDone = Clock::now();
        };
        const auto start = Clock::now();
        bool likeWanted = true;
        int attempts = 0;
        auto body = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
            ++attempts;
            LibraryDao dao(*db, tx);
            for (qsizetype i = 0; i < all.size(); ++i) {
                tx.yieldToWaitingWrites();
                if (i == all.size() / 2 && likeWanted) {
                    likeWanted = false;
                    like.emplace(issueLike());
                }
                const auto pageStart = Clock::now();
                const QList<SongsTableCompanion> page = all[i];
                co_await dao.upsertSongCompanions(page);
                longestPageMs = std::max(longestPageMs, millis(Clock::now() - pageStart));
            }
        };
        wait(db->yieldingTransaction(body, 2));
        const double daoSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(daoSeconds);
        upsertRates.addFigure(double(kSongCount) / daoSeconds);
        if (like) {
            wait(std::move(*like));
        }
        if (likeIssued && likeDone) {
            likeWaitMs = std::max(likeWaitMs, millis(*likeDone - *likeIssued));
            likeWaits.push_back(millis(*likeDone - *likeIssued));
        }
        upsertMs.push_back(daoSeconds * 1000);
        maxAttempts = std::max(maxAttempts, attempts);
        wait(db->close());
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kSongCount) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
    state.counters["longest_page_ms"] = longestPageMs;
    state.counters["like_wait_ms"] = likeWaitMs;
    state.counters["attempts"] = maxAttempts;
}
BENCHMARK(BM_LibraryDaoUpsertPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void BM_RawPreparedUpsert(benchmark::State& state)
{
    const auto& all = pages();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("raw.sqlite"));
        {
            auto schema = Connection::open(path);
            ensureSchema(*schema);
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr,
                     nullptr, nullptr);
        const auto start = Clock::now();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, kRawUpsertSql, -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        for (const auto& page : all) {
            for (const SongsTableCompanion& s : page) {
                bindText(stmt, 1, s.id.value());
                bindText(stmt, 2, s.title.value());
                bindText(stmt, 3, *s.artistName.value());
                bindText(stmt, 4, *s.albumName.value());
                sqlite3_bind_int64(stmt, 5, *s.track.value());
                sqlite3_bind_int64(stmt, 6, *s.duration.value());
                if (sqlite3_step(stmt) != SQLITE_DONE) {
                    throw std::runtime_error(sqlite3_errmsg(db));
                }
                sqlite3_reset(stmt);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        const double rawSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(rawSeconds);
        upsertRates.addFloor(double(kSongCount) / rawSeconds);
        sqlite3_close(db);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kSongCount) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawPreparedUpsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    upsertRates.print("song pages through LibraryDao vs one transaction of prepared upserts", "rows/s");
    if (!likeWaits.empty()) {
        std::printf("a like issued mid-upsert: %.0f ms (median of %zu runs)\n", tarlo::bench::median(likeWaits),
                    likeWaits.size());
    }
    if (!upsertMs.empty() && !quietUpsertMs.empty()) {
        std::printf("upsert with the like's rolled-back attempt: %.0f ms, the same upsert with no like: %.0f ms "
                    "(medians of %zu runs)\n",
                    tarlo::bench::median(upsertMs), tarlo::bench::median(quietUpsertMs), upsertMs.size());
    }
    return 0;
}
