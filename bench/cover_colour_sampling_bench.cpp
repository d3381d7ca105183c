// Sampling 500 cached covers through the cover colour sampler (two decodes
// at a time on the thread pool, averaging in the worker) next to a bare
// loop that decodes the same files at 24 x 24 with QImageReader.

#include "bench_ratio.h"
#include "features/home/data/cover_colour_sampler.h"
#include "features/home/data/cover_colour_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using Clock = std::chrono::steady_clock;

constexpr int kCovers = 500;

// Runs a coroutine to its end from plain code and returns its result, turning an event loop on
// this thread meanwhile, so that timers and queued results still arrive.
template <typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    auto body = [&]() -> QCoro::Task<void> {
        value.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = body();
    // The body runs as soon as it is called. A task that never suspends has set the value by now,
    // and its quit() came before exec(), where it has no effect; entering the loop then would wait
    // for ever.
    if (!value) {
        loop.exec();
    }
    return std::move(*value);
}

// The files live as long as this object: its temporary folder is removed with it.
struct Covers {
    QTemporaryDir dir;
    QHash<QString, QString> files;

    Covers()
    {
        for (int i = 0; i < kCovers; ++i) {
            QImage image(300, 300, QImage::Format_RGB32);
            for (int y = 0; y < 300; ++y) {
                for (int x = 0; x < 300; ++x) {
                    // The cover number shifts red and green, so neighbouring covers differ: x =
                    // 10, y = 5 gives (10, 15, 15) in cover 0 and (13, 18, 15) in cover 3. The
                    // shift wraps at 256.
                    image.setPixel(x, y, qRgb((x + i) % 256, (y * 3 + i) % 256, (x ^ y) % 256));
                }
            }
            const QString path = dir.filePath(QStringLiteral("cover-%1.jpg").arg(i));
            image.save(path, "JPG", 85);
            files.insert(QStringLiteral("cover-%1").arg(i), path);
        }
    }
};

// Filled by covers() on first use and released by main while the application object still exists.
std::unique_ptr<Covers> shared;

Covers& covers()
{
    if (!shared) {
        shared = std::make_unique<Covers>();
    }
    return *shared;
}

// Milliseconds from both benchmarks: the sampler adds the figures, the bare loop the floors, and
// main prints them once both have run.
tarlo::bench::RatioLine times;

// Every request is made before the first is awaited, so the sampler has the whole queue to work
// on; awaiting each in turn would leave one cover in flight. Returns how many gave a colour field.
QCoro::Task<int> sampleAll(CoverColourSampler* sampler)
{
    QList<std::shared_ptr<CoverColourRequest>> requests;
    for (int i = 0; i < kCovers; ++i) {
        requests.append(sampler->request(QStringLiteral("cover-%1").arg(i), CoverArtLoadPriority::visible));
    }
    int fields = 0;
    for (const auto& request : requests) {
        fields += (co_await request->value()) ? 1 : 0;
    }
    co_return fields;
}

void BM_SamplerOf500Covers(benchmark::State& state)
{
    Covers& c = covers();
    int fields = 0;
    for (auto _ : state) {
        // Worker, cache and sampler are new in each iteration, so no field found in one pass
        // shortens the next.
        auto worker = std::make_shared<BackgroundCoverColourWorker>();
        CoverColourFieldCache cache;
        QHash<QString, QString> files = c.files;
        CoverColourDecode decode = [files, worker](QString id, qint64) {
            QStringList candidates;
            candidates.append(files.value(id));
            return decodeCoverColourField(candidates, worker);
        };
        CoverColourSampler sampler(decode, cache, std::make_shared<CoverArtLoadCoordinator>(2, 0),
                                   std::make_shared<NullCoverColourStore>());
        const auto start = Clock::now();
        fields = wait(sampleAll(&sampler));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.addFigure(seconds * 1000);
        // Outside the timed stretch. The sampler is disposed of before the worker its decodes use,
        // and both are done before these locals go.
        wait([](CoverColourSampler* s, std::shared_ptr<BackgroundCoverColourWorker> w) -> QCoro::Task<int> {
            co_await s->dispose();
            co_await w->dispose();
            co_return 0;
        }(&sampler, worker));
    }
    state.counters["fields"] = fields;
}
BENCHMARK(BM_SamplerOf500Covers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareImageReaderLoop(benchmark::State& state)
{
    // Fetched before the clock starts, so that writing the files is not timed.
    Covers& c = covers();
    int decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        const auto start = Clock::now();
        for (const QString& path : std::as_const(c.files)) {
            QImageReader reader(path);
            reader.setScaledSize(QSize(24, 24));
            decoded += reader.read().isNull() ? 0 : 1;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.addFloor(seconds * 1000);
    }
    state.counters["decoded"] = decoded;
}
BENCHMARK(BM_BareImageReaderLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    times.print("sampling 500 cached covers through the sampler vs a bare 24 x 24 QImageReader loop", "ms");
    shared.reset();
    return 0;
}
