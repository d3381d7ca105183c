// Position ticks at 60 Hz for a while (60 s; TARLO_BENCH_TICK_SECONDS
// changes it) into the now-playing screen in its split layout, with synced
// lyrics of one line a second for the playing song, next to a bare window
// whose one slider is bound to a value moved at the same rate. It prints
// the change signals of the now-playing body per tick (the body follows no
// ticks: 0), the lyrics' line changes (one per line), and the p95 frame
// time of each window as one ratio line.

#include "bench_ratio.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "quick_bench.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "shell_bench.h"

#include <QDateTime>
#include <QQmlContext>
#include <QTimer>

#include <cstdio>

namespace tarlo {
namespace {

using bench::FrameClock;
using bench::run;
using bench::tickFor;
using bench::waitFor;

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

    bench::PlayingShell app;
    if (!app.open()) {
        return 1;
    }
    const auto& window = app.window;
    const auto& graph = app.graph;
    // Synced lyrics of the playing song, as the server's cached answer.
    ExternalLyricsCacheTableData lyrics;
    lyrics.songId = QStringLiteral("s1");
    lyrics.source = QStringLiteral("serverSynced");
    lyrics.syncedLyrics = lrcOf(seconds + 1);
    lyrics.fetchedAt = QDateTime::currentDateTimeUtc();
    lyrics.ttlSeconds = 86400;
    run(LibraryDao(graph->database()).upsertExternalLyrics(lyrics));

    AppShellState* shell = app.play(seconds);
    const auto& handler = app.handler;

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
        return lyricsState && lyricsState->status() == LyricsContentStatus::ready;
    });
    if (!body || !lyricsState || lyricsState->status() != LyricsContentStatus::ready) {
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
    app.close();

    const double bareP95 = bench::bareSliderP95(seconds);
    if (bareP95 < 0) {
        return 1;
    }

    std::printf("ticks: %d in %d s; body change signals %d (%.4f per tick), lyric line changes %d\n", ticks,
                seconds, bodySignals, ticks > 0 ? double(bodySignals) / ticks : 0.0, lineChanges);
    std::printf("frames: now playing %zu\n", frames.frames.size());
    bench::RatioLine line;
    line.addFigure(frames.p95());
    line.addFloor(bareP95);
    line.print("p95 frame time of now playing under position ticks", "ms");
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    return tarlo::bench::runInPrivateHome(argc, argv, tarlo::runBench);
}
