// The state graph's start: from construction to the first settings model
// and to a ready playback engine (libmpv, null output), next to a bare
// database open and settings read in the same fresh support directory; and
// how many cells 1,000 position updates make recompute.
#include "../tests/providers/fake_playback_handler.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "bench_tasks.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/playback_state_cells.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <functional>

namespace {

using tarlo::bench::wait;

// Reports one fixed Ethernet link, so no result depends on the network of the machine. The graph
// gets it by raw pointer, so each benchmark declares it before the graph and it is destroyed after
// it.
class Wired : public tarlo::NetworkConnectionReader {
public:
    tarlo::ConnectionList connections() const override
    {
        return QList<tarlo::ConnectionKind>{tarlo::ConnectionKind::ethernet};
    }
};

// A support directory of its own for one run.
class Home {
public:
    // The environment is process-wide and is not restored: each new Home overwrites the last one's
    // paths. Build it before the database or graph that should open its files there. QTemporaryDir
    // deletes the directory when the Home goes out of scope.
    Home()
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    }
    QTemporaryDir dir;
};

// Polls done() and runs the event loop between checks, so timers and queued calls keep moving. A
// condition that already holds returns at once, even with a zero timeout; otherwise each pass adds
// about 1 ms, which limits how finely the callers' times resolve. With the default, 30,000 ms
// elapsed still polls again and 30,001 gives false.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Keeps the address of wired, not a copy. The credential factory makes a new backend per call, so
// nothing stored is carried from one graph to the next.
tarlo::AppGraphOverrides overridesFor(Wired& wired)
{
    tarlo::AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<tarlo::InMemoryCredentialBackend>(); };
    overrides.connectivity = &wired;
    return overrides;
}

void BM_BareDatabaseOpenAndSettingsRead(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Home home;
        state.ResumeTiming();
        {
            tarlo::TarloDatabase database;
            tarlo::AppSettingsDao dao(database);
            // Keeps the compiler from dropping a read whose result is otherwise unused.
            benchmark::DoNotOptimize(wait(dao.getSettings()));
            // Paused before the inner block ends, so both the close and the destructors at its
            // brace stay out of the figure.
            state.PauseTiming();
            wait(database.close());
        }
        state.ResumeTiming();
    }
}

void BM_GraphStartToFirstSettingsSnapshot(benchmark::State& state)
{
    Wired wired;
    for (auto _ : state) {
        state.PauseTiming();
        Home home;
        state.ResumeTiming();
        auto graph = std::make_unique<tarlo::AppGraph>(overridesFor(wired));
        if (!spinUntil([&] { return graph->appSettings().hasModel(); })) {
            state.SkipWithError("no settings model");
        }
        // Shutdown is not part of the start: the graph is disposed and then destroyed with the
        // clock stopped.
        state.PauseTiming();
        wait(graph->dispose());
        graph.reset();
        state.ResumeTiming();
    }
}

void BM_GraphStartToPlaybackReady(benchmark::State& state)
{
    // libmpv refuses to create a player unless LC_NUMERIC is "C", and QCoreApplication takes the
    // user's locale on Unix, so this has to come after main has built the application.
    std::setlocale(LC_NUMERIC, "C");
    tarlo::MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
    // Done once ahead of the loop, so the loop does not time the first initialisation.
    try {
        tarlo::MpvAudioBackend::ensureInitialized();
    } catch (...) {
        state.SkipWithError("libmpv could not be loaded");
        return;
    }
    Wired wired;
    for (auto _ : state) {
        state.PauseTiming();
        Home home;
        state.ResumeTiming();
        auto graph = std::make_unique<tarlo::AppGraph>(overridesFor(wired));
        graph->audioBootstrap().ensureStarted();
        if (!spinUntil([&] { return graph->audioBootstrap().state().isReadyWithHandler(); })) {
            state.SkipWithError("the engine did not become ready");
        }
        state.PauseTiming();
        wait(graph->dispose());
        graph.reset();
        state.ResumeTiming();
    }
}

// The cells that follow the attached handler or the session; a position
// update should move the position stream alone.
void BM_CellsRecomputedBy1000PositionUpdates(benchmark::State& state)
{
    Home home;
    Wired wired;
    tarlo::AppGraphOverrides overrides = overridesFor(wired);
    // A fake engine keeps libmpv out of this count. The positions come from the separate handler
    // attached below.
    overrides.engineInitializer = []() -> QCoro::Task<std::shared_ptr<tarlo::TarloPlaybackHandler>> {
        co_return std::make_shared<tarlo::test::FakePlaybackHandler>();
    };
    tarlo::AppGraph graph(overrides);
    // The settings load before the counter is connected, so their first model is not counted.
    spinUntil([&] { return graph.appSettings().hasModel(); });
    tarlo::PlaybackStateCells& cells = graph.playbackState();
    auto handler = std::make_shared<tarlo::test::FakePlaybackHandler>();
    wait(graph.audioHandlerState().attach(handler));

    // playbackPosition is watched too, so its own changes are part of the total.
    const QList<tarlo::StateCell*> watched{&graph.appSettings(),
                                           &graph.networkType(),
                                           &graph.syncNetworkPolicy(),
                                           &graph.serverHosts(),
                                           &graph.subsonicApiCell(),
                                           &cells.playbackSnapshot(),
                                           &cells.playerState(),
                                           &cells.currentMediaItem(),
                                           &cells.playbackPosition(),
                                           &cells.playbackSelectionStalled(),
                                           &cells.queueSongsDropped(),
                                           &cells.transportVisualCue(),
                                           &cells.currentRadioStationId()};
    qint64 recomputed = 0;
    QObject counter;
    for (tarlo::StateCell* cell : watched) {
        QObject::connect(cell, &tarlo::StateCell::changed, &counter, [&recomputed] { ++recomputed; });
    }
    qint64 rounds = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Values run from 0 to 999,000 in steps of 1,000 and start over each round, so
            // consecutive updates always differ.
            emit handler->positionChanged(tarlo::Micros(i * 1000));
        }
        // Delivers what the emits left queued while the round is still being timed and counted.
        QCoreApplication::processEvents();
        ++rounds;
    }
    // An average per round: 3,000 changes over 3 rounds give 1,000. Read before dispose(), so
    // changes made by the shutdown are left out.
    state.counters["cellRecomputesPer1000"] = rounds ? double(recomputed) / double(rounds) : 0.0;
    wait(graph.dispose());
}

// Fixed counts for the three start benchmarks: the library picks its own count from measured time,
// which would ignore the paused setup and teardown. The last one sets up outside its loop and can
// leave the count to the library.
BENCHMARK(BM_BareDatabaseOpenAndSettingsRead)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphStartToFirstSettingsSnapshot)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphStartToPlaybackReady)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellsRecomputedBy1000PositionUpdates)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The event loops and timers used by spinUntil need an application object first.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
