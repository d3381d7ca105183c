// The catalogue upsert of 100k generated songs through LibraryDao, in pages
// of 48 change sets inside one yielding transaction that gives way to a
// waiting write between pages (as the sync's promotion writes them), next to
// a bare prepared upsert loop in one transaction, the two in turns (rates by
// the clock and by CPU time). Reports the longest single
// page (the longest the writer is held by one step), how long each of
// several likes issued along the way waits for the writer (more than the
// promotion yields to: the later ones find it no longer giving way), and the
// time the upsert takes with the attempts the likes rolled back next to the
// same upsert with no write waiting.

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

// Each pair's rates, by the clock and by CPU time; every like's wait in
// the DAO runs.
tarlo::bench::PairedTimes upsertRates(tarlo::bench::PairedTimes::As::Rate, kSongCount);
std::vector<double> likeWaits;
std::vector<double> upsertMs;
std::vector<double> quietUpsertMs;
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

// The same upsert into a file of its own with no write waiting.
void quietDaoUpsert()
{
    const auto& all = pages();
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
    };
    wait(db->yieldingTransaction(body, 2));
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
    upsertMs.push_back(time.wallSeconds * 1000);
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
    sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr,
                 nullptr, nullptr);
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

// One round an iteration: the quiet DAO upsert, then the pair of the DAO
// upsert with the likes and the bare loop.
void BM_UpsertInTurns(benchmark::State& state)
{
    pages();
    for (auto _ : state) {
        quietDaoUpsert();
        const bench::RunTime dao = daoUpsertWithLikes();
        const bench::RunTime raw = rawPreparedUpsert();
        upsertRates.add(dao, raw);
        state.SetIterationTime(dao.wallSeconds + raw.wallSeconds);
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
    upsertRates.print("song pages through LibraryDao vs one transaction of prepared upserts", "rows/s");
    if (!likeWaits.empty()) {
        std::printf("longest wait of %d likes issued during one upsert: %.0f ms (longest of %zu likes, "
                    "median %.0f ms)\n",
                    kLikes, likeWaitMs, likeWaits.size(), tarlo::bench::median(likeWaits));
    }
    if (!upsertMs.empty() && !quietUpsertMs.empty()) {
        std::printf("upsert with the likes' rolled-back attempts (up to %d attempts): %.0f ms, the same upsert with "
                    "no like: %.0f ms (medians of %zu runs)\n",
                    maxAttempts, tarlo::bench::median(upsertMs), tarlo::bench::median(quietUpsertMs), upsertMs.size());
    }
    return 0;
}
