// The catalogue upsert of 100k generated songs through LibraryDao, in pages
// of 48 change sets inside one yielding transaction that gives way to a
// waiting write between pages (as the sync's promotion writes them), next to
// a bare prepared upsert loop in one transaction with the writer's pragmas,
// in turns (rates by the clock and by CPU time): the upsert with no write
// waiting, and the same upsert with several likes issued along the way
// (more than the promotion yields to: the later ones find it no longer
// giving way, and the attempts they roll back count in its time). Reports
// the longest single page (the longest the writer is held by one step) and
// how long each like waits for the writer.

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
// Likes issued during one upsert, spread evenly over its pages.
constexpr int kLikes = 4;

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

// Each pair's rates, by the clock and by CPU time, with no write waiting
// and with the likes; every like's wait in the DAO runs.
tarlo::bench::PairedTimes quietRates(tarlo::bench::PairedTimes::As::Rate, kSongCount);
tarlo::bench::PairedTimes likeRates(tarlo::bench::PairedTimes::As::Rate, kSongCount);
std::vector<double> likeWaits;
// The upsert's own commit: from its last attempt's last page to the
// transaction's end, what a like issued late waits for besides the pages.
std::vector<double> commitTimes;
int maxAttempts = 0;
double longestPageMs = 0;
double likeWaitMs = 0;

std::unique_ptr<TarloDatabase> openDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("dao.sqlite"));
    auto db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
    auto open = [&db]() -> QCoro::Task<void> { co_await db->ensureOpenedForCleanup(); };
    wait(open()); // opens and creates the schema before the clock starts
    return db;
}

// The upsert into a file of its own with no write waiting.
bench::RunTime quietDaoUpsert()
{
    const auto& all = pages();
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db = openDatabase(dir);
    const bench::RunClock clock;
    auto quiet = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
        LibraryDao dao(*db, tx);
        for (const QList<SongsTableCompanion>& page : all) {
            tx.yieldToWaitingWrites();
            co_await dao.upsertSongCompanions(page);
        }
    };
    wait(db->yieldingTransaction(quiet, 2));
    const bench::RunTime time = clock.elapsed();
    wait(db->close());
    return time;
}

// The upsert with kLikes likes issued along the way. A restarted attempt
// goes on issuing the ones still due at their places.
bench::RunTime daoUpsertWithLikes()
{
    const auto& all = pages();
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db = openDatabase(dir);
    std::vector<std::optional<Clock::time_point>> likeIssued(kLikes);
    std::vector<std::optional<Clock::time_point>> likeDone(kLikes);
    std::vector<QCoro::Task<void>> likes;
    auto issueLike = [&](int n) -> QCoro::Task<void> {
        likeIssued[std::size_t(n)] = Clock::now();
        const SqlParams params{qint64(1700000000), QStringLiteral("song-%1").arg(n)};
        co_await db->execute(QStringLiteral("UPDATE songs SET starred = ? WHERE id = ?"), params);
        likeDone[std::size_t(n)] = Clock::now();
    };
    const bench::RunClock clock;
    int nextLike = 0;
    int attempts = 0;
    Clock::time_point bodyEnd;
    auto body = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
        ++attempts;
        LibraryDao dao(*db, tx);
        for (qsizetype i = 0; i < all.size(); ++i) {
            tx.yieldToWaitingWrites();
            if (nextLike < kLikes && i == (nextLike + 1) * all.size() / (kLikes + 1)) {
                likes.push_back(issueLike(nextLike));
                ++nextLike;
            }
            const auto pageStart = Clock::now();
            const QList<SongsTableCompanion> page = all[i];
            co_await dao.upsertSongCompanions(page);
            longestPageMs = std::max(longestPageMs, millis(Clock::now() - pageStart));
        }
        bodyEnd = Clock::now();
    };
    wait(db->yieldingTransaction(body, 2));
    commitTimes.push_back(millis(Clock::now() - bodyEnd));
    const bench::RunTime time = clock.elapsed();
    for (QCoro::Task<void>& like : likes) {
        wait(std::move(like));
    }
    for (int n = 0; n < kLikes; ++n) {
        if (likeIssued[std::size_t(n)] && likeDone[std::size_t(n)]) {
            const double waited = millis(*likeDone[std::size_t(n)] - *likeIssued[std::size_t(n)]);
            likeWaitMs = std::max(likeWaitMs, waited);
            likeWaits.push_back(waited);
        }
    }
    maxAttempts = std::max(maxAttempts, attempts);
    wait(db->close());
    return time;
}

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// The bare prepared upsert loop in one transaction.
bench::RunTime rawPreparedUpsert()
{
    const auto& all = pages();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.sqlite"));
    {
        auto schema = Connection::open(path);
        ensureSchema(*schema);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The writer's pragmas (its page cache and memory temp store included).
    if (sqlite3_exec(db,
                     "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                     "PRAGMA cache_size = -8192; PRAGMA temp_store = MEMORY; "
                     "PRAGMA journal_size_limit = 67108864;",
                     nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    const bench::RunClock clock;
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
    const bench::RunTime time = clock.elapsed();
    sqlite3_close(db);
    return time;
}

// One round an iteration, in turns: the upsert with no write waiting, the
// bare loop, the upsert with the likes; each DAO run is paired with the
// bare run next to it.
void BM_UpsertInTurns(benchmark::State& state)
{
    pages();
    for (auto _ : state) {
        const bench::RunTime quiet = quietDaoUpsert();
        const bench::RunTime raw = rawPreparedUpsert();
        const bench::RunTime liked = daoUpsertWithLikes();
        quietRates.add(quiet, raw);
        likeRates.add(liked, raw);
        state.SetIterationTime(quiet.wallSeconds + raw.wallSeconds + liked.wallSeconds);
    }
    state.counters["longest_page_ms"] = longestPageMs;
    state.counters["like_wait_ms"] = likeWaitMs;
    state.counters["attempts"] = maxAttempts;
}
BENCHMARK(BM_UpsertInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quietRates.print("song pages through LibraryDao, no write waiting, vs one transaction of prepared upserts",
                     "rows/s");
    likeRates.print("song pages through LibraryDao with likes waiting (their rolled-back attempts counted) vs one "
                    "transaction of prepared upserts",
                    "rows/s");
    if (!likeWaits.empty()) {
        std::printf("longest wait of %d likes issued during one upsert: %.0f ms (longest of %zu likes, "
                    "median %.0f ms; up to %d attempts)\n",
                    kLikes, likeWaitMs, likeWaits.size(), tarlo::bench::median(likeWaits), maxAttempts);
    }
    if (!commitTimes.empty()) {
        std::printf("the upsert's own commit with the likes waiting: %.0f ms (median of %zu runs, longest %.0f ms)\n",
                    tarlo::bench::median(commitTimes), commitTimes.size(),
                    *std::max_element(commitTimes.begin(), commitTimes.end()));
    }
    return 0;
}
