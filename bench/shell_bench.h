#pragma once

// The real root view on a fresh graph, with a stand-in audio handler that
// publishes what a bench gives it, for the benches of the shell under
// playback; and the bare slider window they measure against.

#include "app/wiring/tarlo_ui.h"
#include "app/root/tarlo_app_state.h"
#include "app/root/tarlo_window.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "quick_bench.h"
#include "routing/app_shell_state.h"
#include "tests/providers/fake_playback_handler.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

namespace tarlo::bench {

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

class PlayingShell {
public:
    // The shell on the home page at 1280 × 800; false, with a line on
    // stderr, when it did not open.
    bool open()
    {
        window = std::make_unique<TarloWindow>(TarloWindow::Options{});
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        overrides.windowController = window->controller();
        graph = std::make_unique<AppGraph>(overrides);
        handlers_ = std::make_unique<AudioHandlerStateController>(
            [](std::shared_ptr<TarloPlaybackHandler>) -> QCoro::Task<void> { co_return; });
        AudioBootstrapController::Inputs bootstrapInputs;
        bootstrapInputs.handlers = handlers_.get();
        bootstrapInputs.initializer = []() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            co_return std::make_shared<test::FakePlaybackHandler>();
        };
        bootstrap_ = std::make_unique<AudioBootstrapController>(std::move(bootstrapInputs));
        TarloAppState::Inputs inputs;
        inputs.bootstrap = bootstrap_.get();
        ui = std::make_unique<TarloUi>(*graph, *window, std::move(inputs));
        TarloAppState& state = ui->state();
        bootstrap_->ensureStarted();
        if (!ui->start()) {
            std::fprintf(stderr, "the root view did not load\n");
            return false;
        }
        window->window().resize(1280, 800);
        waitFor([&] { return state.overlay()->dismissed(); });
        run(AppSettingsDao(graph->database()).setOnboardingVersion());
        waitFor([&] { return state.appRouter().redirectInputs().onboardingRequired == false; });
        state.appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state.router()->go(QStringLiteral("/"));
        if (!waitFor([&] { return state.shellState() != nullptr; })) {
            std::fprintf(stderr, "the shell did not open\n");
            return false;
        }
        return true;
    }

    // Plays s1 of the queue [s1, s2], `seconds` long, through the handler;
    // returns once the shell shows it.
    AppShellState* play(int seconds)
    {
        handler = std::make_shared<test::PublishingHandler>();
        run(graph->audioHandlerState().attach(handler));
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
        snapshot.currentSongId = QStringLiteral("s1");
        snapshot.currentIndex = 0;
        snapshot.playing = true;
        snapshot.duration = Micros(qint64(seconds) * 1'000'000);
        handler->publish(snapshot);
        AppShellState* shell = ui->state().shellState();
        waitFor([&] { return shell->playback()->hasMedia(); });
        return shell;
    }

    void close()
    {
        run(ui->settle());
        ui.reset();
        bootstrap_.reset();
        handlers_.reset();
        run(graph->dispose());
        graph.reset();
        window.reset();
    }

    std::unique_ptr<TarloWindow> window;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<TarloUi> ui;
    std::shared_ptr<test::PublishingHandler> handler;

private:
    NoConnections connections_;
    std::unique_ptr<AudioHandlerStateController> handlers_;
    std::unique_ptr<AudioBootstrapController> bootstrap_;
};

// The floor of the tick benches: a bare window whose one slider follows a
// value moved at 60 Hz for `seconds`. Its p95 frame time, or -1.
inline double bareSliderP95(int seconds)
{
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
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    root->setProperty("duration", seconds * 1000.0);
    root->setParentItem(bare.contentItem());
    root->setSize(QSizeF(1280, 800));
    bare.resize(1280, 800);
    bare.show();
    waitFor([] { return false; }, 500);
    FrameClock frames(&bare);
    frames.recording = true;
    tickFor(seconds, [&](int n) { root->setProperty("position", n * 16.667); });
    frames.recording = false;
    std::printf("frames: bare %zu\n", frames.frames.size());
    return frames.p95();
}

// Runs `body` in a private, empty home on the offscreen platform unless
// another is set: a run must not see or change the user's data.
inline int runInPrivateHome(int argc, char** argv, int (*body)())
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return body();
}

} // namespace tarlo::bench
