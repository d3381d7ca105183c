// The changelog page over the built-in release list (49 releases, 765
// changes) in its wide layout, next to a bare ListView of plain Text rows
// over the 765 change texts. Figures, each the median of five runs:
// - the first frame: from creating the window until the focused release
//   and the rail are rendered;
// - a release switch: from focusing another release (1.4.0, the longest)
//   to the next rendered frame; the floor swaps the bare list's rows for
//   the same texts in reverse.
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "features/changelog/changelog_discovery.h"
#include "features/changelog/presentation/changelog_screen_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tarlo {
namespace {

using bench::waitFor;

constexpr int kRuns = 5;

const char* kPage = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1280; height: 800; visible: true
    ChangelogScreen { anchors.fill: parent; model: changelogModel }
})";

const QByteArray kBare = bench::bareTextListQml("changelogVersionRail", "texts", 24);

struct Run {
    double firstFrameMs = 0;
    double switchMs = 0;
};

Run measure(QQmlEngine& engine, const char* source, const std::function<void()>& switchRelease)
{
    Run result;
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    const std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    QQuickItem* list = nullptr;
    if (!waitFor([&] {
            list = bench::findQuickItem(window->contentItem(), QStringLiteral("changelogVersionRail"));
            return list && list->isVisible() && list->property("count").toInt() > 0;
        }, 30000)) {
        std::fprintf(stderr, "no rail\n");
        std::exit(1);
    }
    window->grabWindow();
    result.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    result.switchMs = bench::timedFrameMs(*window, switchRelease);
    return result;
}

int runBench()
{
    registerRootTypes();
    QStringList texts;
    for (const ChangelogVersion& release : changelogReleases()) {
        for (const ChangelogEntry& entry : release.entries) {
            texts.append(entry.text);
        }
    }
    QStringList reversed(texts.rbegin(), texts.rend());
    QStringListModel bareTexts(texts);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("texts"), &bareTexts);

    std::unique_ptr<ChangelogScreenModel> model;
    const auto page = [&]() -> Run {
        model = std::make_unique<ChangelogScreenModel>(changelogReleases(), QString(), kChangelogPlatform);
        engine.rootContext()->setContextProperty(QStringLiteral("changelogModel"), model.get());
        const Run result = measure(engine, kPage, [&] { model->focus(QStringLiteral("1.4.0")); });
        engine.rootContext()->setContextProperty(QStringLiteral("changelogModel"), nullptr);
        return result;
    };
    const auto bare = [&]() -> Run {
        bareTexts.setStringList(texts);
        return measure(engine, kBare.constData(), [&] { bareTexts.setStringList(reversed); });
    };
    // First uses (types compiled, fonts found) are not what is measured.
    page();
    bare();

    bench::RatioLine firstFrame;
    bench::RatioLine releaseSwitch;
    for (int i = 0; i < kRuns; ++i) {
        // Figure and floor in turn, so that drift of the machine reaches both.
        const Run ours = page();
        const Run floor = bare();
        std::printf("run %d: first frame %.1f ms (bare %.1f ms), release switch %.1f ms (bare %.1f ms)\n", i,
                    ours.firstFrameMs, floor.firstFrameMs, ours.switchMs, floor.switchMs);
        std::fflush(stdout);
        firstFrame.addPair(ours.firstFrameMs, floor.firstFrameMs);
        releaseSwitch.addPair(ours.switchMs, floor.switchMs);
    }
    firstFrame.print("changelog first frame", "ms");
    releaseSwitch.print("changelog release switch", "ms");
    model.reset();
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
