// Cold start to first frame of the real program, each run in a fresh HOME
// on the offscreen platform, next to a bare QQuickView started the same way.
// The time is taken from the spawn until the program prints its first-frame
// line (the splash), and until it prints the step of the first frame that
// draws its first screen (sign-in, in a fresh HOME); the counters give the start-up timeline's phases (from the
// processStart event) of the same run. The program is stopped only once its
// bootstrap has ended (ready, failed or timed out), so the phases are those
// of a whole start, and the developer log's step lines those of the way to
// the first frame; the last lines give the medians of both first frames
// and of both idle resident sizes (read kIdleWaitMs after the bootstrap's
// end, or after the bare view's first frame), with their ratios. The player
// opens its audio engine at start; a third run, the bare view with libmpv
// initialised the same way, shows how much of the idle size is the engine's.
#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

tarlo::bench::RatioLine firstFrames;
tarlo::bench::RatioLine firstScreens;
tarlo::bench::RatioLine idleRss;
tarlo::bench::RatioLine idleRssWithEngine;

// Time left for start-up work to settle before the resident size is read.
constexpr int kIdleWaitMs = 2000;

// VmRSS of a running process in MiB, or -1.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}
QMap<QString, int> bootstrapEnds;

struct Run {
    double firstFrameMs = -1;
    // The first frame that draws the screen after the splash (the player only).
    double firstScreenMs = -1;
    double idleRssMiB = -1;
    QMap<QString, double> phases;
    // The developer log's "[STARTUP] <step> after <n> ms" lines up to the
    // first frame: how long after the process began each step ended.
    QMap<QString, double> steps;
    // The timeline event that ended the bootstrap; empty if none came.
    QString bootstrapEnd;
};

// The first of the events that end a bootstrap in the timeline.
QString bootstrapEndIn(const QByteArray& timeline)
{
    for (const QByteArray& line : timeline.split('\n')) {
        const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
        if (event == QLatin1String("bootstrapReady") || event == QLatin1String("bootstrapFailure") ||
            event == QLatin1String("bootstrapTimeout")) {
            return event;
        }
    }
    return {};
}

Run startOnce(const QString& program, bool waitForBootstrap, const QStringList& arguments)
{
    Run run;
    QTemporaryDir base;
    QDir().mkpath(base.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(base.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(base.filePath(QStringLiteral("tmp")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TARLO_DEV_GRAB"}) {
        env.remove(QLatin1String(name));
    }
    env.insert(QStringLiteral("HOME"), base.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), base.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("TARLO_DEV_LOG"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray output;
    // The player goes on to its first screen after the splash's first frame.
    while (process.waitForReadyRead(20'000)) {
        output += process.readAll();
        if (run.firstFrameMs < 0 && output.contains("First frame after ")) {
            run.firstFrameMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
        if (run.firstScreenMs < 0 && output.contains("[STARTUP] first screen frame after ")) {
            run.firstScreenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
        if (run.firstFrameMs >= 0 && (!waitForBootstrap || run.firstScreenMs >= 0)) {
            break;
        }
    }
    static const QRegularExpression step(QStringLiteral("\\[STARTUP\\] ([a-z ]+) after (\\d+) ms"));
    for (auto it = step.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        run.steps.insert(match.captured(1), match.captured(2).toDouble());
    }
    const QString timelinePath = base.filePath(QStringLiteral("home/.local/share/tarlo/startup-timeline.jsonl"));
    if (waitForBootstrap && run.firstFrameMs >= 0) {
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && waited.elapsed() < 30'000) {
            QFile timeline(timelinePath);
            if (timeline.open(QIODevice::ReadOnly)) {
                run.bootstrapEnd = bootstrapEndIn(timeline.readAll());
                if (!run.bootstrapEnd.isEmpty()) {
                    break;
                }
            }
            process.waitForReadyRead(50);
            process.readAll();
        }
    }
    if (run.firstFrameMs >= 0 && (!waitForBootstrap || !run.bootstrapEnd.isEmpty())) {
        QElapsedTimer idle;
        idle.start();
        while (process.state() == QProcess::Running && idle.elapsed() < kIdleWaitMs) {
            process.waitForReadyRead(50);
            process.readAll();
        }
        if (process.state() == QProcess::Running) {
            run.idleRssMiB = residentMiB(process.processId());
        }
    }
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    QFile timeline(timelinePath);
    if (timeline.open(QIODevice::ReadOnly)) {
        QDateTime start;
        for (const QByteArray& line : timeline.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            const QDateTime at = QDateTime::fromString(entry.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
            const QString event = entry.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("processStart")) {
                start = at;
            } else if (start.isValid() && at.isValid() && !run.phases.contains(event)) {
                run.phases.insert(event, static_cast<double>(start.msecsTo(at)));
            }
        }
    }
    return run;
}

double p90(const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
        return 0;
    }
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(0.9 * static_cast<double>(sorted.size() - 1) + 0.5));
    return sorted[index];
}

void record(benchmark::State& state, const Run& run, bool isFigure)
{
    if (run.idleRssMiB >= 0) {
        state.counters[isFigure ? "idleRssMiB" : "floorIdleRssMiB"] = run.idleRssMiB;
    }
    if (isFigure) {
        bootstrapEnds[run.bootstrapEnd.isEmpty() ? QStringLiteral("none") : run.bootstrapEnd] += 1;
        for (auto it = run.phases.cbegin(); it != run.phases.cend(); ++it) {
            state.counters[it.key().toStdString() + "Ms"] = it.value();
        }
        for (auto it = run.steps.cbegin(); it != run.steps.cend(); ++it) {
            state.counters["step " + it.key().toStdString()] = it.value();
        }
    } else {
        state.counters["floorFirstFrameMs"] = run.firstFrameMs;
    }
}

// The bare view and the player start in turns, so that both meet the same
// load: run one after the other in blocks, a change of load between the
// blocks moved the ratio more than any change of the player.
void BM_ColdStartToFirstFrameSideBySide(benchmark::State& state)
{
    const QString player = binDir() + QStringLiteral("/../bin/tarlo");
    const QString bare = binDir() + QStringLiteral("/startup_hello_view");
    for (auto _ : state) {
        // It stays open after its first frame, for its idle resident size.
        const Run floor = startOnce(bare, false, {QStringLiteral("--stay")});
        const Run figure = startOnce(player, true, {});
        const Run engineFloor = startOnce(bare, false, {QStringLiteral("--stay"), QStringLiteral("--libmpv")});
        if (floor.firstFrameMs < 0 || figure.firstFrameMs < 0) {
            state.SkipWithError("no first frame");
            return;
        }
        record(state, floor, false);
        record(state, figure, true);
        firstFrames.addPair(figure.firstFrameMs, floor.firstFrameMs);
        if (figure.firstScreenMs >= 0) {
            state.counters["firstScreenMs"] = figure.firstScreenMs;
            firstScreens.addPair(figure.firstScreenMs, floor.firstFrameMs);
        }
        if (figure.idleRssMiB >= 0 && floor.idleRssMiB >= 0) {
            idleRss.addPair(figure.idleRssMiB, floor.idleRssMiB);
        }
        if (figure.idleRssMiB >= 0 && engineFloor.idleRssMiB >= 0) {
            state.counters["floorWithLibmpvIdleRssMiB"] = engineFloor.idleRssMiB;
            idleRssWithEngine.addPair(figure.idleRssMiB, engineFloor.idleRssMiB);
        }
        state.SetIterationTime(figure.firstFrameMs / 1000.0);
    }
}

BENCHMARK(BM_ColdStartToFirstFrameSideBySide)
    ->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p90", p90);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    firstFrames.print("cold start to first frame vs a bare Quick view", "ms");
    firstScreens.print("cold start to the first screen's frame (sign-in) vs a bare Quick view", "ms");
    idleRss.print("idle resident size vs a bare Quick view", "MiB");
    idleRssWithEngine.print("idle resident size vs a bare Quick view with libmpv initialised", "MiB");
    QStringList ends;
    for (auto it = bootstrapEnds.cbegin(); it != bootstrapEnds.cend(); ++it) {
        ends.append(QStringLiteral("%1 %2x").arg(it.key()).arg(it.value()));
    }
    std::printf("bootstrap ends: %s\n", qPrintable(ends.join(QStringLiteral(", "))));
    return 0;
}
