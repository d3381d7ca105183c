// Inserting 100k songs through TarloDatabase (batched write transactions on
// the writer thread) next to a bare sqlite3 prepare/bind/step loop in one
// transaction with the same pragmas. Prints both rates and their ratio.

#include "database/reopening_executor.h"
#include "database/tarlo_database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;

constexpr int kSongCount = 100000;
constexpr int kBatchSize = 2000;

constexpr char kCreateSql[] = R"(
CREATE TABLE songs (
  id TEXT NOT NULL PRIMARY KEY,
  title TEXT NOT NULL,
  album_id TEXT,
  artist_id TEXT,
  artist_name TEXT,
  album_name TEXT,
  track INTEGER,
  disc_number INTEGER,
  duration INTEGER,
  bit_rate INTEGER,
  sample_rate INTEGER,
  content_type TEXT,
  suffix TEXT,
  size INTEGER,
  cover_art TEXT,
  starred INTEGER,
  user_rating INTEGER,
  genre TEXT,
  year INTEGER,
  play_count INTEGER NOT NULL DEFAULT 0
))";

constexpr char kInsertSql[] =
    "INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track, disc_number, duration, "
    "bit_rate, sample_rate, content_type, suffix, size, cover_art, starred, user_rating, genre, year, play_count) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

struct Song {
    QString id, title, albumId, artistId, artistName, albumName;
    qint64 track, disc, duration, bitRate, sampleRate;
    QString contentType, suffix;
    qint64 size;
    QString coverArt;
    std::optional<qint64> starred;
    std::optional<qint64> rating;
    QString genre;
    qint64 year;
};

std::vector<Song> generateSongs()
{
    std::vector<Song> songs;
    songs.reserve(kSongCount);
    for (int i = 0; i < kSongCount; ++i) {
        const int album = i / 12;
        const int artist = album / 5;
        songs.push_back(Song{
            QStringLiteral("song-%1").arg(i, 7, 10, QLatin1Char('0')),
            QStringLiteral("Song number %1 of the bench library").arg(i),
            QStringLiteral("album-%1").arg(album),
            QStringLiteral("artist-%1").arg(artist),
            QStringLiteral("Artist %1").arg(artist),
            QStringLiteral("Album %1").arg(album),
            i % 12 + 1,
            1,
            180 + i % 240,
            320,
            44100,
            QStringLiteral("audio/flac"),
            QStringLiteral("flac"),
            30000000 + i,
            QStringLiteral("al-%1").arg(album),
            i % 7 == 0 ? std::optional<qint64>(1700000000 + i) : std::nullopt,
            i % 5 == 0 ? std::optional<qint64>(i % 5 + 1) : std::nullopt,
            QStringLiteral("Genre %1").arg(i % 40),
            1970 + i % 50,
        });
    }
    return songs;
}

const std::vector<Song>& songs()
{
    static const std::vector<Song> generated = generateSongs();
    return generated;
}

SqlValue optionalValue(const std::optional<qint64>& v)
{
    return v ? SqlValue(*v) : SqlValue(nullptr);
}

SqlParams paramsOf(const Song& s)
{
    return {s.id,          s.title,    s.albumId,  s.artistId,   s.artistName,         s.albumName,
            s.track,       s.disc,     s.duration, s.bitRate,    s.sampleRate,         s.contentType,
            s.suffix,      s.size,     s.coverArt, optionalValue(s.starred), optionalValue(s.rating), s.genre,
            s.year,        qint64(0)};
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

void wait(QCoro::Task<void> task)
{
    auto asBool = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    wait(asBool(std::move(task)));
}

QCoro::Task<QString> fixedFile(QString path)
{
    co_return path;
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

void bindOptional(sqlite3_stmt* stmt, int index, const std::optional<qint64>& v)
{
    if (v) {
        sqlite3_bind_int64(stmt, index, *v);
    } else {
        sqlite3_bind_null(stmt, index);
    }
}

double rawRate = 0;
double layerRate = 0;

void BM_RawSqliteInsert(benchmark::State& state)
{
    const auto& rows = songs();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath(QStringLiteral("raw.sqlite")).toUtf8();
        sqlite3* db = nullptr;
        sqlite3_open(path.constData(), &db);
        check(sqlite3_exec(db,
                           "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                           "PRAGMA cache_size = -8192; PRAGMA temp_store = MEMORY; "
                           "PRAGMA journal_size_limit = 67108864;",
                           nullptr, nullptr, nullptr),
              db);
        check(sqlite3_exec(db, kCreateSql, nullptr, nullptr, nullptr), db);

        const auto start = std::chrono::steady_clock::now();
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, kInsertSql, -1, &stmt, nullptr), db);
        for (const Song& s : rows) {
            bindText(stmt, 1, s.id);
            bindText(stmt, 2, s.title);
            bindText(stmt, 3, s.albumId);
            bindText(stmt, 4, s.artistId);
            bindText(stmt, 5, s.artistName);
            bindText(stmt, 6, s.albumName);
            sqlite3_bind_int64(stmt, 7, s.track);
            sqlite3_bind_int64(stmt, 8, s.disc);
            sqlite3_bind_int64(stmt, 9, s.duration);
            sqlite3_bind_int64(stmt, 10, s.bitRate);
            sqlite3_bind_int64(stmt, 11, s.sampleRate);
            bindText(stmt, 12, s.contentType);
            bindText(stmt, 13, s.suffix);
            sqlite3_bind_int64(stmt, 14, s.size);
            bindText(stmt, 15, s.coverArt);
            bindOptional(stmt, 16, s.starred);
            bindOptional(stmt, 17, s.rating);
            bindText(stmt, 18, s.genre);
            sqlite3_bind_int64(stmt, 19, s.year);
            sqlite3_bind_int64(stmt, 20, 0);
            check(sqlite3_step(stmt), db);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        rawRate = rows.size() / elapsed.count();
        sqlite3_close(db);
    }
    state.counters["rows_per_s"] = rawRate;
}

void BM_TarloDatabaseInsert(benchmark::State& state)
{
    const auto& rows = songs();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layer.sqlite"));
        ReopeningExecutor::Options options;
        options.resolveFile = [path] { return fixedFile(path); };
        TarloDatabase db(std::make_unique<ReopeningExecutor>(options));
        auto create = db.exclusive([](Connection& c) { c.execute(QString::fromLatin1(kCreateSql)); });
        wait(std::move(create));

        const auto start = std::chrono::steady_clock::now();
        auto insertAll = [&]() -> QCoro::Task<bool> {
            for (std::size_t first = 0; first < rows.size(); first += kBatchSize) {
                const std::size_t last = std::min(rows.size(), first + kBatchSize);
                auto batch = [&rows, first, last](Connection& c) {
                    Statement insert = c.prepare(QString::fromLatin1(kInsertSql));
                    for (std::size_t i = first; i < last; ++i) {
                        bindParams(insert, paramsOf(rows[i]));
                        insert.run();
                        insert.reset();
                    }
                };
                co_await db.write(batch);
            }
            co_return true;
        };
        wait(insertAll());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        layerRate = rows.size() / elapsed.count();
        wait(db.close());
    }
    state.counters["rows_per_s"] = layerRate;
}

BENCHMARK(BM_RawSqliteInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TarloDatabaseInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (rawRate > 0 && layerRate > 0) {
        std::printf("raw sqlite3: %.0f rows/s\nTarloDatabase: %.0f rows/s\nratio: %.2f\n", rawRate, layerRate,
                    layerRate / rawRate);
    }
    return 0;
}
