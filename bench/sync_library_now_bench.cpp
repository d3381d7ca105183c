// "Sync Library Now" on an unchanged library as a listener meets it: the
// real tarlo, offscreen in a fresh HOME, signed in through its sign-in
// screen by a script (TARLO_DEV_SCRIPT) against a generated supysonic
// library, then on the sync settings page the button clicked again and
// again, each run timed from the click to the run's summary line and until
// the page shows the run ended (its Cancel button gone), by the times of the
// program's own log lines. The program talks to the server
// through a relay that notes each request; after each run the program is
// stopped and the run's requests are sent again by curl, one at a time and
// as many at a time as the run's request scope allows, the faster of the
// two being the floor of that run. Figure and floor are measured in turns.
//
//   scripts/make-bench-library ~/.cache/tarlo-bench/library-24000 24000
//   TARLO_BENCH_LIBRARY=~/.cache/tarlo-bench/library-24000
//     tests/support/with_keyring_session.sh build/bench/sync_library_now_bench
//
// It needs a private session bus with a keyring (sign-in stores the
// password there) and TARLO_BENCH_LIBRARY; without either it prints why and
// stops. Supysonic serves in one waitress process, as a user runs it;
// TARLO_BENCH_SERVER_PROCESSES=N serves in N gunicorn workers instead. Its
// scan is kept under TARLO_BENCH_CACHE. TARLO_BENCH_REPETITIONS (default 5)
// sets the runs measured; runs beside the database maintenance that follows
// the first sync are left out (a few more are clicked). TARLO_BENCH_PROGRAM
// runs another build of tarlo, to set two builds side by side. Each run's
// requests, the gaps between them and the time after the last one go to
// stderr with the program's lines of the run.

#include "bench_library_server.h"
#include "bench_ratio.h"
#include "catalog_request_floor.h"
#include "request_recording_relay.h"

#include "app/tarlo_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

// Runs clicked beyond those measured: the ones that share their time with
// the database maintenance after the first sync are left out.
constexpr int kSpareRuns = 3;

// The time of day of a log line, in ms.
std::optional<qint64> stampOf(const QString& line)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "));
    const QRegularExpressionMatch match = stamp.match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
}

qint64 sinceMs(qint64 from, qint64 to)
{
    const qint64 ms = to - from;
    return ms < 0 ? ms + 24 * 3600 * 1000 : ms; // past midnight
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 0);
}

// As many requests at once as the button's run may send side by side on an
// unmetered network.
int manualWidth()
{
    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::libraryPullToRefresh;
    request.intent = SyncRunIntent::manualCatalogCheck;
    request.networkGrant = SyncNetworkGrant::boundedMeteredDiscovery;
    const SyncExecutionBudget budget =
        SyncExecutionBudget::forRequest(std::nullopt, LibrarySyncPlanKind::deltaReconcile,
                                        SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::wifi), request);
    return std::max(1, budget.scopeOptions().maxConcurrentRequests);
}

QString script(const QUrl& server, const test::SupysonicServer& supysonic, int runs)
{
    QStringList lines = test::signInScriptLines(server.toString(), supysonic.username(), supysonic.password());
    lines << QStringLiteral("go /settings/sync") << QStringLiteral("wait syncSettingsScreen");
    for (int i = 0; i < runs; ++i) {
        lines << QStringLiteral("click syncNow") << QStringLiteral("wait syncCancel") << QStringLiteral("gone syncCancel");
    }
    return lines.join(u'\n') + u'\n';
}

// The endpoint of a request target ("/rest/getArtist.view?..." is "getArtist").
QString endpointOf(const QByteArray& target)
{
    QString path = QString::fromLatin1(target.left(target.indexOf('?')));
    path = path.mid(path.lastIndexOf(u'/') + 1);
    return path.endsWith(QLatin1String(".view")) ? path.chopped(5) : path;
}

// Where a run's time went: each request's endpoint and arrival, in ms from
// the click, runs of one endpoint shown as one with the sum of their times
// on the server ("getArtist 24x 310-480 sum 900"), when the summary line
// came, and the time from the click to the page's end with no request in
// flight (the program's own work and waits).
QString breakdownOf(const QList<bench::RequestRecordingRelay::Request>& requests, qint64 clickedAt, qint64 summaryAt,
                    qint64 settledAt)
{
    QStringList parts;
    for (qsizetype i = 0; i < requests.size();) {
        const QString endpoint = endpointOf(requests[i].target);
        qsizetype j = i;
        qint64 onServer = 0;
        for (;; ++j) {
            if (requests[j].answeredMs) {
                onServer += sinceMs(requests[j].atMs, requests[j].answeredMs);
            }
            if (j + 1 >= requests.size() || endpointOf(requests[j + 1].target) != endpoint) {
                break;
            }
        }
        const qint64 from = sinceMs(clickedAt, requests[i].atMs);
        const qint64 to = sinceMs(clickedAt, requests[j].atMs);
        parts.append(j == i ? QStringLiteral("%1 at %2 for %3").arg(endpoint).arg(from).arg(onServer)
                            : QStringLiteral("%1 %2x %3-%4 sum %5").arg(endpoint).arg(j - i + 1).arg(from).arg(to).arg(onServer));
        i = j + 1;
    }
    // The union of the requests' spans, from the click on.
    QList<std::pair<qint64, qint64>> spans;
    for (const auto& request : requests) {
        const qint64 from = sinceMs(clickedAt, request.atMs);
        spans.append({from, request.answeredMs ? sinceMs(clickedAt, request.answeredMs) : from});
    }
    qint64 covered = 0;
    qint64 reach = 0;
    QStringList idle;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const auto [from, to] = spans[i];
        if (from - reach >= 10) {
            idle.append(QStringLiteral("%1 before %2").arg(from - reach).arg(endpointOf(requests[i].target)));
        }
        covered += std::max<qint64>(0, to - std::max(from, reach));
        reach = std::max(reach, to);
    }
    const qint64 total = sinceMs(clickedAt, settledAt);
    idle.append(QStringLiteral("%1 after the last").arg(total - reach));
    return QStringLiteral("%1 requests: %2; summary at %3; no request in flight %4 of %5 ms (%6)")
        .arg(requests.size())
        .arg(parts.join(QStringLiteral(", ")))
        .arg(sinceMs(clickedAt, summaryAt))
        .arg(total - covered)
        .arg(total)
        .arg(idle.join(QStringLiteral(", ")));
}

int runBench()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("skipped: no session bus (run it under tests/support/with_keyring_session.sh)\n");
        return 0;
    }
    const QString libraryFolder = qEnvironmentVariable("TARLO_BENCH_LIBRARY");
    if (libraryFolder.isEmpty()) {
        std::printf("skipped: TARLO_BENCH_LIBRARY is not set (scripts/make-bench-library makes one)\n");
        return 0;
    }
    QString error;
    const std::unique_ptr<test::SupysonicServer> server =
        bench::serveLibrary(libraryFolder, qEnvironmentVariableIntValue("TARLO_BENCH_SERVER_PROCESSES"), &error);
    if (!server) {
        std::fprintf(stderr, "supysonic did not start: %s\n", qPrintable(error));
        return 1;
    }
    const bench::RequestRecordingRelay relay(server->baseUrl());
    if (!relay.listening()) {
        std::fprintf(stderr, "the relay did not start\n");
        return 1;
    }
    const int runs = std::max(1, qEnvironmentVariableIsSet("TARLO_BENCH_REPETITIONS")
                                     ? qEnvironmentVariableIntValue("TARLO_BENCH_REPETITIONS")
                                     : 5);
    const int width = manualWidth();

    test::TarloProcess tarlo;
    const QString scriptPath = tarlo.base() + QStringLiteral("/sync-now.txt");
    {
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        file.write(script(relay.baseUrl(), *server, runs + kSpareRuns).toUtf8());
    }
    tarlo.env().insert(QStringLiteral("TARLO_DEV_SCRIPT"), scriptPath);
    if (const QString program = qEnvironmentVariable("TARLO_BENCH_PROGRAM"); !program.isEmpty()) {
        tarlo.setProgram(program);
    }
    if (!tarlo.start()) {
        std::fprintf(stderr, "tarlo did not start\n");
        return 1;
    }
    QProcess& process = tarlo.process();
    static const QRegularExpression telling(
        QStringLiteral("Script:|Library sync|Catalog|\\[(WARNING|ERROR)\\]"));
    bench::RatioLine toSummaryLine;
    bench::RatioLine toPageEnd;
    QStringList loads;
    QString partial;
    QStringList recent;
    std::optional<qint64> clickedAt;
    std::optional<qint64> summaryAt;
    std::optional<qint64> resumedAt;
    bool overlaps = false;
    bool maintained = false;
    bool signedIn = false;
    bool walked = false;
    bool ended = false;
    int measured = 0;
    // Blocked on the program's output rather than spinning an event loop.
    const QDeadlineTimer guard(30min);
    while (!ended && process.state() != QProcess::NotRunning && !guard.hasExpired()) {
        process.waitForReadyRead(1000);
        partial += QString::fromUtf8(process.readAll());
        const qsizetype end = partial.lastIndexOf(u'\n');
        if (end < 0) {
            continue;
        }
        const QStringList lines = partial.left(end).split(u'\n');
        partial = partial.mid(end + 1);
        for (const QString& line : lines) {
            recent.append(line);
            if (signedIn && telling.match(line).hasMatch()) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
            }
            if (line.contains(QLatin1String("Script: wait syncSettingsScreen"))) {
                signedIn = true;
            }
            if (line.contains(QLatin1String("Deferred database maintenance"))) {
                // The index work after the first sync: a run beside it is
                // not the button's alone.
                maintained = true;
                overlaps = overlaps || clickedAt.has_value();
            }
            if (line.contains(QLatin1String("Script: click syncNow"))) {
                clickedAt = stampOf(line);
                // Clicked while the program was to be stopped for the floor.
                overlaps = clickedAt && resumedAt && *clickedAt < *resumedAt;
            }
            if (line.contains(QLatin1String("Script: finished"))) {
                walked = true;
            }
            ended = ended || walked || line.contains(QLatin1String("Script: step"));
            if (clickedAt && line.contains(QLatin1String("Library sync summary:"))) {
                summaryAt = stampOf(line);
            }
            if (!clickedAt || !summaryAt || !line.contains(QLatin1String("Script: gone syncCancel"))) {
                continue;
            }
            const std::optional<qint64> settledAt = stampOf(line);
            if (!settledAt) {
                continue;
            }
            // The program waits while its requests are sent again, so that
            // the two never share the machine.
            ::kill(pid_t(process.processId()), SIGSTOP);
            const QList<bench::RequestRecordingRelay::Request> requests =
                relay.requestsBetween(*clickedAt, *settledAt);
            QList<QUrl> urls;
            for (const auto& request : requests) {
                QUrl url = server->baseUrl();
                const QUrl target = QUrl::fromEncoded(request.target);
                url.setPath(target.path());
                url.setQuery(target.query(QUrl::FullyEncoded));
                urls.append(url);
            }
            const bench::FloorWalk floor = bench::walkFaster("the run's requests", urls, width);
            resumedAt = QTime::currentTime().msecsSinceStartOfDay();
            ::kill(pid_t(process.processId()), SIGCONT);
            const qint64 toSummary = sinceMs(*clickedAt, *summaryAt);
            const qint64 toPage = sinceMs(*clickedAt, *settledAt);
            std::fprintf(stderr, "run %d: %lld ms to the summary line, %lld ms until the page shows the end; %s\n",
                         measured + 1, static_cast<long long>(toSummary), static_cast<long long>(toPage),
                         qPrintable(breakdownOf(requests, *clickedAt, *summaryAt, *settledAt)));
            const bool overlapped = overlaps;
            clickedAt.reset();
            summaryAt.reset();
            overlaps = false;
            if (measured >= runs) {
                continue;
            }
            if (floor.seconds <= 0 || overlapped || !maintained) {
                std::fprintf(stderr, floor.seconds <= 0 ? "the floor's requests failed\n"
                                                        : "the run shared its time with other work: left out\n");
                continue;
            }
            toSummaryLine.addPair(double(toSummary) / 1000.0, floor.seconds);
            toPageEnd.addPair(double(toPage) / 1000.0, floor.seconds);
            loads.append(loadAverage());
            ++measured;
        }
        if (recent.size() > 200) {
            recent = recent.mid(recent.size() - 200);
        }
    }
    tarlo.terminate(60s);
    if (!walked) {
        std::fprintf(stderr, "the walk did not finish:\n%s\n", qPrintable(recent.join(u'\n')));
        return 1;
    }
    const std::string load = QStringLiteral("load %1").arg(loads.join(u'/')).toStdString();
    toSummaryLine.print("Sync Library Now on the unchanged library to its summary line vs its requests by curl", "s",
                        load);
    toPageEnd.print("Sync Library Now on the unchanged library until the page shows its end vs its requests by curl",
                    "s", load);
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return tarlo::runBench();
}
