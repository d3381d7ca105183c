// Deck events per second and the longest block of the UI thread while a
// 10-minute file plays on libmpv (ao=null, untimed), next to a bare libmpv
// property-observer loop on the same file. Every iteration is one
// repetition; the last lines give the medians of all of them.

#include "common/application_support.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_library.h"
#include "audio/player/audio_player.h"
#include "audio_bench.h"
#include "bench_ratio.h"
#include "mpv_observer_loop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <functional>

namespace {

const QList<QPair<QString, QString>> kOutput = {{QStringLiteral("ao"), QStringLiteral("null")},
                                                {QStringLiteral("ao-null-untimed"), QStringLiteral("yes")}};
constexpr int kRepetitions = 3;

// Events per second of each repetition, and the deck's longest UI block.
tarlo::bench::RatioLine eventRates;
std::vector<double> longestBlockMs;

QString tenMinuteFile()
{
    return tarlo::bench::soxTone(QStringLiteral("ten-minutes.flac"), 600, {QStringLiteral("gain"), QStringLiteral("-6")});
}

void runLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    tarlo::bench::runLoopUntil(done, timeoutMs, 5);
}

void BM_DeckEventsOnLibmpv(benchmark::State& state)
{
    tarlo::MpvAudioBackend::setTestAudioOutput(kOutput);
    const QString file = tenMinuteFile();
    for (auto _ : state) {
        tarlo::AudioPlayer::resetFirstPlayerMarkerForTests();
        // Declared before the deck, which is given its address, so it is destroyed after the deck.
        tarlo::MpvAudioBackend backend;
        tarlo::AudioPlayer deck(std::nullopt, &backend);
        qint64 events = 0;
        QObject::connect(&deck, &tarlo::AudioPlayer::playbackEventChanged, &deck, [&] { ++events; });
        // A 1 ms ticker: the widest gap between ticks is the longest block.
        QElapsedTimer sinceTick;
        qint64 longestBlockNs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The ticker's own interval of 1,000,000 ns is taken off: a gap of 17 ms counts as a
            // block of 16 ms. An early tick gives a negative value, which the maximum ignores.
            longestBlockNs = std::max(longestBlockNs, sinceTick.nsecsElapsed() - 1000000);
            sinceTick.restart();
        });
        bool loaded = false;
        // The lambda captures nothing and takes what it needs as parameters, because a coroutine
        // copies its parameters into its frame, while captures would die with the temporary lambda
        // at the end of this statement.
        [](tarlo::AudioPlayer* d, QString f, bool* done) -> QCoro::Task<void> {
            auto source = tarlo::AudioSource::uri(QUrl::fromLocalFile(f));
            QList<std::shared_ptr<tarlo::AudioSource>> sources{source};
            co_await d->setAudioSources(sources);
            *done = true;
        }(&deck, file, &loaded);
        runLoopUntil([&] { return loaded; }, 60000);
        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start(1);
        // Drops the events counted during loading, so that the rate covers only playback, like the
        // wall clock started just above.
        events = 0;
        [](tarlo::AudioPlayer* d) -> QCoro::Task<void> { co_await d->play(); }(&deck);
        runLoopUntil([&] { return deck.processingState() == tarlo::ProcessingState::completed; }, 600000);
        ticker.stop();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        // The wait also ends on its timeout, so the state is checked again before a figure is
        // recorded.
        if (deck.processingState() != tarlo::ProcessingState::completed) {
            state.SkipWithError("the file did not play to its end");
            return;
        }
        // 6,000 events in 2 s of wall time give 3,000 per second; the file's own 600 s play no
        // part.
        eventRates.addFigure(double(events) / seconds);
        longestBlockMs.push_back(double(longestBlockNs) / 1e6);
        bool disposed = false;
        [](tarlo::AudioPlayer* d, bool* done) -> QCoro::Task<void> {
            co_await d->dispose();
            *done = true;
        }(&deck, &disposed);
        // The coroutine writes to disposed and uses the deck, both locals of this iteration, so it
        // has to finish before they go out of scope.
        runLoopUntil([&] { return disposed; }, 30000);
    }
}

void BM_BareLibmpvObserverLoop(benchmark::State& state)
{
    const QString file = tenMinuteFile();
    for (auto _ : state) {
        const auto result = tarlo::runMpvObserverLoop(file, kOutput);
        eventRates.addFloor(double(result.events) / result.seconds);
    }
}

// A fixed count makes each benchmark one run of three iterations; left to choose, the library
// could call the function several times with growing counts, and every call would add to the
// shared results.
BENCHMARK(BM_DeckEventsOnLibmpv)->Iterations(kRepetitions)->Unit(benchmark::kSecond);
BENCHMARK(BM_BareLibmpvObserverLoop)->Iterations(kRepetitions)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    // Comes after the application object, whose constructor can set the locale from the
    // environment; libmpv needs the C numeric locale, with a point as decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    try {
        tarlo::MpvAudioBackend::ensureInitialized();
    } catch (const std::exception& e) {
        fprintf(stderr, "libmpv not available: %s\n", e.what());
        // Exit code 0: without libmpv the benchmark counts as skipped, not failed.
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    eventRates.print("deck events vs bare observer events", "events/s");
    std::printf("longest UI block while playing %.1f ms (median of %zu runs)\n",
                tarlo::bench::median(longestBlockMs), longestBlockMs.size());
    return 0;
}
