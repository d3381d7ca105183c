// The Liked page and the Albums grid under the downloaded-only filter over a
// real graph and database of 100,000 songs in 10,000 albums by 997 artists,
// 10,000 of the songs liked (so every artist is shelved as liked) and every
// album kept on this device. Each is set next to a bare view of plain Text
// delegates of the page's delegate size (a ListView for the liked songs, a
// GridView for the grid) over a QAbstractListModel of the same titles, in
// turns. Figures, each the median of three pairs:
// - the first frame: from creating the page (and its screen model, so the
//   lists are read as on first opening) until the first rows are rendered;
// - the longest UI-thread block while scrolling 300 frames of 40 px.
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
#include "providers/preference_cells.h"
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

namespace tarlo {
namespace {

using bench::NoConnections;
using bench::waitFor;

constexpr int kAlbums = 10000;
constexpr int kSongsPerAlbum = 10;
constexpr int kLiked = 10000;
constexpr int kScrollFrames = 300;
constexpr double kStep = 40;
constexpr int kRuns = 3;

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

const char* kLikedPage = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1280; height: 800; visible: true
    LikedPage { anchors.fill: parent; screenModel: libraryModel }
})";

const char* kAlbumsPage = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1280; height: 800; visible: true
    AlbumsPage { anchors.fill: parent; screenModel: libraryModel }
})";

struct Run {
    double firstFrameMs = 0;
    double longestBlockMs = 0;
};

// `ready` says the page shows what it is measured on; the screen model is
// made inside the clock (none for the bare list).
Run measure(QQmlEngine& engine, const char* source, const char* listName,
            const std::function<void()>& makeModel, const std::function<bool(QQuickItem&)>& ready,
            bench::ViewShape* shape = nullptr)
{
    Run result;
    QElapsedTimer clock;
    clock.start();
    makeModel();
    QQuickItem* list = nullptr;
    const std::unique_ptr<QQuickWindow> window =
        bench::createListWindow(engine, source, QString::fromLatin1(listName), list);
    // Laid out, not only filled: an unsized list already estimates a tall
    // content from its row count, and its rows then come a frame later.
    if (!waitFor([&] { return ready(*list) && bench::laidOut(*list, *window); },
                 60000)) {
        std::fprintf(stderr, "%s never filled\n", listName);
        std::exit(1);
    }
    window->grabWindow();
    result.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    if (shape) {
        *shape = bench::viewShapeOf(*list);
    }
    result.longestBlockMs = bench::maxOf(bench::scrollFrameTimes(*window, *list, kScrollFrames, kStep));
    return result;
}

void fill(AppGraph& graph)
{
    TarloDatabase& db = graph.database();
    run(db.execute(QStringLiteral(
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_name, year, recently_added_rank) "
                       "SELECT 'album-' || i, 'Generated Album Title ' || i, 'Artist Name ' || (i % 997), "
                       "1960 + (i % 60), i FROM n"),
                   {qint64(kAlbums)}));
    // The songs' 997 artists: those of liked songs are shelved as liked.
    run(db.execute(QStringLiteral(
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO artists (id, name) SELECT 'artist-' || i, 'Artist Name ' || i FROM n"),
                   {qint64(997)}));
    // Every tenth song is liked, newest like first in song order.
    run(db.execute(QStringLiteral(
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, artist_id, artist_name, album_id, album_name, track, duration, "
                       "starred) SELECT 'song-' || i, 'Generated Song Title ' || i, 'artist-' || ((i / ?) % 997), "
                       "'Artist Name ' || ((i / ?) % 997), "
                       "'album-' || (i / ?), 'Generated Album Title ' || (i / ?), 1 + i % ?, 180 + i % 120, "
                       "CASE WHEN i % ? = 0 THEN 2000000000 - i END FROM n"),
                   {qint64(kAlbums * kSongsPerAlbum), qint64(kSongsPerAlbum), qint64(kSongsPerAlbum), qint64(kSongsPerAlbum),
                    qint64(kSongsPerAlbum), qint64(kSongsPerAlbum), qint64(kAlbums * kSongsPerAlbum / kLiked)}));
    run(db.execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) SELECT id, '/kept/' || id || '.flac', 30000000, 'flac', 1, 'permanent', 'complete' "
        "FROM songs")));
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    std::unique_ptr<AppGraph>& graph = benchGraph.graph;
    fill(*graph);

    QStringList likedTitles;
    for (int i = kAlbums * kSongsPerAlbum - 1; likedTitles.size() < kLiked && i >= 0; --i) {
        if (i % (kAlbums * kSongsPerAlbum / kLiked) == 0)
            likedTitles.prepend(QStringLiteral("Generated Song Title %1").arg(i));
    }
    QStringList albumNames;
    for (int i = 0; i < kAlbums; ++i)
        albumNames.append(QStringLiteral("Generated Album Title %1").arg(i));
    QStringListModel bareNames;

    auto engine = std::make_unique<QQmlEngine>();
    CoverArtImageHub covers(test::signedOutCoverServices());
    covers.install(*engine);
    AlbumCardHub cards({.playAlbum = [](const QString&) {}, .albumTile = [](const QString&) { return std::shared_ptr<DownloadCells::TileCell>(); }});
    cards.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("names"), &bareNames);

    std::unique_ptr<LibraryScreenModel> screen;
    // The last run's screen model goes before the clock starts: taking it
    // down is no part of opening the page.
    const auto dropScreen = [&] {
        engine->rootContext()->setContextProperty(QStringLiteral("libraryModel"), nullptr);
        screen.reset();
    };
    const auto freshScreen = [&] {
        screen = std::make_unique<LibraryScreenModel>(libraryScreenDepsOf(*graph), test::quietLibraryScreenHooks());
        engine->rootContext()->setContextProperty(QStringLiteral("libraryModel"), screen.get());
    };
    const auto bareOf = [&](const QStringList& rows) { return [&bareNames, rows] { bareNames.setStringList(rows); }; };
    const auto likedReady = [](QQuickItem& list) { return list.property("count").toInt() >= kLiked; };
    // Downloaded only: the grid shows the whole kept catalogue at once.
    const auto gridReady = [](QQuickItem& grid) { return grid.property("itemCount").toInt() >= kAlbums; };
    const auto bareReady = [](QQuickItem& list) { return list.property("count").toInt() > 0; };
    PreferenceCells& preferences = graph->preferences();

    struct Page {
        const char* label;
        const char* source;
        const char* list;
        bool downloadedOnly;
        std::function<bool(QQuickItem&)> ready;
        QStringList bareRows;
    };
    const Page pages[] = {
        {"liked songs page", kLikedPage, "libraryLikedList", false, likedReady, likedTitles},
        {"downloaded-only album grid", kAlbumsPage, "libraryAlbumsGrid", true, gridReady, albumNames},
    };
    for (const Page& page : pages) {
        preferences.downloadedOnlyFilter().setValue(page.downloadedOnly);
        // First uses (types compiled, fonts found, pages cached) are not
        // measured; the first one gives the bare view its delegate size.
        bench::ViewShape shape;
        dropScreen();
        measure(*engine, page.source, page.list, freshScreen, page.ready, &shape);
        const QByteArray bareSource = bench::bareViewQml("bareList", "names", shape);
        measure(*engine, bareSource.constData(), "bareList", bareOf(page.bareRows), bareReady);

        bench::RatioLine firstFrame;
        bench::RatioLine longestBlock;
        for (int i = 0; i < kRuns; ++i) {
            dropScreen();
            const Run ours = measure(*engine, page.source, page.list, freshScreen, page.ready);
            bareNames.setStringList({});
            const Run bare = measure(*engine, bareSource.constData(), "bareList", bareOf(page.bareRows), bareReady);
            std::printf("%s run %d: first frame %.1f ms (bare %.1f ms), longest scroll block %.1f ms (bare %.1f ms)\n",
                        page.label, i, ours.firstFrameMs, bare.firstFrameMs, ours.longestBlockMs,
                        bare.longestBlockMs);
            std::fflush(stdout);
            firstFrame.addPair(ours.firstFrameMs, bare.firstFrameMs);
            longestBlock.addPair(ours.longestBlockMs, bare.longestBlockMs);
        }
        firstFrame.print(QStringLiteral("%1 first frame").arg(QString::fromLatin1(page.label)).toUtf8().constData(),
                         "ms");
        longestBlock.print(
            QStringLiteral("%1 longest UI-thread block in a scroll").arg(QString::fromLatin1(page.label)).toUtf8().constData(),
            "ms");
    }

    engine->rootContext()->setContextProperty(QStringLiteral("libraryModel"), nullptr);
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
