// The genre page's Songs tab (GenreDetailScreen over the graph's genre cells
// on a real database) scrolled through a genre of 10,000 songs, next to a
// bare ListView of plain Text rows of the page's row height over a
// QAbstractListModel of the same titles, in turns. The page reads its songs a page at a time as the list nears its
// end, so the reads are part of what a frame may wait for. Figures, each the
// median of three pairs: the longest frame (the longest block of the UI
// thread) and the p95 frame while the list moves 900 pixels a frame, never
// past its end (a flick stops there while the next page comes).
#include "app/root/tarlo_app_state.h"
#include "app/wiring/library_screens.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "common_widgets/cover_art_image_provider.h"
#include "database/tables/column_codec.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/genre_detail_view_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "tests/support/signed_out_cover_services.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tarlo {
namespace {

using bench::NoConnections;
using bench::waitFor;

constexpr int kSongs = 10000;
constexpr int kRuns = 3;
constexpr int kFrames = 600;
constexpr double kStep = 900;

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
    GenreDetailScreen { anchors.fill: parent; model: genreModel }
})";

struct Run {
    double longestMs = 0;
    double p95Ms = 0;
};

// Shows the Songs tab (when the page has one), then scrolls its list.
Run measure(QQmlEngine& engine, const char* source, bench::ViewShape* shape = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    const std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    QQuickItem* list = nullptr;
    waitFor(
        [&] {
            if (QObject* tabs = window->findChild<QObject*>(QStringLiteral("genreTabs"))) {
                tabs->setProperty("currentIndex", 1);
            }
            list = window->findChild<QQuickItem*>(QStringLiteral("genreSongsList"));
            return list && list->isVisible() && list->property("count").toInt() > 0;
        },
        30000);
    window->grabWindow();
    if (shape) {
        *shape = bench::viewShapeOf(*list);
    }
    std::vector<double> times = bench::scrollFrameTimes(*window, *list, kFrames, kStep, true);
    Run result;
    result.longestMs = *std::max_element(times.begin(), times.end());
    result.p95Ms = bench::p95Of(std::move(times));
    return result;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_name) "
                       "SELECT 'al-' || i, 'Generated Album ' || i, 'Artist Name ' || (i % 97) FROM n"),
        {kSongs / 10}));
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, artist_name, album_id, album_name, duration, genres) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'Artist Name ' || (i % 97), "
                       "'al-' || (i / 10), 'Generated Album ' || (i / 10), 200, ? FROM n"),
        {kSongs, StringListConverter::toSql({QStringLiteral("Jazz")})}));
    QStringList titles;
    for (int i = 0; i < kSongs; ++i) {
        titles.append(QStringLiteral("Generated Song Title %1").arg(i));
    }
    QStringListModel bareTitles(titles);

    auto engine = std::make_unique<QQmlEngine>();
    CoverArtImageHub covers(test::signedOutCoverServices());
    covers.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("titles"), &bareTitles);

    bench::ViewShape* shapeOut = nullptr;
    const auto page = [&]() -> Run {
        // A fresh page each run: its cells are read again, as on opening.
        auto genre = std::make_unique<GenreDetailViewModel>(
            genreDetailDepsOf(*graph), QStringLiteral("jazz"),
            GenreDetailViewModel::Inputs{.notice = [](QString, bool) {}, .openAlbum = [](QString, QString) {}});
        engine->rootContext()->setContextProperty(QStringLiteral("genreModel"), genre.get());
        const Run result = measure(*engine, kPage, shapeOut);
        engine->rootContext()->setContextProperty(QStringLiteral("genreModel"), nullptr);
        return result;
    };
    // First uses (types compiled, fonts found) are not what is measured;
    // the first one gives the bare list its row height.
    bench::ViewShape shape;
    shapeOut = &shape;
    page();
    shapeOut = nullptr;
    const QByteArray bareSource = bench::bareViewQml("genreSongsList", "titles", shape);
    measure(*engine, bareSource.constData());

    bench::RatioLine longest;
    bench::RatioLine p95;
    for (int i = 0; i < kRuns; ++i) {
        const Run ours = page();
        const Run bare = measure(*engine, bareSource.constData());
        std::printf("run %d: longest frame %.1f ms (bare %.1f ms), p95 %.1f ms (bare %.1f ms)\n", i, ours.longestMs,
                    bare.longestMs, ours.p95Ms, bare.p95Ms);
        std::fflush(stdout);
        longest.addPair(ours.longestMs, bare.longestMs);
        p95.addPair(ours.p95Ms, bare.p95Ms);
    }
    longest.print("genre songs scroll over 10k rows, longest frame", "ms");
    p95.print("genre songs scroll over 10k rows, p95 frame", "ms");

    engine.reset();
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
