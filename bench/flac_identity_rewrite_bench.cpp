// Tagging a large downloaded FLAC file with its identity comments next to a
// plain `cp` of the same file: wall time per run and the peak resident size
// of the process doing it (each run in a child process, measured by wait4).
// Each iteration is one repetition, timed from the fork to the child's
// end; the last line gives the medians and their ratio.
//
// TARLO_BENCH_FLAC names the file to use; without it a FLAC file of about
// TARLO_BENCH_FLAC_MB (default 1024) megabytes is made with sox first.

#include "bench_ratio.h"
#include "features/downloads/data/permanent_download_media_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of each repetition, and the peak resident sizes.
tarlo::bench::RatioLine times;
long rewritePeakKib = 0;
long copyPeakKib = 0;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& sourceFile()
{
    static const QString path = [] {
        const QByteArray given = qgetenv("TARLO_BENCH_FLAC");
        if (!given.isEmpty()) {
            return QString::fromLocal8Bit(given);
        }
        const int megabytes = qEnvironmentVariableIsSet("TARLO_BENCH_FLAC_MB") ? qEnvironmentVariableIntValue("TARLO_BENCH_FLAC_MB") : 1024;
        // White noise barely compresses: about 10 MB of FLAC per minute in stereo at 44.1 kHz.
        const int seconds = std::max(1, megabytes * 6);
        const QString made = workDir().filePath(QStringLiteral("big.flac"));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                  QStringLiteral("-c"), QStringLiteral("2"), made, QStringLiteral("synth"),
                                                  QString::number(seconds), QStringLiteral("whitenoise")});
        return made;
    }();
    return path;
}

// Runs `body` in a child process; gives its peak resident size in KiB and
// adds its wall time (ms) to `elapsedMs`.
template <typename Body>
long inChild(Body body, double* elapsedMs)
{
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    *elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *elapsedMs = -1;
    }
    return usage.ru_maxrss;
}

void BM_IdentityTagRewrite(benchmark::State& state)
{
    const QString source = sourceFile();
    const QString target = workDir().filePath(QStringLiteral("tagged.flac"));
    long peak = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        QFile::copy(source, target);
        const QList<QPair<QString, QString>> comments{{QStringLiteral("TARLO_SONG_ID"), QStringLiteral("song-%1").arg(++round)},
                                                      {QStringLiteral("TARLO_PROFILE_FINGERPRINT"), QString(64, QLatin1Char('a'))}};
        const QByteArray part = QFile::encodeName(target + QStringLiteral(".tarlo-writing"));
        const QByteArray final = QFile::encodeName(target);
        state.ResumeTiming();
        double ms = 0;
        peak = std::max(peak, inChild([&] {
            try {
                return tarlo::writeFlacWithComments(target, QFile::decodeName(part), comments) == tarlo::FlacRewrite::written
                       && ::rename(part.constData(), final.constData()) == 0;
            } catch (...) {
                return false;
            }
        }, &ms));
        if (ms < 0) {
            state.SkipWithError("the rewrite failed");
            return;
        }
        times.addFigure(ms);
    }
    rewritePeakKib = std::max(rewritePeakKib, peak);
    state.counters["peak_rss_kib"] = double(peak);
    state.counters["file_mib"] = double(QFileInfo(source).size()) / (1024.0 * 1024.0);
}

void BM_PlainCopy(benchmark::State& state)
{
    const QByteArray source = QFile::encodeName(sourceFile());
    const QByteArray target = QFile::encodeName(workDir().filePath(QStringLiteral("copy.flac")));
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(target.constData());
        state.ResumeTiming();
        double ms = 0;
        peak = std::max(peak, inChild([&] {
            ::execlp("cp", "cp", source.constData(), target.constData(), static_cast<char*>(nullptr));
            return false;
        }, &ms));
        if (ms < 0) {
            state.SkipWithError("cp failed");
            return;
        }
        times.addFloor(ms);
    }
    copyPeakKib = std::max(copyPeakKib, peak);
    state.counters["peak_rss_kib"] = double(peak);
}

BENCHMARK(BM_IdentityTagRewrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double mib = double(QFileInfo(sourceFile()).size()) / (1024.0 * 1024.0);
    times.print(qPrintable(QStringLiteral("identity rewrite of a %1 MiB FLAC vs cp").arg(mib, 0, 'f', 0)), "ms");
    std::printf("peak resident: rewrite %ld KiB, cp %ld KiB\n", rewritePeakKib, copyPeakKib);
    return 0;
}
