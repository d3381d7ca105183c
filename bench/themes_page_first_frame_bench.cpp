// The themes page (ThemesSettingsScreen over its view-model on a real
// database) with 50 saved custom colours, from creating the window until its
// first frame, and until the first frame after every accent chip is made
// (they start below the fold, made after the first frame), each next to a
// bare page of the same number of plain coloured circles. Median of three
// runs.
#include "app/wiring/app_state_wiring.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/settings_screens.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "database/daos/app_settings_dao.h"
#include "features/settings/presentation/themes_settings_view_model.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

namespace tarlo {
namespace {

using bench::waitFor;

// The bare page's count is written out by hand: 1 + 19 + 50 + 1 makes 71 circles, the last named
// bareChip-70. A change here has to be carried into kBare and into the name the bare run waits
// for.
constexpr int kPresets = 50;
constexpr int kRuns = 3;

// The page finds its model through the context property themesModel, which has to be set on the
// engine before this source is created.
const char* kPage = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1280; height: 800; visible: true
    ThemesSettingsScreen { anchors.fill: parent; settings: themesModel }
})";

// 1 Default + 19 named + the presets + Custom, as plain circles.
const char* kBare = R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    Flow {
        width: 1000; spacing: 12
        Repeater {
            model: 71
            Rectangle { objectName: "bareChip-" + index; width: 52; height: 52; radius: 26; color: Qt.hsva(index / 71, 0.7, 0.9, 1) }
        }
    }
})";

// Depth first through the visual children, the starting item included; null when no item has the
// name yet, so it can be polled while chips are still being made.
QQuickItem* find(QQuickItem* at, const QString& name)
{
    if (at->objectName() == name) {
        return at;
    }
    for (QQuickItem* child : at->childItems()) {
        if (QQuickItem* found = find(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Both times count from the same start, so chipsMs includes firstMs. A page that could not be made
// gives -1 for both.
struct Frames {
    double firstMs = 0;
    double chipsMs = 0;
};

// The clock starts before the source is compiled, so compiling, creating and drawing all count.
// The window is destroyed on return, which leaves none open beside the next run.
Frames measure(QQmlEngine& engine, const char* source, const QString& lastChip)
{
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {-1, -1};
    }
    Frames frames;
    // The grab draws the scene and returns only with its image, so the clock is read after a
    // finished frame.
    window->grabWindow();
    frames.firstMs = double(clock.nsecsElapsed()) / 1e6;
    waitFor([&] { return find(window->contentItem(), lastChip) != nullptr; }, 30000);
    window->grabWindow();
    frames.chipsMs = double(clock.nsecsElapsed()) / 1e6;
    return frames;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    waitFor([&] { return graph->appSettings().hasModel(); });
    QStringList values;
    qint64 last = 0;
    for (int i = 0; i < kPresets; ++i) {
        // An opaque colour with scattered low 24 bits: i = 0 gives 0xFF000000, i = 1 gives
        // 0xFF3779B1. The odd multiplier keeps all the presets distinct, and the LL arithmetic
        // keeps the product from overflowing.
        last = 0xFF000000LL | ((i * 2654435761LL) & 0x00FFFFFFLL);
        values.append(QString::number(last));
    }
    QCoro::waitFor(AppSettingsDao(graph->database())
                       .setCustomColorPresets(QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']')));
    // The page is built from the graph's state, so it must hold all the presets before the first
    // run.
    waitFor([&] { return graph->appearance().customColorPresets().value().size() == kPresets; });

    auto state = std::make_unique<TarloAppState>(tarloAppStateDepsOf(*graph), TarloAppState::Inputs{});
    auto screens = std::make_unique<AppScreens>(*graph, *state);
    auto engine = std::make_unique<QQmlEngine>();
    // After the loop, last is the colour of the final preset; its chip stands for all of them.
    const QString lastChip = QStringLiteral("colorChip-custom-") + QString::number(last);
    const auto page = [&]() -> Frames {
        // A fresh model each run, as on opening the page.
        QObject holder;
        ThemesSettingsViewModel* model = screens->settings().createThemesSettingsScreen(&holder);
        engine->rootContext()->setContextProperty(QStringLiteral("themesModel"), model);
        const Frames frames = measure(*engine, kPage, lastChip);
        // Cleared while holder still lives, so the engine's context never names a model from an
        // ended run.
        engine->rootContext()->setContextProperty(QStringLiteral("themesModel"), nullptr);
        return frames;
    };
    const auto bare = [&] { return measure(*engine, kBare, QStringLiteral("bareChip-70")); };
    // First uses (types compiled, fonts found) are not what is measured.
    page();
    bare();

    bench::RatioLine firstFrame;
    bench::RatioLine chipsFrame;
    for (int i = 0; i < kRuns; ++i) {
        const Frames ours = page();
        const Frames floor = bare();
        std::printf("run %d: first frame %.1f ms, every chip made %.1f ms (bare %.1f ms)\n", i, ours.firstMs,
                    ours.chipsMs, floor.firstMs);
        std::fflush(stdout);
        firstFrame.addFigure(ours.firstMs);
        firstFrame.addFloor(floor.firstMs);
        chipsFrame.addFigure(ours.chipsMs);
        // The bare page's Repeater makes its circles along with the window, so its first frame is
        // the floor for both figures.
        chipsFrame.addFloor(floor.firstMs);
    }
    firstFrame.print("themes page first frame with 50 custom colours", "ms");
    chipsFrame.print("themes page with 50 custom colours, until every accent chip is made", "ms");

    // Users go before what they use: the engine, then the screens built on graph and state, then
    // the state, and the graph last, once its dispose has finished.
    engine.reset();
    screens.reset();
    state.reset();
    QCoro::waitFor(graph->dispose());
    graph.reset();
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    // Set before the application object exists, because the platform plugin is chosen in its
    // constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
