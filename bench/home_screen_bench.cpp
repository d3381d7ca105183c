// The home screen in the real root view over a library of 100,000 songs on
// 10,000 albums, next to a bare window of the same shelves (a ListView of
// rows, each a sideways ListView of plain Text cards). Figures, each the
// median of three runs:
// - the first frame: from going to "/" until the first section's content
//   is rendered (the first, cold visit is printed on its own);
// then, with a song playing, 60 s of 60 Hz position ticks (the
// TARLO_BENCH_TICK_SECONDS variable changes it): how often the sections
// were rebuilt (the views follow cells, never ticks: 0 is expected) and
// the longest and p95 frame times, beside the bare slider's p95.

#include "bench_ratio.h"
#include "quick_bench.h"
#include "shell_bench.h"
#include "database/tarlo_database.h"
#include "features/home/presentation/home_screen_model.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantList>

#include <cstdio>
#include <vector>

namespace tarlo {
namespace {

using bench::FrameClock;
using bench::run;
using bench::tickFor;
using bench::waitFor;

constexpr int kSongs = 100000;
constexpr int kAlbums = 10000;
constexpr int kRuns = 3;

QQuickItem* findNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

void fillLibrary(AppGraph& graph)
{
    run(graph.database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_name, year, recently_added_rank, starred) "
                       "SELECT 'album-' || i, 'Generated Album Title ' || i, 'Artist Name ' || (i % 997), "
                       "1960 + (i % 60), i, CASE WHEN i % 50 = 0 THEN 1700000000000 + i END FROM n"),
        {kAlbums}));
    run(graph.database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, album_id, album_name, artist_name, track, disc_number, "
                       "duration, play_count, starred) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'album-' || (i % ?), "
                       "'Generated Album Title ' || (i % ?), 'Artist Name ' || (i % 997), i % 10 + 1, 1, 200, "
                       "CASE WHEN i % 100 = 0 THEN i % 37 END, CASE WHEN i % 200 = 0 THEN 1700000000000 + i END "
                       "FROM n"),
        {kSongs, kAlbums, kAlbums}));
}

// The first shown section's content is on screen.
bool homeDrawn(QQuickWindow& window)
{
    QQuickItem* list = findNamed(window.contentItem(), QStringLiteral("homeList"));
    if (!list || list->property("count").toInt() == 0) {
        return false;
    }
    for (const char* name : {"homeSectionContent_recently_added", "homeSectionContent_recently_liked_albums",
                             "homeSongListSingleColumn"}) {
        if (QQuickItem* item = findNamed(window.contentItem(), QString::fromLatin1(name));
            item && item->isVisible() && item->height() > 0) {
            return true;
        }
    }
    return false;
}

const char* kBareShelves = R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: shelves
        delegate: Column {
            required property var modelData
            width: ListView.view.width
            Text { text: modelData.title; textFormat: Text.PlainText; height: 32 }
            ListView {
                width: parent.width
                height: 220
                orientation: ListView.Horizontal
                spacing: 12
                model: modelData.items
                delegate: Text {
                    required property var modelData
                    width: 164
                    height: 220
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
            }
        }
    }
})";

// The bare window's first frame over the same shelves, in ms.
double bareFirstFrame(QQmlEngine& engine)
{
    return bench::windowFirstFrameMs(engine, kBareShelves, QStringLiteral("list"), [](const QQuickItem& list) {
        return list.property("count").toInt() > 0 && list.height() > 0;
    });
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
    auto* router = app.ui->state().router();
    router->go(QStringLiteral("/settings"));
    waitFor([&] { return !findNamed(app.window->window().contentItem(), QStringLiteral("homeScreen")); });
    fillLibrary(*app.graph);

    // The bare shelves: what the home list shows, as text.
    QVariantList shelves;
    for (int s = 0; s < 6; ++s) {
        QStringList items;
        for (int i = 0; i < 24; ++i) {
            items.append(QStringLiteral("Generated Album Title %1").arg(s * 24 + i));
        }
        shelves.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Section %1").arg(s)},
                                   {QStringLiteral("items"), items}});
    }
    QQmlEngine bareEngine;
    bareEngine.rootContext()->setContextProperty(QStringLiteral("shelves"), shelves);
    bareFirstFrame(bareEngine); // first use: types compiled, fonts found

    bench::RatioLine firstFrame;
    QQuickWindow& window = app.window->window();
    for (int i = 0; i <= kRuns; ++i) {
        router->go(QStringLiteral("/settings"));
        waitFor([&] { return !findNamed(window.contentItem(), QStringLiteral("homeScreen")); });
        window.grabWindow();
        QElapsedTimer clock;
        clock.start();
        router->go(QStringLiteral("/"));
        if (!waitFor([&] { return homeDrawn(window); }, 60000)) {
            std::fprintf(stderr, "the home sections did not show\n");
            return 1;
        }
        window.grabWindow();
        const double ours = double(clock.nsecsElapsed()) / 1e6;
        const double bare = bareFirstFrame(bareEngine);
        if (i == 0) {
            // The first visit also compiles the home's QML and loads its cells.
            std::printf("first visit (cold cells): home first frame %.1f ms\n", ours);
            continue;
        }
        std::printf("run %d: home first frame %.1f ms (bare shelves %.1f ms)\n", i, ours, bare);
        std::fflush(stdout);
        firstFrame.addFigure(ours);
        firstFrame.addFloor(bare);
    }

    // Ticks: nothing on home follows the position.
    auto* screen = findNamed(window.contentItem(), QStringLiteral("homeScreen"));
    auto* home = screen ? qobject_cast<HomeScreenModel*>(screen->property("model").value<QObject*>()) : nullptr;
    if (!home) {
        std::fprintf(stderr, "no home screen model\n");
        return 1;
    }
    app.play(seconds);
    const auto& handler = app.handler;
    waitFor([] { return false; }, 500); // settle the first frames
    const int rebuildsBefore = home->sectionRebuilds();
    FrameClock frames(&window);
    frames.recording = true;
    const int ticks = tickFor(seconds, [&](int n) { emit handler->positionChanged(Micros(qint64(n) * 16'667)); });
    frames.recording = false;
    const int rebuilds = home->sectionRebuilds() - rebuildsBefore;
    const double longest = bench::maxOf(frames.frames);
    const double p95 = frames.p95();
    app.close();

    const double bareP95 = bench::bareSliderP95(seconds);
    if (bareP95 < 0) {
        return 1;
    }
    firstFrame.print("home first frame over 100k songs / 10k albums", "ms");
    std::printf("ticks: %d in %d s; home section rebuilds %d; longest frame %.1f ms\n", ticks, seconds, rebuilds,
                longest);
    bench::RatioLine tickLine;
    tickLine.addFigure(p95);
    tickLine.addFloor(bareP95);
    tickLine.print("home p95 frame time under position ticks", "ms");
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    return tarlo::bench::runInPrivateHome(argc, argv, tarlo::runBench);
}
