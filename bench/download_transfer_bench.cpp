// Permanent downloads against their floors:
//   - 200 songs at a limit of 4 from a loopback server, next to curl fetching
//     the same 200 files 4 at a time;
//   - one large song (TARLO_BENCH_LARGE_MB, default 256 MiB), next to curl
//     fetching the same file, with the longest event-loop block meanwhile;
//   - the longest block of the event loop while 20 FLAC downloads complete
//     (their tag rewrite runs on the thread pool);
//   - the orphan sweep over 20,000 registered files, next to a bare
//     QDirIterator walk of the same tree;
//   - the longest block of the event loop while 2,000 downloaded files move
//     to a custom folder on another file system (two tmpfs mounts; needs
//     root), next to the relocation's own time.
// Each prints its figure, floor and ratio from the medians of its runs.
//
//   build/bench/download_transfer_bench

#include "bench_database.h"
#include "bench_ratio.h"
#include "bench_tasks.h"

#include "api/subsonic_api_client.h"
#include "database/daos/download_queue_dao.h"
#include "database/reopening_executor.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/library/data/local_track_matcher.h"
#include "features/player/data/lyrics_resolver.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace tarlo;
using tarlo::bench::LoopWatch;
using Response = tarlo::test::LoopbackHttpServer::Response;

// Results live outside the benchmark functions because each repetition calls its function anew.
// Main prints the medians once all the runs are over.
tarlo::bench::RatioLine transfers;
tarlo::bench::RatioLine largeTransfers;
// Longest blocks in milliseconds, one entry per finished repetition; a run that is skipped with an
// error adds none. The other two vectors work the same way.
std::vector<double> largeBlocks;
tarlo::bench::RatioLine sweeps;
std::vector<double> loopBlocks;
std::vector<double> relocationBlocks;

QByteArray le32(quint32 value)
{
    // Given a pointer and a length, QByteArray copies the four bytes, so the result does not
    // depend on the parameter's lifetime. The bytes keep the order they have in memory.
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// A FLAC head (STREAMINFO, an empty comment block) and `bytes` of frames.
QByteArray flacBody(qint64 bytes)
{
    QByteArray body("fLaC");
    // The explicit length of 4 matters, since the literal starts with zero bytes and would
    // otherwise end at once. The header's last byte, 0x22, is 34, the size of the block that
    // follows.
    body += QByteArray("\x00\x00\x00\x22", 4) + QByteArray(34, '\0');
    // Length-prefixed vendor text, then a count of zero comments: 4 + 5 + 4 = 13 bytes. These
    // inner numbers are little-endian, unlike the block length below.
    const QByteArray comments = le32(5) + "bench" + le32(0);
    // The high bit marks the last metadata block and the low bits give type 4, the comment block.
    // After it a reader expects audio frames.
    body += char(0x84);
    // The block length takes three bytes, highest first; for the 13 bytes here they are 0, 0 and
    // 13.
    body += char((comments.size() >> 16) & 0xff);
    body += char((comments.size() >> 8) & 0xff);
    body += char(comments.size() & 0xff);
    body += comments;
    body += QByteArray(bytes, '\x5a');
    return body;
}

// The loopback server on a thread of its own, as a real server would be:
// the event loop measured is the client's alone.
struct ServerThread {
    QThread thread;
    // Lives on the server's thread and serves as the address for work queued there; the
    // constructor and destructor both go through it.
    QObject context;
    std::unique_ptr<tarlo::test::LoopbackHttpServer> stub;
    QUrl baseUrl;

    explicit ServerThread(tarlo::test::LoopbackHttpServer::Handler handler)
    {
        // Moved before the thread starts, so the first queued call already runs over there.
        context.moveToThread(&thread);
        thread.start();
        // The blocking call returns after the lambda has run. That makes the reference to handler
        // valid for as long as it is used, and lets the caller read baseUrl as soon as the
        // constructor is done.
        QMetaObject::invokeMethod(
            &context,
            [this, &handler] {
                // Made inside the server's thread, so the Qt objects it creates belong to that
                // thread and its event loop.
                stub = std::make_unique<tarlo::test::LoopbackHttpServer>(std::move(handler));
                baseUrl = stub->baseUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        // The server is destroyed on the thread that made it, while that thread's event loop still
        // runs. Quitting first would leave this blocking call without anyone to answer it.
        QMetaObject::invokeMethod(&context, [this] { stub.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        // A QThread must not be destroyed while it runs, so the destructor waits for its end
        // before the members go.
        thread.wait();
    }
};

// A tmpfs over a folder for the life of the value; needs root.
class TmpfsMount {
public:
    explicit TmpfsMount(const QString& path)
        : path_(QFile::encodeName(path))
    {
        // The mount point has to exist before mount is called. It stays behind as a plain folder
        // when the mount is not made.
        QDir().mkpath(path);
        // Without root the mount is not even tried. Callers have to ask mounted(), since a failure
        // raises nothing and the folder would then sit on the surrounding file system.
        mounted_ = ::geteuid() == 0
                   && ::mount("tarlo-bench", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512m") == 0;
    }
    ~TmpfsMount()
    {
        // Only a mount this value made is undone. MNT_DETACH takes it out of the tree at once,
        // even if a file on it is still open, where a plain unmount would fail as busy.
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    // A copy would unmount the same folder a second time.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray path_;
    bool mounted_ = false;
};

// A whole download setup for one run: database, server, client, service and worker in a temporary
// folder. Members are destroyed in reverse order, so dir goes last, after storage has been
// unmounted from inside it and the database and server are gone.
struct Rig {
    QTemporaryDir dir;
    // The application storage on a file system of its own, when asked.
    std::unique_ptr<TmpfsMount> storage;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<ServerThread> stub;
    std::shared_ptr<SubsonicApiClient> client;
    std::unique_ptr<DownloadService> service;
    std::unique_ptr<DownloadTransferWorker> worker;
    // Read by two of the service's inputs through the captured this; empty means that no custom
    // folder is set.
    std::optional<QString> customFolder;

    // The handler keeps the type pointer and not a copy of the text, so it must stay valid as long
    // as the rig. The callers pass string literals.
    explicit Rig(QByteArray body, const char* type, bool storageOnTmpfs = false)
    {
        const QString path = dir.filePath(QStringLiteral("tarlo.sqlite"));
        db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
        bench::wait(db->ensureOpenedForCleanup());
        // Every download request gets the same body whatever its id, so a benchmark registers as
        // many songs as it likes without preparing files on the server.
        stub = std::make_unique<ServerThread>([body, type](const tarlo::test::LoopbackHttpServer::Request& request) {
            // The lyrics lookup after each download gets a server's short answer.
            if (!request.path.endsWith(QLatin1String("/download.view"))) {
                return Response::subsonicOk();
            }
            Response response;
            response.headers = {{"Content-Type", type}};
            response.body = body;
            return response;
        });
        client = std::make_unique<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                     stub->baseUrl.toString());
        const QString databaseFile = dir.filePath(QStringLiteral("tarlo.sqlite"));
        const QString support = dir.filePath(QStringLiteral("support"));
        // Mounted before the service is built, so what the service writes below this folder lands
        // on the tmpfs. The database file stays outside it, in dir itself.
        if (storageOnTmpfs) {
            storage = std::make_unique<TmpfsMount>(support);
        }
        // The settings are answered by fixed lambdas: network present and unmetered, no Wi-Fi
        // restriction, no outside lyrics or artwork clients. The lambdas that capture this tie the
        // service to the rig's address.
        DownloadServiceInputs inputs{
            .apiClient = [this] { return client; },
            .networkAvailable = [] { return true; },
            .unmeteredNetwork = [] { return true; },
            .wifiOnlyDownloads = [] { return false; },
            .customDownloadFolderEnabled = [this] { return customFolder.has_value(); },
            .customDownloadFolderPath = [this] { return customFolder; },
            .useLrclib = [] { return false; },
            .lrclibClient = []() -> LrclibClient* { return nullptr; },
            .deezerClient = []() -> DeezerApiClient* { return nullptr; },
            .integrationPolicy = [] { return IntegrationPolicy::closed(); },
            .serverHosts = [] { return QSet<QString>(); },
            .lrclibRateLimitedUntil = [] { return std::optional<QDateTime>(); },
            .databaseFile = [databaseFile] { return databaseFile; },
            .supportDirectory = [support] { return support; },
            .serverIdentity = [] { return std::optional<QString>(); },
            .reportNetworkUsage = [](qint64, NetworkUsageCategory, QString) {},
            .relinkRemoteCopies = [](QStringList) -> QCoro::Task<QHash<QString, QString>> { co_return {}; },
            .trackMatcher = outsideTrackMatcher(),
            .resolveLyrics = prefetchSongLyrics,
            .cacheCoverImage = [](QUrl, QString) -> QCoro::Task<void> { co_return; },
        };
        inputs.options.freeBytes = [](const QString&) { return std::optional<qint64>(); };
        service = std::make_unique<DownloadService>(*db, inputs);
        worker = std::make_unique<DownloadTransferWorker>(*service);
        // The service gets a plain pointer, and the destructor resets the service explicitly while
        // the worker is still alive.
        service->setWorker(worker.get());
    }
    ~Rig()
    {
        // The order matters: the service finishes its disposal while the database is open, is then
        // destroyed, and only then is the database closed under it.
        bench::wait(service->dispose());
        service.reset();
        bench::wait(db->close());
    }
    // Adds songs s0 to s(count - 1). The size has to match the body the server sends, so callers
    // pass body.size().
    void addSongs(int count, const QString& suffix, qint64 size)
    {
        auto insert = [count, suffix, size](Connection& connection) {
            Statement statement = connection.prepare(QStringLiteral(
                "INSERT INTO songs (id, title, artist_name, suffix, size) VALUES (?, ?, 'Bench Artist', ?, ?)"));
            for (int i = 0; i < count; ++i) {
                // One prepared statement serves all the rows; it is reset before new values are
                // bound. Parameters count from 1, while result columns, as in queued(), count from
                // 0.
                statement.reset();
                statement.bindText(1, QStringLiteral("s%1").arg(i));
                statement.bindText(2, QStringLiteral("Song %1").arg(i));
                statement.bindText(3, suffix);
                statement.bindInt64(4, size);
                statement.run();
            }
        };
        bench::wait(db->write(insert));
    }
    // Uses the same ids as addSongs, so that many songs should have been added first.
    void enqueue(int count)
    {
        QList<DownloadRequest> requests;
        for (int i = 0; i < count; ++i) {
            requests.append(DownloadRequest{QStringLiteral("s%1").arg(i), std::nullopt, std::nullopt});
        }
        DownloadQueueDao queue(*db);
        bench::wait(queue.enqueueDownloads(requests));
    }
    qint64 queued()
    {
        // Counts rows whatever their status. A download that fails and keeps its row therefore
        // holds drain() up until its time limit.
        return bench::wait(db->select<qint64>(QStringLiteral("SELECT COUNT(*) FROM download_queue"), {},
                                              [](const Statement& s) { return s.columnInt64(0); }))
            .front();
    }
    // Runs the event loop until the queue is empty; false after a minute.
    bool drain()
    {
        QElapsedTimer clock;
        clock.start();
        while (queued() > 0) {
            // The limit is 120,000 ms, tested between polls. The caller turns false into a skipped
            // run, so an unfinished transfer adds no figure.
            if (clock.elapsed() > 120000) {
                return false;
            }
            // A nested loop of about 10 ms lets the downloads go on between two counts. The end is
            // noticed up to about one poll late, which is small against transfers that take
            // seconds.
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
};

// Runs curl with `arguments` to its end, the event loop turning; seconds.
double curlSeconds(const QStringList& arguments)
{
    QElapsedTimer clock;
    QProcess curl;
    clock.start();
    curl.start(QStringLiteral("curl"), arguments);
    // start() leaves the NotRunning state at once, so this loop does not end before curl has
    // begun. The time includes starting the process and up to one 5 ms poll.
    while (curl.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return clock.nsecsElapsed() / 1e9;
}

void BM_TwoHundredSongsAtLimitFourAgainstCurl(benchmark::State& state)
{
    constexpr int kSongs = 200;
    // 200 songs of 512 KiB make 100 MiB per run.
    const QByteArray body(512 * 1024, 'm');
    for (auto _ : state) {
        Rig rig(body, "audio/mpeg");
        rig.addSongs(kSongs, QStringLiteral("mp3"), body.size());
        rig.enqueue(kSongs);
        QElapsedTimer clock;
        // Started before ready(), so the service's start-up and the change of the limit count
        // towards its time.
        clock.start();
        const double uiCpuBefore = bench::threadCpuSeconds();
        bench::wait(rig.service->ready());
        // Through the setting, as the app does: the service follows it.
        bench::wait(rig.worker->setMaxConcurrentDownloads(4));
        if (!rig.drain()) {
            state.SkipWithError("downloads did not finish");
            return;
        }
        const double serviceSeconds = clock.nsecsElapsed() / 1e9;
        // The event loop's own CPU time: what is left on it sets the pace.
        const double uiCpuSeconds = bench::threadCpuSeconds() - uiCpuBefore;

        // The same 200 files with curl, 4 at a time, into files.
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                              QStringLiteral("4")};
        // curl does not create the folder for its -o files by itself, so it is made here, before
        // the clock in curlSeconds starts.
        const QString out = rig.dir.filePath(QStringLiteral("curl"));
        QDir().mkpath(out);
        for (int i = 0; i < kSongs; ++i) {
            // curl pairs each -o with a URL in order, so every file gets its own request. The path
            // ends in /download.view, which is what makes the handler send the audio body.
            arguments << QStringLiteral("-o") << QDir(out).filePath(QStringLiteral("%1.mp3").arg(i))
                      << rig.stub->baseUrl.toString() + QStringLiteral("/rest/download.view?id=s%1").arg(i);
        }
        const double floorSeconds = curlSeconds(arguments);
        transfers.addFigure(serviceSeconds);
        transfers.addFloor(floorSeconds);
        // With manual time this is the duration the library reports; building the rig and running
        // curl stay out of it.
        state.SetIterationTime(serviceSeconds);
        state.counters["service_s"] = serviceSeconds;
        state.counters["curl_s"] = floorSeconds;
        state.counters["ui_thread_cpu_s"] = uiCpuSeconds;
        state.counters["ratio"] = floorSeconds > 0 ? serviceSeconds / floorSeconds : 0;
        state.counters["peak_transfers"] = rig.worker->peak();
    }
}
// One iteration per repetition gives each sample a fresh rig, with an empty download folder and a
// newly filled queue. Five repetitions give the medians five pairs.
BENCHMARK(BM_TwoHundredSongsAtLimitFourAgainstCurl)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kSecond);

// One song of a few hundred MiB, as a long lossless recording is: the
// transfer is the file's size streamed to disk, next to curl writing it.
void BM_OneLargeSongAgainstCurl(benchmark::State& state)
{
    // A value that is not a number reads as 0 and is raised to 1, so the body is never empty. At
    // the default of 256 it holds 268,435,456 bytes, all kept in memory.
    const qint64 megabytes = qEnvironmentVariableIsSet("TARLO_BENCH_LARGE_MB")
                                 ? std::max(1, qEnvironmentVariableIntValue("TARLO_BENCH_LARGE_MB"))
                                 : 256;
    const QByteArray body(megabytes * 1024 * 1024, 'm');
    for (auto _ : state) {
        Rig rig(body, "audio/mpeg");
        rig.addSongs(1, QStringLiteral("mp3"), body.size());
        rig.enqueue(1);
        // Here the service is ready before the watch and the clock start, so the figures cover the
        // transfer without the start-up, unlike the run of 200 songs.
        bench::wait(rig.service->ready());
        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        if (!rig.drain()) {
            state.SkipWithError("the download did not finish");
            return;
        }
        const double serviceSeconds = clock.nsecsElapsed() / 1e9;
        // Read before curl runs, so the waiting for curl cannot add to the service's figure.
        const double block = watch.longestMs();
        const double floorSeconds =
            curlSeconds({QStringLiteral("-s"), QStringLiteral("-o"), rig.dir.filePath(QStringLiteral("curl.mp3")),
                         rig.stub->baseUrl.toString() + QStringLiteral("/rest/download.view?id=s0")});
        // Adds the service's time and curl's as one pair, where the other benchmarks add figure
        // and floor separately.
        largeTransfers.addPair(serviceSeconds, floorSeconds);
        largeBlocks.push_back(block);
        state.SetIterationTime(serviceSeconds);
        state.counters["service_s"] = serviceSeconds;
        state.counters["curl_s"] = floorSeconds;
        state.counters["longest_loop_block_ms"] = block;
    }
}
BENCHMARK(BM_OneLargeSongAgainstCurl)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

void BM_LongestLoopBlockWhileTwentyFlacDownloadsComplete(benchmark::State& state)
{
    constexpr int kSongs = 20;
    // A real FLAC head is needed for the tag rewrite to have metadata blocks to work on; the
    // frames are filler.
    const QByteArray body = flacBody(4 * 1024 * 1024);
    for (auto _ : state) {
        Rig rig(body, "audio/flac");
        rig.addSongs(kSongs, QStringLiteral("flac"), body.size());
        rig.enqueue(kSongs);
        QElapsedTimer clock;
        clock.start();
        // Started before ready(), so a block during the start-up or the change of the limit counts
        // as well.
        LoopWatch watch;
        bench::wait(rig.service->ready());
        // Through the setting, as the app does: the service follows it.
        bench::wait(rig.worker->setMaxConcurrentDownloads(4));
        if (!rig.drain()) {
            state.SkipWithError("downloads did not finish");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const double block = watch.longestMs();
        loopBlocks.push_back(block);
        state.counters["longest_loop_block_ms"] = block;
    }
}
BENCHMARK(BM_LongestLoopBlockWhileTwentyFlacDownloadsComplete)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SweepOfTwentyThousandFilesAgainstABareWalk(benchmark::State& state)
{
    constexpr int kFiles = 20000;
    // Built once, outside the timed loop: the sweep is meant to leave registered files alone, so
    // all the iterations can share one tree. The empty body does no harm, as nothing is queued for
    // download.
    Rig rig(QByteArray(), "audio/mpeg");
    // The files have to lie below the service's own download root, since that is the tree the walk
    // is compared on.
    const QString root = rig.service->pathResolver().resolveDownloadRoot();
    auto insert = [root](Connection& connection) {
        Statement statement = connection.prepare(QStringLiteral(
            "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
            "download_status) VALUES (?, ?, 1, 'mp3', 1, 'permanent', 'complete')"));
        for (int i = 0; i < kFiles; ++i) {
            const QString folder = QDir(root).filePath(QStringLiteral("Artist %1").arg(i / 50));
            const QString path = QDir(folder).filePath(QStringLiteral("Song %1.mp3").arg(i));
            // Fifty files share a folder, made when its first file comes up: file 100 creates
            // "Artist 2", and files 101 to 149 reuse it. That gives 400 folders.
            if (i % 50 == 0) {
                QDir().mkpath(folder);
            }
            // The file is closed when it goes out of scope at the end of each pass, so 20,000
            // files do not stay open together.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            statement.reset();
            statement.bindText(1, QStringLiteral("s%1").arg(i));
            statement.bindText(2, path);
            statement.run();
        }
    };
    bench::wait(rig.db->write(insert));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bench::wait(rig.worker->runRecoveryStep(DownloadRecoveryStep::sweepOrphans));
        const double sweepSeconds = clock.nsecsElapsed() / 1e9;
        clock.restart();
        qint64 seen = 0;
        // Visits names only and does no database work, which makes it the least a sweep of the
        // tree could cost. It runs after the sweep, over whatever the sweep left.
        for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            it.next();
            ++seen;
        }
        const double walkSeconds = clock.nsecsElapsed() / 1e9;
        // The printed line is in milliseconds, while SetIterationTime takes seconds.
        sweeps.addFigure(sweepSeconds * 1000);
        sweeps.addFloor(walkSeconds * 1000);
        state.SetIterationTime(sweepSeconds);
        state.counters["sweep_s"] = sweepSeconds;
        state.counters["walk_s"] = walkSeconds;
        state.counters["ratio"] = walkSeconds > 0 ? sweepSeconds / walkSeconds : 0;
        // Shows whether the sweep spared the registered files: 20,000 are created, so a lower
        // number means that some were removed.
        state.counters["files_left"] = double(seen);
    }
}
BENCHMARK(BM_SweepOfTwentyThousandFilesAgainstABareWalk)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LongestLoopBlockWhileTwoThousandFilesMoveAcrossFileSystems(benchmark::State& state)
{
    constexpr int kFiles = 2000;
    // 2,000 files of 64 KiB come to 125 MiB, which fits in either 512 MiB mount.
    const QByteArray audio(64 * 1024, 'a');
    for (auto _ : state) {
        Rig rig(QByteArray(), "audio/mpeg", true);
        // Source and target are separate mounts, so a rename between them fails and the files have
        // to be copied. Declared after rig, it is unmounted while the temporary folder still
        // exists.
        TmpfsMount custom(rig.dir.filePath(QStringLiteral("custom")));
        // With the third argument true the rig does create storage, so the pointer is not null
        // here. Without both mounts the files might move by a cheap rename, and the figure would
        // mean something else.
        if (!rig.storage->mounted() || !custom.mounted()) {
            state.SkipWithError("mounting two tmpfs needs root");
            return;
        }
        bench::wait(rig.service->ready());
        rig.addSongs(kFiles, QStringLiteral("mp3"), audio.size());
        const QString root = rig.service->pathResolver().resolveDownloadRoot();
        auto insert = [root, audio](Connection& connection) {
            Statement statement = connection.prepare(QStringLiteral(
                "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                "download_status) VALUES (?, ?, ?, 'mp3', 1, 'permanent', 'complete')"));
            for (int i = 0; i < kFiles; ++i) {
                const QString folder = QDir(root).filePath(QStringLiteral("Old %1").arg(i / 50));
                const QString path = QDir(folder).filePath(QStringLiteral("s%1.mp3").arg(i));
                // Forty folders of fifty files, each made just before its first file is written.
                if (i % 50 == 0) {
                    QDir().mkpath(folder);
                }
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(audio);
                statement.reset();
                statement.bindText(1, QStringLiteral("s%1").arg(i));
                statement.bindText(2, path);
                statement.bindInt64(3, audio.size());
                statement.run();
            }
        };
        bench::wait(rig.db->write(insert));
        const QString target = rig.dir.filePath(QStringLiteral("custom"));
        QElapsedTimer clock;
        clock.start();
        // Created after the files are written and registered, so the preparation cannot show up as
        // a block.
        LoopWatch watch;
        bench::wait(rig.service->setCustomFolder(true, target));
        // Set after the move has finished, so while it runs the inputs still report that no custom
        // folder is set.
        rig.customFolder = target;
        const double seconds = clock.nsecsElapsed() / 1e9;
        // Read before the check's own walk of the folder.
        const double block = watch.longestMs();
        qint64 moved = 0;
        for (QDirIterator it(target, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            it.next();
            ++moved;
        }
        // Checked before the block is recorded, so a partial move, which has less work to do,
        // cannot improve the median.
        if (moved != kFiles) {
            state.SkipWithError("not every file moved");
            return;
        }
        relocationBlocks.push_back(block);
        state.SetIterationTime(seconds);
        state.counters["longest_loop_block_ms"] = block;
    }
}
BENCHMARK(BM_LongestLoopBlockWhileTwoThousandFilesMoveAcrossFileSystems)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The event loops, timers and sockets used by the benchmarks need an application object, so it
    // exists before any of them runs.
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argc and argv, among them the filter that picks which
    // benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    transfers.print("200 downloads of 512 KiB at limit 4 vs curl", "s");
    largeTransfers.print("one large download vs curl", "s");
    // Empty when the benchmark was filtered out or its runs were skipped; then there is no median
    // to take and the line is left out. The same holds for the two checks below.
    if (!largeBlocks.empty()) {
        std::printf("longest loop block during the large download: %.1f ms (median of %zu runs)\n",
                    tarlo::bench::median(largeBlocks), largeBlocks.size());
    }
    sweeps.print("orphan sweep of 20k files vs a bare walk", "ms");
    if (!loopBlocks.empty()) {
        std::printf("longest loop block while 20 FLAC downloads complete: %.1f ms (median of %zu runs)\n",
                    tarlo::bench::median(loopBlocks), loopBlocks.size());
    }
    if (!relocationBlocks.empty()) {
        std::printf("longest loop block while 2,000 files move across file systems: %.1f ms (median of %zu runs; aim < 16 ms)\n",
                    tarlo::bench::median(relocationBlocks), relocationBlocks.size());
    }
    return 0;
}
