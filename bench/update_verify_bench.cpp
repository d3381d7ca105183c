// Verifying a downloaded release (length, then the streamed SHA-256 off the
// UI thread) against sha256sum over the same 512 MiB file, with the peak
// resident size of this process.

#include "bench_ratio.h"
#include "bench_tasks.h"
#include "common/sha256.h"
#include "features/settings/data/update_service.h"
#include "features/settings/domain/update_info.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// 512 × 1,048,576 = 536,870,912 bytes, a whole number of 1 MiB chunks, so the write loop in
// Fixture ends exactly here and update.size matches the file.
constexpr qint64 kFileBytes = 512LL * 1024 * 1024;

struct Fixture {
    QTemporaryDir dir;
    QString path;
    tarlo::UpdateInfo update;

    Fixture()
    {
        path = dir.filePath(QStringLiteral("tarlo-linux.tar.gz"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Left uninitialized because each pass overwrites it whole: 1,048,576 / 4 = 262,144 random
        // 32-bit words.
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kFileBytes; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
        // Closing flushes the buffered tail; the digest below reopens the file by path and must
        // see it complete.
        file.close();
        update.size = kFileBytes;
        update.sha256 = *tarlo::sha256OfFile(path);
    }
};

// Built on the first call and shared, so both benchmarks read the same file and neither times its
// creation. The temporary directory goes away with the static at exit.
Fixture& fixture()
{
    static Fixture made;
    return made;
}

tarlo::bench::RatioLine rates;

void BM_VerifyArtifact(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Named: the closure must outlive the coroutine that reads it.
        auto verify = [&f]() -> QCoro::Task<bool> {
            co_await tarlo::verifyArtifact(f.path, f.update);
            co_return true;
        };
        tarlo::bench::wait(verify());
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        // Decimal megabytes: 536.87 MB verified in 0.5 s count as about 1,074 MB/s.
        rates.addFigure(kFileBytes / 1e6 / seconds);
    }
}

void BM_Sha256sum(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Blocks until the child exits, so starting the process is part of the measured time.
        QProcess::execute(QStringLiteral("sha256sum"), {f.path});
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        rates.addFloor(kFileBytes / 1e6 / seconds);
    }
}

BENCHMARK(BM_VerifyArtifact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sha256sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rates.print("verifying a 512 MiB release vs sha256sum", "MB/s");
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence one division for MiB. RUSAGE_SELF leaves the sha256sum
    // children out.
    std::printf("peak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
