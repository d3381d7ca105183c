// Position ticks at 60 Hz for a while (60 s; TARLO_BENCH_TICK_SECONDS
// changes it) into the now-playing screen in its split layout, with synced
// lyrics of one line a second for the playing song, next to a bare window
// whose one slider is bound to a value moved at the same rate. It prints
// the change signals of the now-playing body per tick (the body follows no
// ticks: 0), the lyrics' line changes (one per line), and the p95 frame
// time of each window as one ratio line.

#include "app/root/tarlo_app.h"
#include "app/root/tarlo_app_state.h"
#include "app/root/tarlo_window.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/audio_bootstrap.h"
#include "routing/app_shell_state.h"
#include "routing/now_playing_body_model.h"
#include "routing/playback_lyrics_content.h"
#include "tests/providers/fake_playback_handler.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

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

// One line a second for the whole run.
QString lrcOf(int seconds)
{
    QString text;
    for (int s = 0; s < seconds; ++s) {
        text += QStringLiteral("[%1:%2.00]Line %3\n")
                    .arg(s / 60, 2, 10, QLatin1Char('0'))
                    .arg(s % 60, 2, 10, QLatin1Char('0'))
                    .arg(s + 1);
    }
    return text;
}

int runBench()
{
    const int seconds = qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS")
        : 60;
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));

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
    // Synced lyrics of the playing song, as the server's cached answer.
    ExternalLyricsCacheTableData lyrics;
    lyrics.songId = QStringLiteral("s1");
    lyrics.source = QStringLiteral("serverSynced");
    lyrics.syncedLyrics = lrcOf(seconds + 1);
    lyrics.fetchedAt = QDateTime::currentDateTimeUtc();
    lyrics.ttlSeconds = 86400;
    run(LibraryDao(graph->database()).upsertExternalLyrics(lyrics));

    auto handler = std::make_shared<test::PublishingHandler>();
    run(graph->audioHandlerState().attach(handler));
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    snapshot.duration = Micros(qint64(seconds) * 1'000'000);
    handler->publish(snapshot);
    AppShellState* shell = state.shellState();
    waitFor([&] { return shell->playback()->hasMedia(); });

    // The now-playing screen over the shell, in its split layout.
    QQuickItem* shellItem = nullptr;
    waitFor([&] {
        shellItem = window->window().contentItem()->findChild<QQuickItem*>(QStringLiteral("appShell"));
        return shellItem != nullptr;
    });
    if (!shellItem) {
        std::fprintf(stderr, "no shell item\n");
        return 1;
    }
    QQmlComponent component(qmlEngine(shellItem));
    component.setData("import QtQuick\nimport Tarlo 1.0\nNowPlayingScreen {}\n",
                      QUrl(QStringLiteral("qrc:/tarlo/qml/BenchNowPlaying.qml")));
    QObject* object = component.beginCreate(qmlContext(shellItem));
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    object->setProperty("shellState", QVariant::fromValue(shell));
    component.completeCreate();
    auto* screen = qobject_cast<QQuickItem*>(object);
    screen->setParentItem(window->window().contentItem());
    screen->setZ(100);
    screen->setSize(QSizeF(1280, 800));
    auto* body = qvariant_cast<NowPlayingBodyModel*>(screen->property("body"));
    PlaybackLyricsContentState* lyricsState = nullptr;
    waitFor([&] {
        lyricsState = screen->findChild<PlaybackLyricsContentState*>();
        return lyricsState && lyricsState->status() == QStringLiteral("ready");
    });
    if (!body || !lyricsState || lyricsState->status() != QStringLiteral("ready")) {
        std::fprintf(stderr, "the split layout's lyrics did not load\n");
        return 1;
    }
    waitFor([] { return false; }, 500);

    int bodySignals = 0;
    using Signal = void (NowPlayingBodyModel::*)();
    for (Signal signal : {&NowPlayingBodyModel::contentChanged, &NowPlayingBodyModel::layoutChanged,
                          &NowPlayingBodyModel::motionChanged, &NowPlayingBodyModel::panelChanged,
                          &NowPlayingBodyModel::feedbackChanged, &NowPlayingBodyModel::swipeChanged,
                          &NowPlayingBodyModel::mixChanged, &NowPlayingBodyModel::settingsItemsChanged,
                          &NowPlayingBodyModel::quickButtonsInlineChanged}) {
        QObject::connect(body, signal, body, [&bodySignals] { ++bodySignals; });
    }
    const int linesBefore = lyricsState->lineChanges();
    FrameClock frames(&window->window());
    frames.recording = true;
    const int ticks = tickFor(seconds, [&](int n) { emit handler->positionChanged(Micros(qint64(n) * 16'667)); });
    frames.recording = false;
    const int lineChanges = lyricsState->lineChanges() - linesBefore;

    delete screen;
    run(ui->settle());
    ui.reset();
    bootstrap.reset();
    handlers.reset();
    run(graph->dispose());
    graph.reset();
    window.reset();

    QQuickView bare;
    bare.setResizeMode(QQuickView::SizeRootObjectToView);
    bare.setColor(Qt::black);
    QQmlComponent bareComponent(bare.engine());
    bareComponent.setData(R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    property real position: 0
    property real duration: 60000
    Slider { anchors.centerIn: parent; width: 600; from: 0; to: parent.duration; value: parent.position }
}
)",
                          QUrl());
    auto* root = qobject_cast<QQuickItem*>(bareComponent.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(bareComponent.errorString()));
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

    std::printf("ticks: %d in %d s; body change signals %d (%.4f per tick), lyric line changes %d\n", ticks,
                seconds, bodySignals, ticks > 0 ? double(bodySignals) / ticks : 0.0, lineChanges);
    std::printf("frames: now playing %zu, bare %zu\n", frames.frames.size(), bareFrames.frames.size());
    bench::RatioLine line;
    line.addFigure(frames.p95());
    line.addFloor(bareFrames.p95());
    line.print("p95 frame time of now playing under position ticks", "ms");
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
