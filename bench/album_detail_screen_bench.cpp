// The album page (AlbumDetailScreen over the graph's album cells on a real
// database) of a 300-track album on three discs, next to a bare ListView of
// plain Text rows of the page's row height over a QAbstractListModel of the
// same titles, in turns. Figures, each the median of three pairs:
// - the first frame: from creating the window until its first track rows
//   are rendered (the album and its songs read from the database);
// - one filter key: from the typed text to the next rendered frame; the
//   bare one filters the same keys (title and artist, normalised once).
#include "app/root/tarlo_app_state.h"
#include "app/wiring/library_screens.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "screen_bench_graph.h"
#include "common_widgets/cover_art_image_provider.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/album_detail_view_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/features/library/album_detail_test_inputs.h"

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

constexpr int kTracks = 300;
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
    AlbumDetailScreen { anchors.fill: parent; model: albumModel }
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
    // The page's list exists once the album has loaded: look for it then.
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    const std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    waitFor(
        [&] {
            list = window->findChild<QQuickItem*>(QStringLiteral("albumTrackList"));
            return list && list->isVisible() && list->property("count").toInt() > 0;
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

// Library sync is not asked: the album is in the mirror.
QCoro::Task<std::optional<LibrarySyncState>> noHydration(QString)
{
    co_return std::nullopt;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    run(graph->database().execute(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar-big', 'Big Band')")));
    run(graph->database().execute(QStringLiteral(
        "INSERT INTO albums (id, name, artist_id, artist_name, song_count) VALUES ('al-big', 'Big Album', "
        "'ar-big', 'Big Band', 300)")));
    run(graph->database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track, "
                       "disc_number, duration) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'al-big', 'ar-big', 'Big Band', "
                       "'Big Album', i % 100 + 1, i / 100 + 1, 180 + i % 60 FROM n"),
        {kTracks}));
    QStringList titles;
    QList<QStringList> keys;
    for (int i = 0; i < kTracks; ++i) {
        titles.append(QStringLiteral("Generated Song Title %1").arg(i));
        keys.append({titles.back(), QStringLiteral("Big Band")});
    }
    const bench::BareFilter filter(titles, keys);
    QStringListModel bareTitles(titles);

    auto engine = std::make_unique<QQmlEngine>();
    CoverArtImageHub covers(test::signedOutCoverServices());
    covers.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("titles"), &bareTitles);

    int typed = 0;
    AlbumDetailViewModel* model = nullptr;
    const auto typeIntoPage = [&] { model->setTypeFilterText(typed++ % 2 ? QStringLiteral("7") : QString()); };
    const auto typeIntoBare = [&] {
        bareTitles.setStringList(filter.matching(typed++ % 2 ? QStringLiteral("7") : QString()));
    };
    bench::ViewShape* shapeOut = nullptr;
    const auto page = [&]() -> Run {
        // A fresh page each run: its cells are read again, as on opening.
        AlbumDetailViewModel::Inputs inputs = test::albumDetailInputsOver(*graph);
        inputs.hydrate = noHydration;
        auto album = std::make_unique<AlbumDetailViewModel>(albumDetailDepsOf(*graph), QStringLiteral("al-big"), std::nullopt,
                                                            std::nullopt, std::nullopt, true, std::move(inputs));
        model = album.get();
        engine->rootContext()->setContextProperty(QStringLiteral("albumModel"), model);
        const Run result = measure(*engine, kPage, typeIntoPage, shapeOut);
        engine->rootContext()->setContextProperty(QStringLiteral("albumModel"), nullptr);
        model = nullptr;
        return result;
    };
    // First uses (types compiled, fonts found) are not what is measured;
    // the first one gives the bare list its row height.
    bench::ViewShape shape;
    shapeOut = &shape;
    page();
    shapeOut = nullptr;
    const QByteArray bareSource = bench::bareViewQml("albumTrackList", "titles", shape);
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
    firstFrame.print("album page first frame of 300 tracks", "ms");
    filterKey.print("album page one filter key over 300 tracks", "ms");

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
