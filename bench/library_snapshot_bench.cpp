// A full catalogue snapshot of a generated supysonic library, next to the
// floor of the same run: paging every song through search3 on the same
// server. Reports the ratio, requests, peak memory and the longest
// block of the event loop, then the same snapshot again on the unchanged
// library.
//
//   scripts/make-bench-library /tmp/bench-library 24000
//   TARLO_BENCH_LIBRARY=/tmp/bench-library build/bench/library_snapshot_bench
//
// Without TARLO_BENCH_LIBRARY the benchmark is skipped. The library stays
// outside the repository; supysonic scans it once per process.

#include "bench_tasks.h"

#include "database/daos/library_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_credential_store.h"
#include "features/settings/data/secure_credential_store.h"
#include "support/supysonic_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

namespace {

using namespace tarlo;
using tarlo::bench::LoopWatch;

tarlo::test::SupysonicServer* gServer = nullptr;
QString gSkip;

struct Session {
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<SecureCredentialStore> storage;
    std::unique_ptr<ServerCredentialStore> credentials;
    std::unique_ptr<ServerConfigRepository> repository;
    std::shared_ptr<SubsonicApiClient> client;
    std::unique_ptr<SubsonicLibrarySyncApi> api;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine;

    Session()
    {
        const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
        ReopeningExecutor::Options options;
        options.resolveFile = [path] { return bench::fixedFile(path); };
        options.recordOpenEvent = [](int, bool) {};
        db = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
        storage = std::make_unique<SecureCredentialStore>(std::make_unique<InMemoryCredentialBackend>());
        credentials = std::make_unique<ServerCredentialStore>(*storage, std::chrono::milliseconds(1));
        repository = std::make_unique<ServerConfigRepository>(*db, *credentials);
        ServerConfigModel model;
        model.url = gServer->baseUrl().toString();
        model.username = gServer->username();
        model.password = gServer->password();
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = true;
        bench::wait(repository->save(model));
        SubsonicAuthConfig auth{gServer->username(), gServer->password(), QStringLiteral("1.10.2"),
                                SubsonicAuthType::legacyPassword};
        client = std::make_shared<SubsonicApiClient>(auth, gServer->baseUrl().toString());
        api = std::make_unique<SubsonicLibrarySyncApi>([this] { return client; });
        LibrarySyncEngineOptions engineOptions;
        engineOptions.readPolicy = [] { return SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::wifi); };
        engineOptions.initialNetworkType = NetworkType::wifi;
        LibrarySyncPhases phases;
        phases.candidateScan = catalogCandidateScanPhase();
        phases.readScanStatus = scanStatusReadPhase();
        engine = std::make_unique<DatabaseLibrarySyncEngine>(*api, *db, *repository, engineOptions, std::move(phases));
    }

    ~Session()
    {
        engine.reset();
        repository.reset();
        bench::wait(db->close());
    }

    LibrarySyncState snapshot()
    {
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::catalogSnapshot;
        plan.request.origin = SyncRunOrigin::settingsRepair;
        plan.request.intent = SyncRunIntent::manualCatalogCheck;
        return bench::wait(engine->execute(plan));
    }

    // Every song in pages of 1000, as the floor of any full sync.
    qint64 pageAllSongs()
    {
        qint64 offset = 0;
        while (true) {
            const SearchResult3 page = bench::wait(client->search3(QString(), 0, 0, 1000, static_cast<int>(offset)));
            if (page.songs.isEmpty()) {
                return offset;
            }
            offset += page.songs.size();
        }
    }
};

qint64 peakRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

void BM_FullSnapshotAgainstSongPaging(benchmark::State& state)
{
    if (!gServer) {
        state.SkipWithError(gSkip.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        Session session;
        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        const LibrarySyncState first = session.snapshot();
        const double snapshotSeconds = clock.nsecsElapsed() / 1e9;
        const qint64 longestBlock = watch.longestMs();
        if (!first.catalogPublishedThisRun) {
            state.SkipWithError(first.errorMessage.value_or(QStringLiteral("not published")).toStdString().c_str());
            return;
        }
        clock.restart();
        const qint64 songs = session.pageAllSongs();
        const double floorSeconds = clock.nsecsElapsed() / 1e9;
        clock.restart();
        const LibrarySyncState again = session.snapshot();
        const double repeatSeconds = clock.nsecsElapsed() / 1e9;
        const LibraryCatalogCounts counts = bench::wait(LibraryDao(*session.db).getCatalogCounts());

        state.SetIterationTime(snapshotSeconds);
        state.counters["songs_on_server"] = static_cast<double>(songs);
        state.counters["songs_published"] = static_cast<double>(counts.songRows);
        state.counters["snapshot_s"] = snapshotSeconds;
        state.counters["floor_s"] = floorSeconds;
        state.counters["ratio"] = floorSeconds > 0 ? snapshotSeconds / floorSeconds : 0;
        state.counters["requests"] = static_cast<double>(first.apiRequests);
        state.counters["peak_rss_mb"] = static_cast<double>(peakRssBytes()) / (1024.0 * 1024.0);
        state.counters["longest_loop_block_ms"] = static_cast<double>(longestBlock);
        state.counters["repeat_s"] = repeatSeconds;
        state.counters["repeat_requests"] = static_cast<double>(again.apiRequests);
    }
}
BENCHMARK(BM_FullSnapshotAgainstSongPaging)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString library = qEnvironmentVariable("TARLO_BENCH_LIBRARY");
    std::unique_ptr<tarlo::test::SupysonicServer> server;
    if (library.isEmpty()) {
        gSkip = QStringLiteral("TARLO_BENCH_LIBRARY is not set (scripts/make-bench-library makes one)");
    } else {
        server = std::make_unique<tarlo::test::SupysonicServer>();
        server->useMusicDirectory(library);
        QString error;
        if (server->start(&error)) {
            gServer = server.get();
        } else {
            gSkip = QStringLiteral("supysonic did not start: ") + error;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gServer = nullptr;
    return 0;
}
