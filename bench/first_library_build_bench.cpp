// The first library build as a new listener meets it: the real tarlo,
// offscreen in a fresh HOME, signed in through its sign-in screen by a
// script (TARLO_DEV_SCRIPT) against a generated supysonic library, timed
// from the Connect click until the window leaves the rebuild screen (the
// onboarding's first step shows), by the times of the program's own log
// lines. Next to it, in turns, the floor: the requests of the run's
// catalogue snapshot sent by curl to the same server, walk by walk
// (catalog_request_floor.h).
//
//   scripts/make-bench-library ~/.cache/tarlo-bench/library-24000 24000
//   TARLO_BENCH_LIBRARY=~/.cache/tarlo-bench/library-24000 build/bench/first_library_build_bench
//
// Supysonic serves in one waitress process, as a user runs it;
// TARLO_BENCH_SERVER_PROCESSES=N serves in N gunicorn workers instead. Its
// scan is kept under TARLO_BENCH_CACHE (default ~/.cache/tarlo-bench), as
// the snapshot benchmark keeps it. TARLO_BENCH_REPETITIONS (default 3)
// sets the pairs. Without TARLO_BENCH_LIBRARY the benchmark is skipped.
// The program's log lines of the sign-in and the sync go to stderr, with
// the run's phases and each endpoint's span from its kept telemetry, and
// each floor walk's times.

#include "bench_library_server.h"
#include "bench_ratio.h"
#include "catalog_request_floor.h"

#include "app/tarlo_process.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace tarlo;

test::SupysonicServer* gServer = nullptr;
QString gSkip;
bench::RatioLine buildTimes;
int gWidth = 1;

QString signInScript(const test::SupysonicServer& server)
{
    return QStringList{
               QStringLiteral("wait loginScreen"),
               QStringLiteral("type loginServerUrlField ") + server.baseUrl().toString(),
               QStringLiteral("type loginUsernameField ") + server.username(),
               QStringLiteral("type loginPasswordField ") + server.password(),
               QStringLiteral("click loginConnectButton"),
               QStringLiteral("text onboardingProgressText Step 1 of 4"),
           }
               .join(u'\n') +
           u'\n';
}

// The time of day of the first log line holding `text`, in ms.
std::optional<qint64> loggedAt(const QString& log, const QString& text)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "));
    for (const QString& line : log.split(u'\n')) {
        if (!line.contains(text)) {
            continue;
        }
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch()) {
            return QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
        }
    }
    return std::nullopt;
}

// Where the run's time went, from the attempt telemetry the program keeps:
// each phase of the catalogue run, and each endpoint's requests from the
// first out to the last answer, from the run's start.
QString runBreakdown(const QString& databasePath)
{
    const QStringList rows = test::sqliteRows(
        databasePath, QStringLiteral("SELECT telemetry_json FROM library_sync_run_attempt ORDER BY id"));
    QJsonObject longest;
    for (const QString& row : rows) {
        const QJsonObject attempt = QJsonDocument::fromJson(row.toUtf8()).object();
        if (attempt.value(QStringLiteral("elapsedMicros")).toInteger() >
            longest.value(QStringLiteral("elapsedMicros")).toInteger()) {
            longest = attempt;
        }
    }
    if (longest.isEmpty()) {
        return QStringLiteral("no run telemetry");
    }
    const QDateTime start =
        QDateTime::fromString(longest.value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs);
    const auto msFromStart = [&](const QJsonObject& entry) {
        return start.msecsTo(QDateTime::fromString(entry.value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs));
    };
    QStringList parts;
    for (const QJsonValue value : longest.value(QStringLiteral("phases")).toArray()) {
        const QJsonObject phase = value.toObject();
        parts.append(QStringLiteral("%1 at %2 ms for %3 ms")
                         .arg(phase.value(QStringLiteral("stage")).toString())
                         .arg(msFromStart(phase))
                         .arg(phase.value(QStringLiteral("elapsedMicros")).toInteger() / 1000));
    }
    QString text = QStringLiteral("phases: ") + parts.join(QStringLiteral(", "));
    QMap<QString, std::pair<qint64, qint64>> spans;
    QMap<QString, int> counts;
    for (const QJsonValue value :
         longest.value(QStringLiteral("transport")).toObject().value(QStringLiteral("attempts")).toArray()) {
        const QJsonObject attempt = value.toObject();
        const QString endpoint = attempt.value(QStringLiteral("endpoint")).toString();
        const qint64 from = msFromStart(attempt);
        const qint64 to = from + attempt.value(QStringLiteral("elapsedMicros")).toInteger() / 1000;
        auto it = spans.find(endpoint);
        if (it == spans.end()) {
            spans.insert(endpoint, {from, to});
        } else {
            it->first = std::min(it->first, from);
            it->second = std::max(it->second, to);
        }
        counts[endpoint] += 1;
    }
    parts.clear();
    for (auto it = spans.cbegin(); it != spans.cend(); ++it) {
        parts.append(QStringLiteral("%1 %2x from %3 to %4 ms").arg(it.key()).arg(counts.value(it.key())).arg(it->first).arg(it->second));
    }
    return text + QStringLiteral("\nrequests: ") + parts.join(QStringLiteral(", "));
}

struct BuildRun {
    double seconds = -1;
    QString summary;
    QString failure;
};

BuildRun buildFromTheWindow()
{
    BuildRun run;
    test::TarloProcess tarlo;
    const QString scriptPath = tarlo.base() + QStringLiteral("/sign-in.txt");
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly)) {
        run.failure = QStringLiteral("cannot write the script");
        return run;
    }
    script.write(signInScript(*gServer).toUtf8());
    script.close();
    tarlo.env().insert(QStringLiteral("TARLO_DEV_SCRIPT"), scriptPath);
    if (!tarlo.start()) {
        run.failure = QStringLiteral("tarlo did not start");
        return run;
    }
    const auto ended = [&] {
        const QString out = tarlo.output();
        return out.contains(QStringLiteral("Script: finished")) || out.contains(QStringLiteral("Script: step"));
    };
    // Blocked on the program's output rather than spinning the event loop,
    // which would take a core from the program and the server. The
    // deadline is a guard only: the run ends when the onboarding shows.
    const QDeadlineTimer guard(30min);
    while (!ended() && tarlo.process().state() != QProcess::NotRunning && !guard.hasExpired()) {
        tarlo.process().waitForReadyRead(1000);
    }
    const QString log = tarlo.output();
    tarlo.terminate(60s);
    const QString breakdown = runBreakdown(tarlo.databasePath());
    const std::optional<qint64> clicked = loggedAt(log, QStringLiteral("Script: click loginConnectButton"));
    const std::optional<qint64> left = loggedAt(log, QStringLiteral("Script: text onboardingProgressText"));
    static const QRegularExpression summary(QStringLiteral("Library sync summary: [^\n]*"));
    run.summary = summary.match(log).captured(0);
    if (!clicked || !left) {
        run.failure = QStringLiteral("the window did not leave the rebuild screen:\n") + log.right(4000);
        return run;
    }
    qint64 ms = *left - *clicked;
    if (ms < 0) {
        ms += 24 * 3600 * 1000; // past midnight
    }
    run.seconds = double(ms) / 1000.0;
    // The lines that tell where the time went.
    static const QRegularExpression telling(
        QStringLiteral("Script:|Library sync|Catalog|\\[STARTUP\\]|\\[(WARNING|ERROR)\\]"));
    std::fprintf(stderr, "%s\n%s\n", qPrintable(log.split(u'\n').filter(telling).join(u'\n')), qPrintable(breakdown));
    return run;
}

void BM_FirstLibraryBuildFromTheWindow(benchmark::State& state)
{
    if (!gServer) {
        state.SkipWithError(gSkip.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const BuildRun build = buildFromTheWindow();
        if (build.seconds < 0) {
            state.SkipWithError(build.failure.toStdString().c_str());
            return;
        }
        qint64 songs = 0;
        const double floorSeconds = bench::floorWalks(*gServer, gWidth, &songs);
        if (floorSeconds < 0) {
            state.SkipWithError("the floor's requests failed");
            return;
        }
        std::fprintf(stderr, "first build %.2f s, floor %.2f s (%lld songs paged); %s\n", build.seconds, floorSeconds,
                     static_cast<long long>(songs), qPrintable(build.summary));
        buildTimes.addPair(build.seconds, floorSeconds);
        state.SetIterationTime(build.seconds);
        state.counters["floor_s"] = floorSeconds;
        state.counters["songs_paged"] = static_cast<double>(songs);
    }
}

BENCHMARK(BM_FirstLibraryBuildFromTheWindow)
    ->Iterations(std::max(1, qEnvironmentVariableIsSet("TARLO_BENCH_REPETITIONS")
                                 ? qEnvironmentVariableIntValue("TARLO_BENCH_REPETITIONS")
                                 : 3))
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    gWidth = bench::snapshotWidth();
    const QString library = qEnvironmentVariable("TARLO_BENCH_LIBRARY");
    std::unique_ptr<test::SupysonicServer> server;
    if (library.isEmpty()) {
        gSkip = QStringLiteral("TARLO_BENCH_LIBRARY is not set (scripts/make-bench-library makes one)");
    } else {
        QString error;
        server = bench::serveLibrary(library, qEnvironmentVariableIntValue("TARLO_BENCH_SERVER_PROCESSES"), &error);
        if (server) {
            gServer = server.get();
        } else {
            gSkip = QStringLiteral("supysonic did not start: ") + error;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string label = "first library build from the window vs its requests by curl, each walk 1 or " +
                              std::to_string(gWidth) + " at a time";
    buildTimes.print(label.c_str(), "s");
    gServer = nullptr;
    return 0;
}
