// A band of a 32-band curve dragged at 60 Hz for a while (10 s in all;
// TARLO_BENCH_TICK_SECONDS changes it) on the equalizer's graph with the
// output response shown, the host passing each update back as the page
// does, in turns with a bare painted item drawing a 401-point polyline moved
// at the same rate (three pairs sharing the time). Prints the graph's
// rebuilds and output calculations per second and the p95 frame time of
// each window as one ratio line.

#include "bench_ratio.h"
#include "common_widgets/eq_graph_item.h"
#include "quick_bench.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarlo {
namespace {

using bench::FrameClock;
using bench::tickFor;
using bench::waitFor;

// The floor: one polyline of 401 points, as many as the graph samples at most.
class BarePolyline : public QQuickPaintedItem {
public:
    using QQuickPaintedItem::QQuickPaintedItem;
    void paint(QPainter* painter) override
    {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(QColor(0x67, 0x50, 0xa4), 2.5));
        painter->drawPolyline(points.data(), int(points.size()));
    }
    std::vector<QPointF> points;
};

EqConfiguration thirtyTwoBands()
{
    EqConfiguration c = EqConfiguration::forMode(EqMode::advanced).withEnabled(true);
    c.filters.clear();
    for (int i = 0; i < 32; ++i) {
        c.filters << EqFilter{EqFilterType::peaking, 20 * std::pow(1000.0, (i + 0.5) / 32), (i % 5) - 2.0, 2, true};
    }
    return c;
}

struct GraphRun {
    double p95Ms = 0;
    quint64 rebuilds = 0;
    int calculations = 0;
    int ticks = 0;
};

GraphRun dragGraph(int seconds)
{
    GraphRun run;
    QQuickWindow window;
    window.resize(900, 360);
    window.setColor(Qt::white);
    auto* graph = new EqGraphItem(window.contentItem());
    graph->setSize({900, 360});
    EqConfiguration shown = thirtyTwoBands();
    bool wasCalculating = false;
    EqGraphEditorModel::Callbacks callbacks;
    callbacks.editUpdate = [&](const EqConfiguration& next) {
        shown = next;
        graph->setInputs(shown, 16, 48000);
    };
    callbacks.select = [](int) {};
    callbacks.changed = [&] {
        if (wasCalculating && !graph->model().calculating()) {
            ++run.calculations;
        }
        wasCalculating = graph->model().calculating();
    };
    graph->setCallbacks(callbacks);
    graph->setInputs(shown, 16, 48000);
    window.show();
    waitFor([] { return false; }, 500);
    graph->model().toggleOutput();
    const QPointF start = graph->model().geometry().handleOffset(shown.filters[16]);
    graph->model().pointerDown(start);
    graph->model().dragStart(start);
    const quint64 before = graph->model().generation();
    FrameClock frames(&window);
    frames.recording = true;
    run.ticks = tickFor(seconds, [&](int n) {
        graph->model().dragUpdate(start + QPointF(40 * std::sin(n / 20.0), 80 * std::sin(n / 13.0)), false);
    });
    frames.recording = false;
    graph->model().dragEnd();
    run.rebuilds = graph->model().generation() - before;
    run.p95Ms = frames.p95();
    return run;
}

double moveBareLine(int seconds)
{
    QQuickWindow bare;
    bare.resize(900, 360);
    bare.setColor(Qt::white);
    auto* line = new BarePolyline(bare.contentItem());
    line->setSize({900, 360});
    bare.show();
    waitFor([] { return false; }, 500);
    FrameClock bareFrames(&bare);
    bareFrames.recording = true;
    tickFor(seconds, [&](int n) {
        line->points.clear();
        for (int i = 0; i < 401; ++i) {
            line->points.emplace_back(32 + i * 2.1, 180 + 60 * std::sin((i + n) / 30.0));
        }
        line->update();
    });
    bareFrames.recording = false;
    return bareFrames.p95();
}

// The drag and the bare line in turns, the time split between the pairs.
constexpr int kPairs = 3;

int runBench()
{
    const int seconds = qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS")
        : 10;
    const int each = std::max(1, seconds / kPairs);
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));

    bench::RatioLine ratio;
    quint64 rebuilds = 0;
    int calculations = 0;
    int ticks = 0;
    for (int i = 0; i < kPairs; ++i) {
        const GraphRun graph = dragGraph(each);
        const double bare = moveBareLine(each);
        std::printf("run %d: graph p95 %.2f ms, bare line p95 %.2f ms\n", i, graph.p95Ms, bare);
        std::fflush(stdout);
        ratio.addPair(graph.p95Ms, bare);
        rebuilds += graph.rebuilds;
        calculations += graph.calculations;
        ticks += graph.ticks;
    }
    const int dragged = each * kPairs;
    std::printf("ticks: %d in %d s; graph rebuilds %.1f/s, output calculations %.1f/s\n", ticks, dragged,
                double(rebuilds) / dragged, double(calculations) / dragged);
    ratio.print("p95 frame time of the equalizer graph during a drag", "ms");
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
