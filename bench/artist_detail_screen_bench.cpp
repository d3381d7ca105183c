// The artist page (ArtistDetailScreen over the graph's artist cells on a
// real database) of an artist with 300 albums and 3,000 songs, next to a bare
// GridView of plain Text tiles of the page's tile size over a
// QAbstractListModel of the album names, in turns. Outside services are off.
// Figures, each the median of three pairs:
// - the first frame: from creating the window until its album grid is
//   rendered (the artist row and its album sections read from the database);
// - one filter key: from the typed text to the next rendered frame; the
//   bare one filters the same album names, normalised once.
#include "app/root/tarlo_app_state.h"
#include "app/wiring/library_screens.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "common_widgets/cover_art_image_provider.h"
#include "database/tarlo_database.h"
#include "database/rules/album_artist_index_rules.h"
#include "features/library/presentation/artist_detail_view_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/features/library/artist_detail_test_inputs.h"

#include <QElapsedTimer>
#include <QGuiApplication>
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

constexpr int kAlbums = 300;
constexpr int kSongs = 3000;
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
    ArtistDetailScreen { anchors.fill: parent; model: artistModel }
})";

struct Run {
    double firstFrameMs = 0;
    double filterKeyMs = 0;
};

Run measure(QQmlEngine& engine, const char* source, const std::function<void()>& typeKey,
            bench::ViewShape* shape = nullptr)
{
    Run result;
    QElapsedTimer clock;
    clock.start();
    QQuickItem* list = nullptr;
    // The page's grid exists once the sections have loaded: look for it then.
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    const std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    waitFor(
        [&] {
            list = window->findChild<QQuickItem*>(QStringLiteral("artistBody"));
            return list && list->isVisible() && (list->property("count").isValid()
                                                     ? list->property("count").toInt() > 0
                                                     : list->property("item").value<QObject*>() != nullptr);
        },
        30000);
    window->grabWindow();
    result.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    if (shape) {
        *shape = bench::viewShapeOf(*list);
    }
    result.filterKeyMs = bench::timedFrameMs(*window, typeKey);
    return result;
}

// Library sync is not asked: the artist is in the mirror.
QCoro::Task<std::optional<LibrarySyncState>> noHydration(QString)
{
    co_return std::nullopt;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    run(graph->database().execute(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar-big', 'Big Band')")));
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_id, artist_name, year) "
                       "SELECT 'al-' || i, 'Generated Album ' || i, 'ar-big', 'Big Band', 1960 + i % 60 FROM n"),
        {kAlbums}));
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'al-' || (i % ?), 'ar-big', "
                       "'Big Band', 'Generated Album ' || (i % ?), i / ? + 1 FROM n"),
        {kSongs, kAlbums, kAlbums, kAlbums}));
    run(graph->database().write([](Connection& connection) { refreshAlbumArtistIndex(connection); }));
    QStringList titles;
    QList<QStringList> keys;
    for (int i = 0; i < kAlbums; ++i) {
        titles.append(QStringLiteral("Generated Album %1").arg(i));
        keys.append({titles.back()});
    }
    const bench::BareFilter filter(titles, keys);
    QStringListModel bareTitles(titles);

    auto engine = std::make_unique<QQmlEngine>();
    CoverArtImageHub covers(test::signedOutCoverServices());
    covers.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("titles"), &bareTitles);

    int typed = 0;
    ArtistDetailViewModel* model = nullptr;
    const auto typeIntoPage = [&] { model->setTypeFilterText(typed++ % 2 ? QStringLiteral("7") : QString()); };
    const auto typeIntoBare = [&] {
        bareTitles.setStringList(filter.matching(typed++ % 2 ? QStringLiteral("7") : QString()));
    };
    bench::ViewShape* shapeOut = nullptr;
    const auto page = [&]() -> Run {
        // A fresh page each run: its cells are read again, as on opening.
        ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph);
        inputs.hydrate = noHydration;
        auto artist = std::make_unique<ArtistDetailViewModel>(artistDetailDepsOf(*graph), QStringLiteral("ar-big"), std::nullopt,
                                                              std::move(inputs));
        model = artist.get();
        engine->rootContext()->setContextProperty(QStringLiteral("artistModel"), model);
        const Run result = measure(*engine, kPage, typeIntoPage, shapeOut);
        engine->rootContext()->setContextProperty(QStringLiteral("artistModel"), nullptr);
        model = nullptr;
        return result;
    };
    // First uses (types compiled, fonts found) are not what is measured;
    // the first one gives the bare grid its tile size.
    bench::ViewShape shape;
    shapeOut = &shape;
    page();
    shapeOut = nullptr;
    const QByteArray bareSource = bench::bareViewQml("artistBody", "titles", shape);
    measure(*engine, bareSource.constData(), typeIntoBare);
    bareTitles.setStringList(titles);

    bench::RatioLine firstFrame;
    bench::RatioLine filterKey;
    for (int i = 0; i < kRuns; ++i) {
        typed = 1;
        const Run ours = page();
        typed = 1;
        const Run bare = measure(*engine, bareSource.constData(), typeIntoBare);
        bareTitles.setStringList(titles);
        std::printf("run %d: first frame %.1f ms (bare %.1f ms), filter key %.1f ms (bare %.1f ms)\n", i,
                    ours.firstFrameMs, bare.firstFrameMs, ours.filterKeyMs, bare.filterKeyMs);
        std::fflush(stdout);
        firstFrame.addPair(ours.firstFrameMs, bare.firstFrameMs);
        filterKey.addPair(ours.filterKeyMs, bare.filterKeyMs);
    }
    firstFrame.print("artist page first frame of 300 albums and 3,000 songs", "ms");
    filterKey.print("artist page one filter key over 300 albums", "ms");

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
