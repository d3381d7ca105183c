// The engine's queue replacement of 5,000 songs on libmpv decks (ao=null):
// time to first audio, the length of the second phase and the worst
// event-loop latency while it runs; next to a bare libmpv `loadfile` of the
// same file (aims: first audio within 1.5x of the bare load, latency under
// 16 ms). Both stop at the same event, mpv's first time-pos above 0 (the
// deck's reported position, not its clock-extrapolated one). Every iteration
// is one pair, the engine's run then the bare load; the last lines give the
// median of the pairs' ratios and the medians of the rest.

#include "bench_database.h"
#include "audio_bench.h"
#include "bench_ratio.h"
#include "audio/mpv_backend/mpv_api.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/player/audio_player.h"
#include "common/application_support.h"
#include "database/daos/library_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/play_queue_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "tests/support/standalone_engine_inputs.h"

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

const QList<QPair<QString, QString>> kOutput = {{QStringLiteral("ao"), QStringLiteral("null")}};
constexpr int kRepetitions = 7;

// First audio of each repetition (ms), and the engine's second phase and
// worst loop latency.
tarlo::bench::RatioLine firstAudio;
std::vector<double> phase2Ms;
std::vector<double> worstLatencyMs;

QString toneFile()
{
    return tarlo::bench::soxTone(QStringLiteral("tone.flac"), 60);
}

void runLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    tarlo::bench::runLoopUntil(done, timeoutMs, 1);
}

void wait(QCoro::Task<void> task)
{
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        done = true;
    };
    auto running = body();
    runLoopUntil([&] { return done; }, 120000);
}

class FileResolver : public tarlo::PlaybackSourceResolver {
public:
    explicit FileResolver(QString file)
        : file_(std::move(file))
    {
    }
    QCoro::Task<tarlo::ResolvedPlaybackSource> resolve(tarlo::SongsTableData, tarlo::PlaybackResolveOptions) override
    {
        tarlo::ResolvedPlaybackSource source;
        source.kind = tarlo::PlaybackSourceKind::file;
        source.uri = QUrl::fromLocalFile(file_);
        source.cachedFilePath = file_;
        co_return source;
    }
    std::optional<QUrl> artworkUri(const tarlo::SongsTableData&) const override { return std::nullopt; }

private:
    QString file_;
};


// loadfile on a bare handle until mpv's time-pos first moves above 0; the
// time in ms, or a negative value without audio.
double bareLoadfileMs(const QString& file)
{
    const tarlo::mpv::Api* api = tarlo::mpv::api();
    mpv_handle* h = api->create();
    api->setOptionString(h, "vid", "no");
    api->setOptionString(h, "config", "no");
    for (const auto& [name, value] : kOutput) {
        api->setOptionString(h, name.toUtf8().constData(), value.toUtf8().constData());
    }
    api->initialize(h);
    api->observeProperty(h, 1, "time-pos", MPV_FORMAT_DOUBLE);
    const QByteArray path = file.toUtf8();
    const char* cmd[] = {"loadfile", path.constData(), nullptr};
    QElapsedTimer timer;
    timer.start();
    api->command(h, cmd);
    qint64 firstAudioNs = -1;
    while (firstAudioNs < 0 && timer.elapsed() < 30000) {
        mpv_event* e = api->waitEvent(h, 1.0);
        if (e->event_id == MPV_EVENT_PROPERTY_CHANGE && e->reply_userdata == 1) {
            auto* property = static_cast<mpv_event_property*>(e->data);
            if (property->format == MPV_FORMAT_DOUBLE && *static_cast<double*>(property->data) > 0) {
                firstAudioNs = timer.nsecsElapsed();
            }
        }
    }
    api->terminateDestroy(h);
    return firstAudioNs < 0 ? -1.0 : double(firstAudioNs) / 1e6;
}

void BM_ReplaceQueueOf5000(benchmark::State& state)
{
    tarlo::MpvAudioBackend::setTestAudioOutput(kOutput);
    const QString file = toneFile();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engine.sqlite"));
    tarlo::TarloDatabase db(tarlo::bench::fileExecutor(path));
    QStringList ids;
    for (int i = 0; i < 5000; ++i) {
        ids << QStringLiteral("song-%1").arg(i);
    }
    auto insert = [ids](tarlo::Connection& c) {
        for (const auto& id : ids) {
            tarlo::executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES (?, ?, 60)"),
                                    {id, id});
        }
        return 0;
    };
    wait([&]() -> QCoro::Task<void> { co_await db.write(insert); }());
    tarlo::LibraryDao library(db);
    tarlo::PlayQueueDao queue(db);
    tarlo::MatchFlowDao flows(db);
    FileResolver resolver(file);
    for (auto _ : state) {
        // Every run starts as the first did: no saved queue to restore.
        wait(queue.clearQueue());
        tarlo::AudioPlayer::resetFirstPlayerMarkerForTests();
        tarlo::MpvAudioBackend backend;
        tarlo::TarloAudioHandlerInputs in = tarlo::test::standaloneEngineInputs(&library, &queue, &flows, &resolver);
        in.deckFactory = tarlo::audioPlayerDeckFactory(&backend);
        auto handler = std::make_unique<tarlo::TarloAudioHandler>(in);
        wait(handler->ready());

        QElapsedTimer sinceTick;
        qint64 worstGapNs = 0;
        bool inPhase2 = false;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (inPhase2) {
                worstGapNs = std::max(worstGapNs, sinceTick.nsecsElapsed() - 1000000);
            }
            sinceTick.restart();
        });
        qint64 firstAudioNs = -1;
        qint64 phase2EndNs = -1;
        qint64 phase2StartNs = -1;
        QElapsedTimer wall;
        QObject::connect(handler.get(), &tarlo::TarloPlaybackHandler::snapshotChanged, handler.get(),
                         [&](const tarlo::PlaybackSnapshot& s) {
                             if (phase2StartNs < 0 && s.currentSongId == QStringLiteral("song-2500")
                                 && handler->mainDeck()->sequence().size() == 1) {
                                 phase2StartNs = wall.nsecsElapsed();
                                 inPhase2 = true;
                             }
                             if (phase2EndNs < 0 && phase2StartNs >= 0 && !s.hasPendingLogicalQueue) {
                                 phase2EndNs = wall.nsecsElapsed();
                                 inPhase2 = false;
                             }
                         });
        sinceTick.start();
        ticker.start(1);
        wall.start();
        auto call = [&]() -> QCoro::Task<void> {
            co_await handler->replaceQueue(ids, {.startIndex = 2500});
        };
        auto running = call();
        runLoopUntil(
            [&] {
                // The position mpv reported, as the bare load reads it.
                const tarlo::PlaybackDeck* deck = handler->mainDeck();
                if (firstAudioNs < 0 && deck->playbackEvent().updatePosition > std::chrono::microseconds(0)
                    && deck->playing()) {
                    firstAudioNs = wall.nsecsElapsed();
                }
                return firstAudioNs >= 0 && phase2EndNs >= 0;
            },
            120000);
        ticker.stop();
        if (firstAudioNs < 0 || phase2EndNs < 0) {
            state.SkipWithError("no audio or the queue did not settle");
            wait(handler->dispose());
            return;
        }
        phase2Ms.push_back(double(phase2EndNs - phase2StartNs) / 1e6);
        worstLatencyMs.push_back(double(worstGapNs) / 1e6);
        wait(handler->dispose());
        handler.reset();
        // Its floor next, in turn with the engine's run.
        const double bareMs = bareLoadfileMs(file);
        if (bareMs < 0) {
            state.SkipWithError("no audio from the bare load");
            return;
        }
        firstAudio.addPair(double(firstAudioNs) / 1e6, bareMs);
    }
}

BENCHMARK(BM_ReplaceQueueOf5000)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    tarlo::pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    try {
        tarlo::MpvAudioBackend::ensureInitialized();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "libmpv is not available: %s\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    firstAudio.print("first audio of a 5000-song queue vs bare loadfile", "ms");
    std::printf("second phase %.1f ms, worst loop latency %.1f ms (medians of %zu runs)\n",
                tarlo::bench::median(phase2Ms), tarlo::bench::median(worstLatencyMs), phase2Ms.size());
    return 0;
}
