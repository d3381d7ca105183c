// The queue panel over a queue of 10,000 stored songs (QueueSheet over the
// queue model of a real graph and database, the engine a publishing fake)
// next to a bare ListView of plain Text rows of the panel's row height over
// a QAbstractListModel of the same ids, in turns. Three figures, each the
// median of three runs (the first two of pairs):
// - the first frame: from creating the window to its first rendered frame;
// - the longest UI-thread block while scrolling 300 frames of 40 px;
// - the rows the queue model rebuilds (changed, inserted, moved or reset)
//   while the engine publishes 1,000 position ticks; it should be 0.
#include "app/wiring/player_screens.h"
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "common_widgets/queue_row_centering.h"
#include "database/tarlo_database.h"
#include "features/player/presentation/queue_list_model.h"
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
#include <QQuickWindow>
#include <QStringListModel>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace tarlo {
namespace {

using bench::waitFor;
using bench::NoConnections;

constexpr int kSongs = 10000;
constexpr int kScrollFrames = 300;
constexpr double kStep = 40;
constexpr int kTicks = 1000;
constexpr int kRuns = 3;

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

const char* kPanel = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 480; height: 800; visible: true
    QueueSheet { anchors.fill: parent; queueModel: queue }
})";

// The floor, its rows as high as the panel's (%1).
const char* kBare = R"(
import QtQuick
Window {
    width: 480; height: 800; visible: true
    ListView {
        objectName: "queueListView"
        anchors.fill: parent
        model: ids
        reuseItems: true
        delegate: Text {
            width: ListView.view.width
            height: %1
            verticalAlignment: Text.AlignVCenter
            text: model.display
            textFormat: Text.PlainText
        }
    }
})";

struct Run {
    double firstFrameMs = 0;
    double longestBlockMs = 0;
    double p95Ms = 0;
    int longestAt = 0;
};

Run measure(QQmlEngine& engine, const char* source, bench::ViewShape* shape = nullptr)
{
    Run result;
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    window->grabWindow();
    result.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("queueListView"));
    if (!list) {
        std::fprintf(stderr, "no list\n");
        std::exit(1);
    }
    if (shape) {
        *shape = bench::viewShapeOf(*list);
    }
    // A scroll begins with a touch or a wheel turn, which ends the centering
    // of the current row; the bare list has none.
    if (auto* centering = window->findChild<QueueRowCentering*>()) {
        centering->touch();
    }
    double y = 0;
    std::vector<double> frames;
    for (int frame = 0; frame < kScrollFrames; ++frame) {
        clock.start();
        y += kStep;
        list->setProperty("contentY", y);
        bench::turnEventLoop();
        window->grabWindow();
        frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (frames.back() > result.longestBlockMs) {
            result.longestBlockMs = frames.back();
            result.longestAt = frame;
        }
    }
    std::sort(frames.begin(), frames.end());
    result.p95Ms = frames[std::size_t(double(frames.size()) * 0.95)];
    return result;
}

// Rows the model touched while the ticks ran.
int rebuildsUnderTicks(QueueListModel& model, test::PublishingHandler& handler)
{
    int rows = 0;
    auto span = [&rows](const QModelIndex&, int first, int last) { rows += last - first + 1; };
    QList<QMetaObject::Connection> watched{
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&rows](const QModelIndex& a, const QModelIndex& b) { rows += b.row() - a.row() + 1; }),
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, span),
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, span),
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&rows] { ++rows; }),
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&rows, &model] { rows += model.rowCount(); }),
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&rows, &model] { rows += model.rowCount(); }),
    };
    for (int tick = 1; tick <= kTicks; ++tick) {
        PlaybackSnapshot next = handler.snapshot;
        next.position = Micros(qint64(tick) * 16'667);
        handler.publish(next);
        emit handler.positionChanged(next.position);
        bench::turnEventLoop();
    }
    for (const QMetaObject::Connection& c : watched) {
        QObject::disconnect(c);
    }
    return rows;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, artist_name) "
                       "SELECT 'song-' || i, 'Generated title ' || i, 'Artist ' || (i % 997) FROM n"),
        {kSongs}));
    auto handler = std::make_shared<test::PublishingHandler>();
    run(graph->audioHandlerState().attach(handler));
    QStringList ids;
    ids.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        ids.append(QStringLiteral("song-%1").arg(i));
    }
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = ids;
    snapshot.currentSongId = ids.first();
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    handler->publish(snapshot);

    auto queue = std::make_unique<QueueListModel>(queueListDepsOf(*graph));
    if (!waitFor([&] { return queue->count() == kSongs; }, 30000)) {
        std::fprintf(stderr, "the queue did not arrive\n");
        return 1;
    }
    // Every row's song read once.
    waitFor([&] { return queue->data(queue->index(kSongs - 1), QueueListModel::RowStateRole) == QStringLiteral("stored"); }, 30000);
    QStringListModel bareIds(ids);

    auto engine = std::make_unique<QQmlEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("queue"), queue.get());
    engine->rootContext()->setContextProperty(QStringLiteral("ids"), &bareIds);
    // First uses (types compiled, fonts found) are not what is measured;
    // the first one gives the bare list its row height.
    bench::ViewShape shape;
    measure(*engine, kPanel, &shape);
    const QByteArray bareSource = QString::fromLatin1(kBare).arg(int(shape.rowHeight + 0.5)).toUtf8();
    std::printf("bare view of queueListView: a ListView of %.0f px rows\n", shape.rowHeight);
    measure(*engine, bareSource.constData());

    bench::RatioLine firstFrame;
    bench::RatioLine longestBlock;
    std::vector<double> rebuilds;
    for (int i = 0; i < kRuns; ++i) {
        const Run ours = measure(*engine, kPanel);
        const Run bare = measure(*engine, bareSource.constData());
        const int rows = rebuildsUnderTicks(*queue, *handler);
        std::printf("run %d: first frame %.1f ms (bare %.1f ms), longest scroll block %.1f ms at frame %d (bare %.1f ms), "
                    "p95 %.1f ms (bare %.1f ms), rows rebuilt under %d ticks %d\n",
                    i, ours.firstFrameMs, bare.firstFrameMs, ours.longestBlockMs, ours.longestAt, bare.longestBlockMs,
                    ours.p95Ms, bare.p95Ms, kTicks, rows);
        firstFrame.addPair(ours.firstFrameMs, bare.firstFrameMs);
        longestBlock.addPair(ours.longestBlockMs, bare.longestBlockMs);
        rebuilds.push_back(rows);
    }
    firstFrame.print("queue panel first frame over 10k rows", "ms");
    longestBlock.print("queue panel longest UI-thread block in a scroll", "ms");
    std::printf("queue rows rebuilt per 1,000 position ticks: %.0f rows (median of %d runs)\n",
                bench::median(rebuilds), kRuns);

    engine.reset();
    queue.reset();
    run(graph->dispose());
    graph.reset();
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
