// The playlist page (PlaylistDetailScreen over the graph's playlist cells on
// a real database) of a 10,000-entry device playlist, next to a bare
// ListView of plain Text rows of the page's row height over a
// QAbstractListModel of the same titles.
// Figures, each the median of five runs, the page and the bare list in
// turns (the ratio is the median of each pair's):
// - the first frame: from creating the window until its first rows are
//   rendered (the playlist's row and songs read from the database);
// - the whole list (printed with each run): until all the entries are in
//   the list and rendered, for a page that shows its first entries sooner;
// - one filter key: from the filter text to the next rendered frame (the
//   bare one filters the same keys: title, artist and album, normalised
//   once);
// - clearing it: from the empty filter to the next rendered frame.
#include "app/wiring/app_state_wiring.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/playlist_screens.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "common_widgets/cover_art_image_provider.h"
#include "database/tarlo_database.h"
#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/playlist_search_cells.h"
#include "tests/support/signed_out_cover_services.h"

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

#include <cstdio>
#include <memory>

namespace tarlo {
namespace {

using bench::NoConnections;
using bench::waitFor;

constexpr int kEntries = 10000;
constexpr int kRuns = 5;

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

const char* kPage = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1280; height: 800; visible: true
    PlaylistDetailScreen { anchors.fill: parent; model: playlistModel }
})";

struct Run {
    double firstFrameMs = 0;
    double wholeListMs = 0;
    double filterKeyMs = 0;
    double clearKeyMs = 0;
};

Run measure(QQmlEngine& engine, const char* source, const std::function<void()>& typeKey,
            bench::ViewShape* shape = nullptr)
{
    Run result;
    QElapsedTimer clock;
    clock.start();
    QQuickItem* list = nullptr;
    const std::unique_ptr<QQuickWindow> window =
        bench::createListWindow(engine, source, QStringLiteral("playlistDetailList"), list);
    // The first frame that holds rows.
    waitFor([&] { return list->isVisible() && list->property("count").toInt() > 0; }, 30000);
    window->grabWindow();
    result.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    if (shape) {
        *shape = bench::viewShapeOf(*list);
    }
    // The keys are typed into the whole list.
    waitFor([&] { return list->property("count").toInt() == kEntries; }, 30000);
    window->grabWindow();
    result.wholeListMs = double(clock.nsecsElapsed()) / 1e6;
    result.filterKeyMs = bench::timedFrameMs(*window, typeKey);
    result.clearKeyMs = bench::timedFrameMs(*window, typeKey);
    return result;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, artist_name, album_name) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'Artist Name ' || (i % 997), "
                       "'Album ' || (i % 4999) FROM n"),
        {kEntries}));
    QStringList ids;
    QStringList titles;
    QList<QStringList> keys;
    ids.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        ids.append(QStringLiteral("song-%1").arg(i));
        titles.append(QStringLiteral("Generated Song Title %1").arg(i));
        keys.append({titles.back(), QStringLiteral("Artist Name %1").arg(i % 997),
                     QStringLiteral("Album %1").arg(i % 4999)});
    }
    const bench::BareFilter filter(titles, keys);
    const QString playlistId = run(graph->playlistSearch().actions().create(QStringLiteral("Big"), ids));
    QStringListModel bareTitles(titles);

    auto state = std::make_unique<TarloAppState>(tarloAppStateDepsOf(*graph), TarloAppState::Inputs{});
    auto screens = std::make_unique<AppScreens>(*graph, *state);
    auto engine = std::make_unique<QQmlEngine>();
    CoverArtImageHub covers(test::signedOutCoverServices());
    covers.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("titles"), &bareTitles);

    int typed = 0;
    PlaylistDetailViewModel* model = nullptr;
    const auto typeIntoPage = [&] { model->setFilter(typed++ % 2 ? QStringLiteral("7") : QString()); };
    const auto typeIntoBare = [&] {
        bareTitles.setStringList(filter.matching(typed++ % 2 ? QStringLiteral("7") : QString()));
    };
    bench::ViewShape* shapeOut = nullptr;
    const auto page = [&]() -> Run {
        // A fresh page each run: its cells are read again, as on opening.
        QObject holder;
        model = screens->playlists().createPlaylistDetailScreen(&holder, {{QStringLiteral("id"), playlistId}});
        engine->rootContext()->setContextProperty(QStringLiteral("playlistModel"), model);
        const Run result = measure(*engine, kPage, typeIntoPage, shapeOut);
        engine->rootContext()->setContextProperty(QStringLiteral("playlistModel"), nullptr);
        return result;
    };
    // First uses (types compiled, fonts found) are not what is measured;
    // the first one gives the bare list its row height.
    bench::ViewShape shape;
    shapeOut = &shape;
    typed = 1;
    page();
    shapeOut = nullptr;
    const QByteArray bareSource = bench::bareViewQml("playlistDetailList", "titles", shape);
    typed = 1;
    measure(*engine, bareSource.constData(), typeIntoBare);
    bareTitles.setStringList(titles);

    bench::RatioLine firstFrame;
    bench::RatioLine filterKey;
    bench::RatioLine clearKey;
    for (int i = 0; i < kRuns; ++i) {
        typed = 1;
        const Run ours = page();
        typed = 1;
        const Run bare = measure(*engine, bareSource.constData(), typeIntoBare);
        bareTitles.setStringList(titles);
        std::printf("run %d: first frame %.1f ms (bare %.1f ms), whole list %.1f ms, filter key %.1f ms (bare %.1f ms), "
                    "clearing it %.1f ms (bare %.1f ms)\n",
                    i, ours.firstFrameMs, bare.firstFrameMs, ours.wholeListMs, ours.filterKeyMs, bare.filterKeyMs,
                    ours.clearKeyMs, bare.clearKeyMs);
        std::fflush(stdout);
        firstFrame.addPair(ours.firstFrameMs, bare.firstFrameMs);
        filterKey.addPair(ours.filterKeyMs, bare.filterKeyMs);
        clearKey.addPair(ours.clearKeyMs, bare.clearKeyMs);
    }
    firstFrame.print("playlist page first frame over 10k entries", "ms");
    filterKey.print("playlist page one filter key over 10k entries", "ms");
    clearKey.print("playlist page clearing the filter over 10k entries", "ms");

    engine.reset();
    screens.reset();
    state.reset();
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
