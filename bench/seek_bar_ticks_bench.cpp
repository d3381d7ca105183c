// Position ticks at 60 Hz for a while (60 s; TARLO_BENCH_TICK_SECONDS
// changes it) into the now-playing seek bar over the real state graph with
// a song playing, then into a bare window whose one slider is bound to a
// value moved at the same rate. Prints how often the seek bar's values
// changed and the p95 frame time of each window as one ratio line.

#include "app/wiring/player_screens.h"
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "tests/providers/fake_playback_handler.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace tarlo {
namespace {

using bench::FrameClock;
using bench::waitFor;
using bench::tickFor;
using bench::NoConnections;

// Builds the QML in the view's own engine and shows it at 1280 × 800; on failure prints the
// component's errors and returns null. The caller owns the item, since setParentItem sets only the
// visual parent. Declare the result after the view, so that it is destroyed first.
std::unique_ptr<QQuickItem> load(QQuickView& view, const QByteArray& qml)
{
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl());
    // Created in the view's root context, so context properties such as seekModel must be set
    // before this call.
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(view.rootContext())));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    root->setParentItem(view.contentItem());
    root->setSize(QSizeF(1280, 800));
    view.resize(1280, 800);
    view.show();
    return root;
}

int runBench()
{
    // Unset, non-numeric, zero and negative values all fall back to 60.
    const int seconds = qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS")
        : 60;
    // Has to come before the first QQuickWindow is constructed; both windows then render with the
    // same backend.
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    registerRootTypes();

    // The graph gets a pointer to this object through the overrides, so it is declared first and
    // outlives the graph.
    NoConnections connections;
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    // Shared with the engine initializer below: the graph receives the very handler through which
    // the bench publishes the snapshot and emits positions.
    auto handler = std::make_shared<test::PublishingHandler>();
    overrides.engineInitializer = [handler]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
        co_return handler;
    };
    auto graph = std::make_unique<AppGraph>(overrides);
    waitFor([&] { return graph->appSettings().hasModel(); });
    QCoro::waitFor(graph->audioBootstrap().start());
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    // The song lasts as long as the run, so the ticks cross the bar about once: 60 s is 60,000,000
    // µs, and 3,600 steps of 16,667 µs make 60,001,200.
    snapshot.duration = Micros(qint64(seconds) * 1'000'000);
    handler->publish(snapshot);

    // Declared outside the block because the model, view and frame clock end with it, before the
    // graph they draw on is disposed.
    double seekP95 = 0;
    int updates = 0;
    int ticks = 0;
    size_t seekFrames = 0;
    {
        NowPlayingSeekBarModel model(nowPlayingSeekBarDepsOf(*graph), {.releaseTick = [] {}, .commandFailed = [](std::exception_ptr) {}});
        QQuickView view;
        view.setColor(Qt::black);
        view.rootContext()->setContextProperty(QStringLiteral("seekModel"), &model);
        auto root = load(view, R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Item {
    NowPlayingSeekBar { anchors.centerIn: parent; width: 600; model: seekModel }
}
)");
        if (!root) {
            return 1;
        }
        // The predicate never holds, so this just runs the full wait and lets the first frames
        // settle before anything is counted.
        waitFor([] { return false; }, 500);
        // Baseline to subtract later, leaving out the updates made while the model was set up.
        const int before = model.updates();
        FrameClock frames(&view);
        frames.recording = true;
        // Positions are absolute, not increments: tick 60 reports 1,000,020 µs. The product is
        // widened to 64 bits because an int would overflow after tick 128,846, about 36 minutes at
        // 60 Hz.
        ticks = tickFor(seconds, [&](int n) { emit handler->positionChanged(Micros(qint64(n) * 16'667)); });
        frames.recording = false;
        updates = model.updates() - before;
        seekP95 = frames.p95();
        seekFrames = frames.frames.size();
    }
    // Disposal is asynchronous and must finish before the graph is destroyed.
    QCoro::waitFor(graph->dispose());
    graph.reset();

    // Opened only after the graph is gone, so its work cannot lengthen the floor's frames.
    QQuickView bare;
    bare.setColor(Qt::black);
    auto root = load(bare, R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    property real position: 0
    property real duration: 60000
    Slider { anchors.centerIn: parent; width: 600; from: 0; to: parent.duration; value: parent.position }
}
)");
    if (!root) {
        return 1;
    }
    // This window counts in milliseconds; a 30 s run replaces the default 60000 with 30000.
    root->setProperty("duration", seconds * 1000.0);
    waitFor([] { return false; }, 500);
    FrameClock bareFrames(&bare);
    bareFrames.recording = true;
    // The same step as the seek bar's, 16,667 µs written as 16.667 ms, so both sliders move at one
    // pace.
    tickFor(seconds, [&](int n) { root->setProperty("position", n * 16.667); });
    bareFrames.recording = false;

    std::printf("ticks: %d in %d s; seek bar updates %d\n", ticks, seconds, updates);
    std::printf("frames: seek bar %zu, bare %zu\n", seekFrames, bareFrames.frames.size());
    bench::RatioLine line;
    line.addFigure(seekP95);
    line.addFloor(bareFrames.p95());
    line.print("p95 frame time of the seek bar under position ticks", "ms");
    return 0;
}

} // namespace
} // namespace tarlo

// Points the home and XDG directories at a temporary one, so a run leaves the user's own data
// alone. The variables are set before QGuiApplication, which picks its platform plugin on
// construction.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    // A platform already chosen in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
