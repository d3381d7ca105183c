// Tagging a large downloaded FLAC file with its identity comments next to a
// plain `cp` of the same file: wall time per run and the peak resident size
// of the process doing it (each run in a child process, measured by wait4).
//
// TARLO_BENCH_FLAC names the file to use; without it a FLAC file of about
// TARLO_BENCH_FLAC_MB (default 1024) megabytes is made with sox first.

#include "features/downloads/data/permanent_download_media_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// Runs `body` in a child process; gives its peak resident size in KiB.
template <typename Body>
long inChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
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
        peak = std::max(peak, inChild([&] {
            try {
                return tarlo::writeFlacWithComments(target, QFile::decodeName(part), comments) == tarlo::FlacRewrite::written
                       && ::rename(part.constData(), final.constData()) == 0;
            } catch (...) {
                return false;
            }
        }));
    }
    state.counters["peak_rss_kib"] = double(peak);
    state.counters["file_mib"] = double(QFileInfo(source).size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(source).size());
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
        peak = std::max(peak, inChild([&] {
            ::execlp("cp", "cp", source.constData(), target.constData(), static_cast<char*>(nullptr));
            return false;
        }));
    }
    state.counters["peak_rss_kib"] = double(peak);
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(QFile::decodeName(source)).size());
}

BENCHMARK(BM_IdentityTagRewrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
