// A full catalogue snapshot of a generated supysonic library, next to the
// floor of the same run: the snapshot's requests sent by curl to the same
// server walk by walk, each walk as wide as the sync may send it
// (catalog_request_floor.h). Reports the ratio, requests, peak memory and
// the longest block of the event loop, then an incremental run and the same snapshot
// again on the unchanged library. Every run goes through a request scope
// built from the plan's budget, as the coordinator builds it, so the
// concurrency limits and the byte counts are those of the application.
//
//   scripts/make-bench-library /tmp/bench-library 24000
//   TARLO_BENCH_LIBRARY=/tmp/bench-library build/bench/library_snapshot_bench
//
// TARLO_BENCH_INCREMENTAL_RUNS (default and at least 2) sets how many
// incremental runs follow the snapshot, TARLO_BENCH_MANUAL_RUNS (the same)
// how many manual checks follow those; each prints its line.
//
// Supysonic serves in TARLO_BENCH_SERVER_PROCESSES worker processes
// (default 4): one process answers one request at a time, whatever the
// client sends side by side, which no server of compiled code does. 0 runs
// the single waitress process of the tests.
//
// Without TARLO_BENCH_LIBRARY the benchmark is skipped. The library stays
// outside the repository. Supysonic scans it once and keeps its database
// in a folder under TARLO_BENCH_CACHE (default ~/.cache/tarlo-bench) named
// after the library's path, file count and newest change, so later runs on
// the same library start at once.

#include "bench_database.h"
#include "bench_library_server.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "catalog_request_floor.h"

#include "database/daos/library_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "api/sync_request_scope.h"
#include "common/application_support.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_credential_store.h"
#include "features/server/data/secure_credential_store.h"
#include "support/supysonic_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarlo;
using tarlo::bench::LoopWatch;

constexpr int kServerProcesses = 4;

tarlo::test::SupysonicServer* gServer = nullptr;
QString gSkip;

// Seconds of each repetition: the snapshot against the song paging, and
// every incremental run.
bench::RatioLine snapshotTimes;
std::vector<double> incrementalSeconds;
std::vector<double> manualSeconds;
// Artists each incremental or manual run verified (its getArtist requests),
// and the library's artists: a run verifies one window of the rotation.
std::vector<double> verifiedArtists;
qint64 libraryArtists = 0;
// The longest event-loop block of each snapshot, in ms.
std::vector<double> snapshotBlocks;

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
        db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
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
        engine = std::make_unique<DatabaseLibrarySyncEngine>(*api, *db, *repository, engineOptions,
                                                             libraryCatalogPhases());
    }

    ~Session()
    {
        engine.reset();
        repository.reset();
        bench::wait(db->close());
    }

    struct Run {
        LibrarySyncState state;
        double seconds = 0;
        qint64 bytes = 0;
        // The time the run's requests were waiting on the server, summed.
        double requestSeconds = 0;
        int artistRequests = 0;
    };

    Run execute(LibrarySyncPlanKind kind, SyncRunOrigin origin, SyncRunIntent intent,
                SyncNetworkGrant grant = SyncNetworkGrant::none)
    {
        SyncExecutionPlan plan;
        plan.kind = kind;
        plan.request.origin = origin;
        plan.request.intent = intent;
        plan.request.networkGrant = grant;
        plan.budget = SyncExecutionBudget::forRequest(std::nullopt, kind,
                                                      SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::wifi),
                                                      plan.request);
        SyncRequestScope scope(plan.budget.scopeOptions());
        QElapsedTimer clock;
        clock.start();
        Run run;
        run.state = bench::wait(engine->execute(plan, {}, {}, SyncRunHandles{&scope, nullptr}));
        run.seconds = clock.nsecsElapsed() / 1e9;
        run.bytes = scope.bytes();
        run.requestSeconds =
            static_cast<double>(run.state.averageLatencyMs.value_or(0) * run.state.apiRequests) / 1000.0;
        for (const auto& attempt : scope.attempts()) {
            run.artistRequests += attempt->endpoint() == QLatin1String("getArtist") ? 1 : 0;
        }
        printRequestProfile(kind, scope, clock.nsecsElapsed() / 1000);
        return run;
    }

    // Per endpoint: requests and the time they took; then the time of the
    // run no request was in flight (client work: parsing, writes, waits).
    static void printRequestProfile(LibrarySyncPlanKind kind, const SyncRequestScope& scope, qint64 wallMicros)
    {
        QMap<QString, QPair<int, qint64>> byEndpoint;
        QList<QPair<qint64, qint64>> spans;
        const qint64 origin = scope.attempts().empty() ? 0 : scope.attempts().front()->startedAt().toMSecsSinceEpoch();
        for (const auto& attempt : scope.attempts()) {
            const qint64 elapsed = attempt->toJson()["elapsedMicros"].get<qint64>();
            auto& entry = byEndpoint[attempt->endpoint()];
            entry.first += 1;
            entry.second += elapsed;
            const qint64 start = (attempt->startedAt().toMSecsSinceEpoch() - origin) * 1000;
            spans.append({start, start + elapsed});
        }
        std::sort(spans.begin(), spans.end());
        if (qEnvironmentVariableIsSet("TARLO_BENCH_GAPS")) {
            QList<QPair<qint64, QString>> named;
            for (const auto& attempt : scope.attempts()) {
                named.append({(attempt->startedAt().toMSecsSinceEpoch() - origin) * 1000, attempt->endpoint()});
            }
            std::sort(named.begin(), named.end());
            qint64 reach = 0;
            for (int i = 0; i < spans.size(); ++i) {
                if (spans[i].first - reach > 100000) {
                    std::fprintf(stderr, "  gap %lld ms before %s at %lld ms\n",
                                 static_cast<long long>((spans[i].first - reach) / 1000),
                                 qPrintable(named[i].second), static_cast<long long>(spans[i].first / 1000));
                }
                reach = std::max(reach, spans[i].second);
            }
            std::fprintf(stderr, "  last request ends at %lld ms\n", static_cast<long long>(reach / 1000));
            // Each endpoint's walk: from its first request out to its last answer.
            QMap<QString, QPair<qint64, qint64>> walks;
            for (const auto& attempt : scope.attempts()) {
                const qint64 start = (attempt->startedAt().toMSecsSinceEpoch() - origin) * 1000;
                const qint64 end = start + attempt->toJson()["elapsedMicros"].get<qint64>();
                auto it = walks.find(attempt->endpoint());
                if (it == walks.end()) {
                    walks.insert(attempt->endpoint(), {start, end});
                } else {
                    it->first = std::min(it->first, start);
                    it->second = std::max(it->second, end);
                }
            }
            for (auto it = walks.cbegin(); it != walks.cend(); ++it) {
                std::fprintf(stderr, "  %s from %lld to %lld ms\n", qPrintable(it.key()),
                             static_cast<long long>(it->first / 1000), static_cast<long long>(it->second / 1000));
            }
        }
        qint64 covered = 0;
        qint64 end = std::numeric_limits<qint64>::min();
        for (const auto& [from, to] : spans) {
            const qint64 begin = std::max(from, end);
            if (to > begin) {
                covered += to - begin;
            }
            end = std::max(end, to);
        }
        QString line = QStringLiteral("%1: wall %2 ms, no request in flight %3 ms;")
                           .arg(syncEnumName(kind))
                           .arg(wallMicros / 1000)
                           .arg((wallMicros - covered) / 1000);
        for (auto it = byEndpoint.cbegin(); it != byEndpoint.cend(); ++it) {
            line += QStringLiteral(" %1 %2x %3 ms").arg(it.key()).arg(it->first).arg(it->second / 1000);
        }
        if (scope.attempts().size() >= SyncRequestScope::kMaxKeptAttempts) {
            line += QStringLiteral(" (last %1 requests only)").arg(SyncRequestScope::kMaxKeptAttempts);
        }
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }

    Run snapshot()
    {
        return execute(LibrarySyncPlanKind::catalogSnapshot, SyncRunOrigin::settingsRepair,
                       SyncRunIntent::manualCatalogCheck);
    }

    // What the timer files when the catalogue is due for a check.
    Run incremental()
    {
        return execute(LibrarySyncPlanKind::deltaReconcile, SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
    }

    // What "Sync Library Now" files on Wi-Fi with the catalogue in place.
    Run manual()
    {
        return execute(LibrarySyncPlanKind::deltaReconcile, SyncRunOrigin::libraryPullToRefresh,
                       SyncRunIntent::manualCatalogCheck, SyncNetworkGrant::boundedMeteredDiscovery);
    }
};

// Every row of every table, sorted, one line each, with the values of the
// columns that hold a time of the run blanked: two runs that wrote the same
// rows give the same text.
QByteArray dumpTables(TarloDatabase& db)
{
    return bench::wait(db.read([](Connection& c) {
        QStringList tables;
        Statement names = c.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
        while (names.step() == StepResult::Row) {
            tables.append(names.columnText(0));
        }
        static const QRegularExpression runTime(QStringLiteral(
            "(_at|_at_ms|_ms|_time|_until|timestamp|_epoch|lease_token|_token|attempt_id|run_id|duration_micros|"
            "_synced|^url)$"));
        // Times inside stored JSON, and the page sizes the diff analyzer
        // chose from them.
        static const QRegularExpression runFigure(
            QStringLiteral(R"re(("(\w*(DurationMs|LatencyMs|Bytes|At)|pages|maximumPageSize)"):("[^"]*"|-?\d+))re"));
        QByteArray out;
        for (const QString& table : tables) {
            Statement rows = c.prepare(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
            QStringList lines;
            while (rows.step() == StepResult::Row) {
                QStringList fields;
                for (int column = 0; column < rows.columnCount(); ++column) {
                    const QString name = rows.columnName(column);
                    fields.append(name + QLatin1Char('=') +
                                  (runTime.match(name).hasMatch() ? QStringLiteral("*")
                                   : rows.columnIsNull(column) ? QStringLiteral("NULL")
                                                               : rows.columnText(column).replace(
                                                                     runFigure, QStringLiteral("\\1:*"))));
                }
                lines.append(fields.join(QLatin1Char('|')));
            }
            lines.sort();
            out += "## " + table.toUtf8() + " (" + QByteArray::number(lines.size()) + " rows)\n";
            for (const QString& line : lines) {
                out += line.toUtf8() + '\n';
            }
        }
        return out;
    }));
}

// TARLO_BENCH_DUMP=<prefix>: writes the tables after the snapshot and after
// the incremental runs to <prefix>.snapshot and <prefix>.incremental.
// TARLO_BENCH_DUMP_BASELINE=<prefix>: compares them with the dumps of an
// earlier build and prints whether the rows are the same.
void dumpIfAsked(TarloDatabase& db, const char* stage)
{
    const QString prefix = qEnvironmentVariable("TARLO_BENCH_DUMP");
    const QString baseline = qEnvironmentVariable("TARLO_BENCH_DUMP_BASELINE");
    if (prefix.isEmpty() && baseline.isEmpty()) {
        return;
    }
    const QByteArray dump = dumpTables(db);
    const QString suffix = QLatin1Char('.') + QLatin1String(stage);
    if (!prefix.isEmpty()) {
        QFile file(prefix + suffix);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(dump);
        }
    }
    if (baseline.isEmpty()) {
        return;
    }
    QFile file(baseline + suffix);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("tables after %s: no baseline %s\n", stage, qPrintable(file.fileName()));
        return;
    }
    const QList<QByteArray> before = file.readAll().split('\n');
    const QList<QByteArray> after = dump.split('\n');
    for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
        const QByteArray a = i < before.size() ? before[i] : QByteArray("(end)");
        const QByteArray b = i < after.size() ? after[i] : QByteArray("(end)");
        if (a != b) {
            const QList<QByteArray> fieldsBefore = a.split('|');
            const QList<QByteArray> fieldsAfter = b.split('|');
            qsizetype field = 0;
            while (field < fieldsBefore.size() && field < fieldsAfter.size() &&
                   fieldsBefore[field] == fieldsAfter[field]) {
                ++field;
            }
            std::printf("tables after %s: DIFFER from the baseline at line %lld\n  baseline: %s\n  this run: %s\n",
                        stage, static_cast<long long>(i + 1),
                        fieldsBefore.value(field, "(end)").left(400).constData(),
                        fieldsAfter.value(field, "(end)").left(400).constData());
            return;
        }
    }
    std::printf("tables after %s: same rows as the baseline (%lld lines)\n", stage,
                static_cast<long long>(after.size()));
}

qint64 peakRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

void BM_FullSnapshotAgainstItsRequests(benchmark::State& state)
{
    if (!gServer) {
        state.SkipWithError(gSkip.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        Session session;
        LoopWatch watch;
        const Session::Run first = session.snapshot();
        const double longestBlock = watch.longestMs();
        if (!first.state.catalogPublishedThisRun) {
            state.SkipWithError(
                first.state.errorMessage.value_or(QStringLiteral("not published")).toStdString().c_str());
            return;
        }
        dumpIfAsked(*session.db, "snapshot");
        qint64 songs = 0;
        const double floorSeconds = bench::floorWalks(*gServer, bench::snapshotWidth(), &songs);
        if (floorSeconds < 0) {
            state.SkipWithError("the floor's requests failed");
            return;
        }
        // Incremental runs on the unchanged library, one after another as the
        // timer would file them: the first after the snapshot, then the ones
        // that walk on through the artist rotation.
        QList<Session::Run> incrementals;
        const int runs = std::max(2, qEnvironmentVariableIntValue("TARLO_BENCH_INCREMENTAL_RUNS"));
        for (int i = 0; i < runs; ++i) {
            incrementals.append(session.incremental());
            const Session::Run& run = incrementals.last();
            verifiedArtists.push_back(run.artistRequests);
            std::fprintf(stderr, "incremental %d: %.3f s, %lld requests, %.1f KiB, remaining %lld, %s\n", i + 1,
                         run.seconds, static_cast<long long>(run.state.apiRequests), static_cast<double>(run.bytes) / 1024.0,
                         static_cast<long long>(run.state.remainingVerificationCount),
                         qPrintable(syncEnumName(run.state.freshness)));
        }
        // Manual checks of the same unchanged library, as the settings
        // button sends them.
        const int manualRuns = std::max(2, qEnvironmentVariableIntValue("TARLO_BENCH_MANUAL_RUNS"));
        for (int i = 0; i < manualRuns; ++i) {
            const Session::Run run = session.manual();
            manualSeconds.push_back(run.seconds);
            verifiedArtists.push_back(run.artistRequests);
            std::fprintf(stderr, "manual %d: %.3f s, %lld requests, %.1f KiB, remaining %lld, %s\n", i + 1,
                         run.seconds, static_cast<long long>(run.state.apiRequests), static_cast<double>(run.bytes) / 1024.0,
                         static_cast<long long>(run.state.remainingVerificationCount),
                         qPrintable(syncEnumName(run.state.freshness)));
        }
        dumpIfAsked(*session.db, "incremental");
        const Session::Run& incremental = incrementals.at(0);
        const Session::Run& steady = incrementals.at(1);
        double slowest = 0;
        for (const Session::Run& run : incrementals) {
            slowest = std::max(slowest, run.seconds);
        }
        const Session::Run again = session.snapshot();
        // Measured one after the other in the same repetition: a pair.
        snapshotTimes.addPair(first.seconds, floorSeconds);
        snapshotBlocks.push_back(longestBlock);
        for (const Session::Run& run : incrementals) {
            incrementalSeconds.push_back(run.seconds);
        }
        const LibraryCatalogCounts counts = bench::wait(LibraryDao(*session.db).getCatalogCounts());
        libraryArtists = counts.artistRows;

        state.SetIterationTime(first.seconds);
        state.counters["songs_on_server"] = static_cast<double>(songs);
        state.counters["songs_published"] = static_cast<double>(counts.songRows);
        state.counters["snapshot_s"] = first.seconds;
        state.counters["floor_s"] = floorSeconds;
        state.counters["ratio"] = floorSeconds > 0 ? first.seconds / floorSeconds : 0;
        state.counters["requests"] = static_cast<double>(first.state.apiRequests);
        state.counters["mib"] = static_cast<double>(first.bytes) / (1024.0 * 1024.0);
        state.counters["peak_rss_mb"] = static_cast<double>(peakRssBytes()) / (1024.0 * 1024.0);
        state.counters["longest_loop_block_ms"] = longestBlock;
        const auto report = [&state](const std::string& prefix, const Session::Run& run) {
            state.counters[prefix + "_s"] = run.seconds;
            state.counters[prefix + "_server_s"] = run.requestSeconds;
            state.counters[prefix + "_requests"] = static_cast<double>(run.state.apiRequests);
            state.counters[prefix + "_kib"] = static_cast<double>(run.bytes) / 1024.0;
            state.counters[prefix + "_ok"] = run.state.status == LibrarySyncStatus::succeeded ? 1 : 0;
        };
        report("incr", incremental);
        report("incr2", steady);
        state.counters["incr_runs"] = static_cast<double>(incrementals.size());
        state.counters["incr_slowest_s"] = slowest;
        report("repeat", again);
    }
}
// TARLO_BENCH_REPETITIONS (default 3) sets how many times all of it runs.
BENCHMARK(BM_FullSnapshotAgainstItsRequests)
    ->Iterations(std::max(1, qEnvironmentVariableIsSet("TARLO_BENCH_REPETITIONS")
                                 ? qEnvironmentVariableIntValue("TARLO_BENCH_REPETITIONS")
                                 : 3))
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // As the program does: without TZ every local time read or written
    // makes the C library look at the zone file again.
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString library = qEnvironmentVariable("TARLO_BENCH_LIBRARY");
    std::unique_ptr<tarlo::test::SupysonicServer> server;
    if (library.isEmpty()) {
        gSkip = QStringLiteral("TARLO_BENCH_LIBRARY is not set (scripts/make-bench-library makes one)");
    } else {
        const int processes = qEnvironmentVariableIsSet("TARLO_BENCH_SERVER_PROCESSES")
                                  ? qEnvironmentVariableIntValue("TARLO_BENCH_SERVER_PROCESSES")
                                  : kServerProcesses;
        QString error;
        server = tarlo::bench::serveLibrary(library, processes, &error);
        if (server) {
            gServer = server.get();
        } else {
            gSkip = QStringLiteral("supysonic did not start: ") + error;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string label = "full snapshot vs its requests by curl, each walk 1 or " +
                              std::to_string(bench::snapshotWidth()) + " at a time";
    snapshotTimes.print(label.c_str(), "s");
    // What an unchanged-library run covers: one window of the artists.
    const QString verified = verifiedArtists.empty()
                                 ? QString()
                                 : QStringLiteral("; each verifies %1 of %2 artists")
                                       .arg(bench::median(verifiedArtists))
                                       .arg(libraryArtists);
    if (!incrementalSeconds.empty()) {
        std::printf("incremental sync of the unchanged library: %.2f s (median of %zu runs, slowest %.2f s%s)\n",
                    bench::median(incrementalSeconds), incrementalSeconds.size(),
                    *std::max_element(incrementalSeconds.begin(), incrementalSeconds.end()), qPrintable(verified));
    }
    if (!manualSeconds.empty()) {
        std::printf("manual sync of the unchanged library: %.2f s (median of %zu runs, slowest %.2f s%s)\n",
                    bench::median(manualSeconds), manualSeconds.size(),
                    *std::max_element(manualSeconds.begin(), manualSeconds.end()), qPrintable(verified));
    }
    if (!snapshotBlocks.empty()) {
        std::printf("longest event-loop block of the snapshot: %.1f ms (longest of %zu runs)\n",
                    *std::max_element(snapshotBlocks.begin(), snapshotBlocks.end()), snapshotBlocks.size());
    }
    gServer = nullptr;
    return 0;
}
