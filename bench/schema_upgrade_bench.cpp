/*
 * Times ensureSchema() on a version 43 library of 100,000 songs and reports how large the
 * write-ahead log grew meanwhile. A template database is built once, and each iteration upgrades a
 * new copy of it, so every run starts from the same rows. The upgrade runs on the benchmark's
 * thread while a second thread samples the -wal file; copying, opening and checking happen with
 * the timing paused.
 */
#include <benchmark/benchmark.h>

#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace tarlo;

constexpr int kSongs = 100000;
constexpr int kAlbums = 8000;
constexpr int kArtists = 2000;
constexpr int kPlaylists = 200;
constexpr int kEntriesPerPlaylist = 250;
constexpr int kScrobbles = 5000;

// The path hangs on __FILE__, so the source tree must still be where it was at compile time.
// Without the fixture there is nothing to upgrade, hence the abort.
QString fixtureSql()
{
    const QString path = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/fixtures/schema_v43.sql"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", qPrintable(path));
        std::abort();
    }
    return QString::fromUtf8(file.readAll());
}

// Has to run before a transaction begins: SQLite ignores a foreign_keys change inside one and
// cannot switch to WAL there. WAL mode is also what creates the file that WalWatcher measures.
void configure(Connection& connection)
{
    // As every connection of the database sets itself up.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = "
                                      "NORMAL; PRAGMA cache_size = -8192; PRAGMA temp_store = MEMORY; PRAGMA "
                                      "journal_size_limit = 67108864;"));
}

// The version 43 fixture with a library of 100k songs, playlists with
// repeated positions and a scrobble backlog with orphans.
void buildScaledFixture(const QString& path)
{
    auto connection = Connection::open(path);
    configure(*connection);
    Transaction transaction(*connection);
    connection->execute(fixtureSql());
    connection->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO artists (id, name, album_count) SELECT 'a' || i, 'Artist ' || i, 4 FROM n;")
                            .arg(kArtists));
    // QString::arg() replaces a % directly followed by a digit, so the SQL modulo needs its space:
    // "% 50" stays, "%2" becomes the artist count.
    connection->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO albums (id, name, artist_id, artist_name, artists, year, genre, songs_hydrated) "
        "SELECT CASE WHEN i % 50 = 0 THEN 'ext-alb' ELSE 'alb' END || i, 'Album ' || i, 'a' || (i % %2 + 1), "
        "'Artist ' || (i % %2 + 1), '[{\"id\":\"a' || (i % %2 + 1) || '\",\"name\":\"Artist\"}]', 1990 + i % 30, "
        "'Rock', 1 FROM n;")
                            .arg(kAlbums)
                            .arg(kArtists));
    // The CASE repeats the albums' id rule so that each song finds its album: song 49 belongs to
    // album 50, which is 'ext-alb50', and song 8000 wraps round to 'alb1'.
    connection->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track, duration, bit_rate, "
        "suffix, size, created_at, server_deleted_at) SELECT 'song-' || i, 'Title number ' || i, "
        "CASE WHEN (i % %2 + 1) % 50 = 0 THEN 'ext-alb' ELSE 'alb' END || (i % %2 + 1), 'a' || (i % %3 + 1), "
        "'Artist ' || (i % %3 + 1), 'Album ' || (i % %2 + 1), i % 14 + 1, 180 + i % 120, 320, 'mp3', 5000000 + i, "
        "1600000000 + i, CASE WHEN i % 97 = 0 THEN 1700000000 END FROM n;")
                            .arg(kSongs)
                            .arg(kAlbums)
                            .arg(kArtists));
    connection->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO playlists (id, name) SELECT 'pl' || i, 'Playlist ' || i FROM n;")
                            .arg(kPlaylists));
    // Halving before multiplying makes pairs share a position and leaves gaps: entries 0 to 3 of a
    // playlist get 0, 0, 3, 3, and the last gets 372. Entry 251 is the second of 'pl2', again at
    // position 0, and names song-87670.
    connection->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
        "INSERT INTO playlist_songs (playlist_id, song_id, sort_order) SELECT 'pl' || (i / %2 + 1), "
        "'song-' || ((i * 7919) % %3 + 1), (i % %2) / 2 * 3 FROM n;")
                            .arg(kPlaylists * kEntriesPerPlaylist)
                            .arg(kEntriesPerPlaylist)
                            .arg(kSongs));
    // Every twentieth row names a song that does not exist, 250 orphans in all. Neighbours share a
    // session key: rows 2 and 3 both get 'session-1'.
    connection->execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO scrobble_queue (song_id, submission, created_at, next_attempt_at, attempts, expires_at, "
        "session_key) SELECT CASE WHEN i % 20 = 0 THEN 'gone-' || i ELSE 'song-' || i END, 1, 1700000000 + i, "
        "1700000000 + i, 0, 1800000000, 'session-' || (i / 2) FROM n;")
                            .arg(kScrobbles));
    // Iterations copy only the main file, so the rows must not stay in the WAL; SQLite moves them
    // over when the last connection closes, here on return.
    transaction.commit();
}

// Samples the size of the -wal file while the upgrade runs on this thread.
class WalWatcher {
public:
    explicit WalWatcher(QString walPath)
        : walPath_(std::move(walPath))
        , thread_([this] {
            while (!stop_.load()) {
                // A missing file counts as 0 bytes. A peak that comes and goes between two samples
                // is not seen.
                peak_.store(std::max(peak_.load(), QFileInfo(walPath_).size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~WalWatcher() { finish(); }
    qint64 finish()
    {
        // The guard lets the destructor call this again after an explicit call. The last sample
        // waits for the join because load, max and store are not one atomic step.
        if (thread_.joinable()) {
            stop_.store(true);
            thread_.join();
            peak_.store(std::max(peak_.load(), QFileInfo(walPath_).size()));
        }
        return peak_.load();
    }

private:
    QString walPath_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> peak_{0};
    // Declared last so that the path and both atomics are initialised before the thread reads
    // them.
    std::thread thread_;
};

void BM_UpgradeFromVersion43(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.sqlite"));
    buildScaledFixture(templatePath);
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    qint64 peakWal = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy() does not overwrite, and a leftover -wal or -shm would belong to the
        // previous run's database.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        QFile::copy(templatePath, path);
        auto connection = Connection::open(path);
        configure(*connection);
        WalWatcher watcher(path + QStringLiteral("-wal"));
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        ensureSchema(*connection);
        // Overwritten by each run, so the printed time is the last run's, while the WAL peak is
        // the highest of all runs.
        seconds = timer.nsecsElapsed() / 1e9;

        state.PauseTiming();
        peakWal = std::max(peakWal, watcher.finish());
        if (readUserVersion(*connection) != kSchemaVersion) {
            state.SkipWithError("upgrade did not reach version 122");
        }
        // Closes the file before the next iteration deletes it, and after the watcher's last
        // sample, since closing can remove the WAL.
        connection.reset();
        state.ResumeTiming();
    }
    state.counters["songs"] = kSongs;
    state.counters["peak_wal_bytes"] = static_cast<double>(peakWal);
    std::printf("Upgrade of a version 43 file with %d songs: %.3f s, peak WAL %.1f MiB\n", kSongs, seconds,
                peakWal / (1024.0 * 1024.0));
}

// The fixed count also keeps the library from calling the function repeatedly to find one, which
// would rebuild the template each time.
BENCHMARK(BM_UpgradeFromVersion43)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
