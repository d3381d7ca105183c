// Position ticks at 60 Hz for a while (60 s; TARLO_BENCH_TICK_SECONDS
// changes it) into the real root view with a song playing, next to a bare
// window whose one slider is bound to a value moved at the same rate. It
// prints how often the shell and the player bar were rebuilt (both should
// stay at 0: only the progress row follows ticks) and the p95 frame time of
// each window as one ratio line.

#include "app/root/tarlo_app.h"
#include "app/root/tarlo_app_state.h"
#include "app/root/tarlo_window.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/audio_bootstrap.h"
#include "routing/app_shell_desktop_player_bar.h"
#include "routing/app_shell_state.h"
#include "tests/providers/fake_playback_handler.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <vector>

namespace tarlo {
namespace {

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

using bench::FrameClock;
using bench::waitFor;
using bench::tickFor;
using bench::NoConnections;

int runBench()
{
    const int seconds = qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS")
        : 60;
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));

    // The shell with a song playing.
    NoConnections connections;
    auto window = std::make_unique<TarloWindow>(TarloWindow::Options{});
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    overrides.windowController = window->controller();
    auto graph = std::make_unique<AppGraph>(overrides);
    auto handlers = std::make_unique<AudioHandlerStateController>(
        [](std::shared_ptr<TarloPlaybackHandler>) -> QCoro::Task<void> { co_return; });
    AudioBootstrapController::Inputs bootstrapInputs;
    bootstrapInputs.handlers = handlers.get();
    bootstrapInputs.initializer = []() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
        co_return std::make_shared<test::FakePlaybackHandler>();
    };
    auto bootstrap = std::make_unique<AudioBootstrapController>(std::move(bootstrapInputs));
    TarloAppState::Inputs inputs;
    inputs.bootstrap = bootstrap.get();
    auto ui = std::make_unique<TarloUi>(*graph, *window, std::move(inputs));
    TarloAppState& state = ui->state();
    bootstrap->ensureStarted();
    if (!ui->start()) {
        std::fprintf(stderr, "the root view did not load\n");
        return 1;
    }
    window->window().resize(1280, 800);
    waitFor([&] { return state.overlay()->dismissed(); });
    run(AppSettingsDao(graph->database()).setOnboardingVersion());
    waitFor([&] { return state.appRouter().redirectInputs().onboardingRequired == false; });
    state.appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    state.router()->go(QStringLiteral("/"));
    if (!waitFor([&] { return state.shellState() != nullptr; })) {
        std::fprintf(stderr, "the shell did not open\n");
        return 1;
    }
    auto handler = std::make_shared<test::PublishingHandler>();
    run(graph->audioHandlerState().attach(handler));
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    // The thumb crosses the whole slider once during the run.
    snapshot.duration = Micros(qint64(seconds) * 1'000'000);
    handler->publish(snapshot);
    AppShellState* shell = state.shellState();
    waitFor([&] { return shell->playback()->hasMedia(); });
    waitFor([] { return false; }, 500); // settle the first frames

    int shellRebuilds = 0;
    QObject::connect(shell->playback(), &AppShellPlayback::playbackChanged, [&] { ++shellRebuilds; });
    const int barBuildsBefore = shell->playerBar()->viewBuilds();
    const int progressBefore = shell->playerBar()->progress()->recomputations();
    FrameClock shellFrames(&window->window());
    shellFrames.recording = true;
    const int ticks = tickFor(seconds, [&](int n) {
        emit handler->positionChanged(Micros(qint64(n) * 16'667));
    });
    shellFrames.recording = false;
    const int barBuilds = shell->playerBar()->viewBuilds() - barBuildsBefore;
    const int progressUpdates = shell->playerBar()->progress()->recomputations() - progressBefore;

    run(ui->settle());
    ui.reset();
    bootstrap.reset();
    handlers.reset();
    run(graph->dispose());
    graph.reset();
    window.reset();

    // The floor: a bare window whose one slider follows a value.
    QQuickView bare;
    bare.setResizeMode(QQuickView::SizeRootObjectToView);
    bare.setColor(Qt::black);
    QQmlComponent component(bare.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    property real position: 0
    property real duration: 60000
    Slider { anchors.centerIn: parent; width: 600; from: 0; to: parent.duration; value: parent.position }
}
)",
                      QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setProperty("duration", seconds * 1000.0);
    root->setParentItem(bare.contentItem());
    root->setSize(QSizeF(1280, 800));
    bare.resize(1280, 800);
    bare.show();
    waitFor([] { return false; }, 500);
    FrameClock bareFrames(&bare);
    bareFrames.recording = true;
    tickFor(seconds, [&](int n) { root->setProperty("position", n * 16.667); });
    bareFrames.recording = false;

    std::printf("ticks: %d in %d s; shell rebuilds %d, player bar rebuilds %d, progress updates %d\n", ticks,
                seconds, shellRebuilds, barBuilds, progressUpdates);
    std::printf("frames: shell %zu, bare %zu\n", shellFrames.frames.size(), bareFrames.frames.size());
    bench::RatioLine line;
    line.addFigure(shellFrames.p95());
    line.addFloor(bareFrames.p95());
    line.print("p95 frame time under position ticks", "ms");
    delete root;
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    // A private, empty home: the run must not see or change the user's data.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
