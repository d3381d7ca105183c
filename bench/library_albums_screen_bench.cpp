// The Albums page (AlbumsPage over the library screen model of a real graph
// and database holding 10,000 albums) next to a bare GridView of plain Text
// tiles of the page's tile size over a QAbstractListModel of the same names,
// in turns. Figures, each the median of three pairs:
// - the first frame: from creating the window until the first album card is
//   rendered;
// - the longest UI-thread block while scrolling 300 frames of 40 px (the
//   page grows by its pages on the way);
// - one typed key: from the frame's typed text to the next rendered frame
//   over the filtered grid; the bare one filters the same keys (album and
//   artist names, normalised once).
#include "app/root/tarlo_app_state.h"
#include "app/wiring/library_screens.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/cover_art_image_provider.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/library_screen_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/features/library/library_screen_test_hooks.h"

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
#include <vector>

namespace tarlo {
namespace {

using bench::NoConnections;
using bench::waitFor;

constexpr int kAlbums = 10000;
constexpr int kScrollFrames = 300;
constexpr double kStep = 40;
constexpr int kRuns = 3;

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
    AlbumsPage { anchors.fill: parent; screenModel: libraryModel }
})";

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_name, year, recently_added_rank) "
                       "SELECT 'album-' || i, 'Generated Album Title ' || i, 'Artist Name ' || (i % 997), "
                       "1960 + (i % 60), i FROM n"),
        {kAlbums}));
    QStringList names;
    QList<QStringList> keys;
    names.reserve(kAlbums);
    for (int i = 0; i < kAlbums; ++i) {
        names.append(QStringLiteral("Generated Album Title %1").arg(i));
        keys.append({names.back(), QStringLiteral("Artist Name %1").arg(i % 997)});
    }
    // The page filters on the album and artist names.
    const bench::BareFilter filter(names, keys);
    QStringListModel bareNames(names);

    auto screen = std::make_unique<LibraryScreenModel>(libraryScreenDepsOf(*graph), test::quietLibraryScreenHooks());
    auto engine = std::make_unique<QQmlEngine>();
    CoverArtImageHub covers(test::signedOutCoverServices());
    covers.install(*engine);
    AlbumCardHub cards({.playAlbum = [](const QString&) {}, .albumTile = [](const QString&) { return std::shared_ptr<DownloadCells::TileCell>(); }});
    cards.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("libraryModel"), screen.get());
    engine->rootContext()->setContextProperty(QStringLiteral("names"), &bareNames);

    int typed = 0;
    // A typed key reaches the page through the frame's type-to-filter text.
    const auto typeIntoPage = [&](QQuickWindow&) {
        screen->frame()->setTypeFilterText(typed++ % 2 ? QStringLiteral("7") : QString());
    };
    const auto typeIntoBare = [&](QQuickWindow&) {
        bareNames.setStringList(filter.matching(typed++ % 2 ? QStringLiteral("7") : QString()));
    };
    const auto measure = [&](const char* source, const std::function<void(QQuickWindow&)>& typeKey,
                             bench::ViewShape* shape = nullptr) {
        return bench::measureListPage(*engine, source, QStringLiteral("libraryAlbumsGrid"), kScrollFrames, kStep, typeKey,
                                      shape);
    };
    const auto ours = [&] {
        typed = 1;
        const bench::PageRun run = measure(kPage, typeIntoPage);
        screen->frame()->setTypeFilterText(QString());
        return run;
    };
    // The bare view takes the page's delegate size, read on a first use.
    bench::ViewShape shape;
    measure(kPage, typeIntoPage, &shape);
    screen->frame()->setTypeFilterText(QString());
    const QByteArray bareSource = bench::bareViewQml("libraryAlbumsGrid", "names", shape);
    const auto bare = [&] {
        typed = 1;
        const bench::PageRun run = measure(bareSource.constData(), typeIntoBare);
        bareNames.setStringList(names);
        return run;
    };
    bench::comparePageRuns(kRuns, ours, bare, QStringLiteral("albums page"), QStringLiteral("10k albums"));

    engine.reset();
    screen.reset();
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
