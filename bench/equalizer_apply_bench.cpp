// Applying a 32-filter equalizer to a libmpv deck (ao=null) until the deck
// reports what it applied, next to a bare write of the same filter text to
// the "af" property of that deck's handle. Each apply alternates between two
// curves so that every one changes the chain. Every iteration is one
// repetition; the last line gives the medians of both rates and their ratio.

#include "audio/mpv_backend/libmpv_player.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_audio_player.h"
#include "audio/mpv_backend/src/equalizer_chain.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "common/application_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <clocale>
#include <cstdio>

namespace {

// Keep this even. The loops pick a curve by i % 2, so with 200 applies a repetition ends on the
// second curve and the next starts on the first; an odd count would send the same curve twice in a
// row there.
constexpr int kApplies = 200;
constexpr int kRepetitions = 5;

// The applies that wait for a report go in as figures and the bare writes as floors.
tarlo::bench::RatioLine rates;
// Null until main has initialized the backend. Both benchmarks use it unchecked, so they may run
// only after that.
tarlo::MpvAudioPlayer* deck = nullptr;
// Zero means not known yet; main fills it in before the benchmarks run, because the bare write's
// texts are built from it.
double sampleRate = 0;

tarlo::EqualizerConfigurationMessage curve(double sign)
{
    tarlo::EqualizerConfigurationMessage c;
    c.enabled = true;
    c.autoHeadroom = true;
    for (int i = 0; i < 32; ++i) {
        // Evenly spaced in octaves: i = 0 gives 25 Hz and i = 31 gives 25 * 2^9.5, about 18100 Hz.
        const double frequency = 25.0 * std::pow(2.0, i * 9.5 / 31.0);
        // The third value cycles through -2, -1, 0, 1, 2 times the sign. Every fifth filter, from
        // i = 2, is therefore zero in both curves, and the others are mirrored.
        c.filters.append(tarlo::EqualizerFilterMessage{QStringLiteral("peaking"), frequency,
                                                       sign * ((i % 5) - 2.0), 1.4, true});
    }
    return c;
}

// Counts on the caller having done exactly kApplies applies since start: 200 in 0.5 s gives 400
// per second.
double perSecond(std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return kApplies / elapsed.count();
}

void BM_ApplyEqualizerUntilReport(benchmark::State& state)
{
    const tarlo::EqualizerConfigurationMessage curves[] = {curve(1), curve(-1)};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kApplies; ++i) {
            // Waiting for each report before sending the next curve keeps the applies from
            // overlapping, so the time covers the full round trip.
            const tarlo::EqualizerStateMessage report = tarlo::bench::wait(deck->setEqualizer(curves[i % 2]));
            if (!report.enabled) {
                state.SkipWithError("the deck did not apply the curve");
                // Leaves before the rate is added, so a failed repetition does not reach the
                // medians.
                return;
            }
        }
        rates.addFigure(perSecond(start));
    }
}

// The same texts written straight to the handle.
void BM_BareAfWrite(benchmark::State& state)
{
    QString texts[2];
    for (int i = 0; i < 2; ++i) {
        // Composed ahead of the timed loop, in the same order as the other benchmark's curves, so
        // only the property write is measured.
        const auto chain = tarlo::EqualizerChain::forPlayer(curve(i ? -1 : 1), sampleRate, 1.0, 1.0);
        texts[i] = tarlo::composeAudioFilters(chain.text, 0, true);
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kApplies; ++i) {
            // libmpv reports errors as negative codes.
            if (deck->libmpv()->setPropertyString(QStringLiteral("af"), texts[i % 2]) < 0) {
                state.SkipWithError("libmpv refused the filter text");
                return;
            }
        }
        rates.addFloor(perSecond(start));
    }
}

} // namespace

BENCHMARK(BM_ApplyEqualizerUntilReport)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);
BENCHMARK(BM_BareAfWrite)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    // libmpv needs the C numeric locale. This has to follow the application object, which on Unix
    // sets the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    try {
        tarlo::MpvAudioBackend::ensureInitialized();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "libmpv could not be loaded: %s\n", e.what());
        return 1;
    }
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("tone.flac"));
    QProcess sox;
    // Ten minutes of a 440 Hz stereo tone at 48 kHz, made from sox's null input, so no sample file
    // is needed.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                      QStringLiteral("-c"), QStringLiteral("2"), file, QStringLiteral("synth"),
                                      QStringLiteral("600"), QStringLiteral("sine"), QStringLiteral("440"),
                                      QStringLiteral("gain"), QStringLiteral("-12")});
    sox.waitForFinished(300000);
    tarlo::MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
    tarlo::MpvAudioBackend backend;
    // Starts as the first curve switched off, so even the first apply changes something.
    tarlo::EqualizerConfigurationMessage off = curve(1);
    off.enabled = false;
    auto* platform = tarlo::bench::wait(
        backend.init(tarlo::InitRequest{QUuid::createUuid().toString(QUuid::WithoutBraces), off}));
    deck = static_cast<tarlo::MpvAudioPlayer*>(platform);
    tarlo::AudioSourceMessage song;
    song.kind = tarlo::AudioSourceMessage::Kind::progressive;
    song.id = QStringLiteral("tone");
    song.uri = QUrl::fromLocalFile(file).toString();
    tarlo::AudioSourceMessage playlist;
    playlist.kind = tarlo::AudioSourceMessage::Kind::concatenating;
    playlist.children = {song};
    // One index for the single child.
    playlist.shuffleOrder = {0};
    tarlo::bench::wait(deck->load(tarlo::LoadRequest{playlist, std::nullopt, 0}));
    tarlo::bench::wait(deck->play());
    // The chain is built for the decoded rate: wait until the deck knows it.
    QElapsedTimer waited;
    waited.start();
    // The local event loop lets Qt deliver events during each 20 ms pause. A report without a rate
    // leaves the value at zero and the polling goes on, for about 30 s at most.
    while (sampleRate == 0 && waited.elapsed() < 30000) {
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
        const auto report = tarlo::bench::wait(deck->getEqualizerState());
        sampleRate = report.sampleRate.value_or(0);
    }
    if (sampleRate == 0) {
        std::fprintf(stderr, "the deck never reported a sample rate\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rates.print("32-filter equalizer applied until the report vs a bare af write", "applies/s");
    // Done while the backend and the application object still exist; deck must not be used after
    // this.
    tarlo::bench::wait(backend.disposeAllPlayers());
    return 0;
}
