// 10,000 song rows (TrackListTile over SongRowsModel) with the desktop
// actions as their trailing view (heart, download state and "More", each
// following its song's cells in the state graph of a real database: every
// fifth song liked, every seventh queued for download) scrolled for 10 s
// of 60 Hz frames, next to a ListView of plain Text rows over the same
// model. Each frame moves the list and renders it; the figure is the 95th
// percentile of the frame times.
#include "app/wiring/entity_menu_services.h"
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "bench_tasks.h"
#include "common_widgets/song_playback_indicator.h"
#include "common_widgets/song_rows_model.h"
#include "common_widgets/song_status_controls.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarlo {
namespace {

// The two INSERT statements in main spell this count out in their bounds (9999 and 9993), so a
// change here has to be carried there too, or the rows and the database stop matching.
constexpr int kSongs = 10000;
constexpr int kFrames = 600; // 10 s at 60 Hz
// With kFrames at 600, one scroll asks for 600 * 40 = 24,000 px of travel.
constexpr double kStep = 40; // px per frame, 2,400 px/s
constexpr int kRuns = 3;

// Reports one fixed connection, so the graph's view of the network does not depend on the machine
// that runs the bench.
class Wired : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

// The ids must equal those main inserts into the songs table, because the trailing actions follow
// the state of the row's song. The moduli spread the other values: song 1000 gets Artist 3, Album
// 1000, track 1 and 220 s.
QList<SongsTableData> generatedSongs()
{
    QList<SongsTableData> songs;
    songs.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        SongsTableData song;
        song.id = QStringLiteral("song-%1").arg(i);
        song.title = i % 7 == 0 ? QStringLiteral("Generated title number %1 (Live at the Hall)").arg(i)
                                : QStringLiteral("Generated title %1").arg(i);
        song.artistName = QStringLiteral("Artist %1").arg(i % 997);
        song.albumName = QStringLiteral("Album %1").arg(i % 4999);
        song.track = i % 20 + 1;
        song.duration = 120 + i % 300;
        songs.append(song);
    }
    return songs;
}

// The names rows, playbackIndicators and songSource are context properties, which main sets before
// the first load. With reuseItems a tile that leaves the view is given another song, so the
// actions bind to tile.song and follow that change.
const char* kActions = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1280; height: 800; visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: rows
        reuseItems: true
        delegate: TrackListTile {
            id: tile
            width: ListView.view.width
            song: model.song
            indicators: playbackIndicators
            showAlbum: true
            trailing: Component {
                DesktopSongActions { source: songSource; song: tile.song; keyPrefix: "bench-song" }
            }
        }
    }
})";

// Fixes the frame count and step for both lists, so their percentiles come from the same movement.
double scrollOnce(QQmlEngine& engine, const char* source)
{
    return bench::scrollListOnce(engine, source, kFrames, kStep);
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QGuiApplication is constructed, so these variables are
    // set first. Offscreen with the software renderer needs neither a display nor a GPU.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Home and the XDG folders point into a temporary folder before anything opens storage, which
    // keeps the bench away from the user's own data.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QGuiApplication app(argc, argv);
    tarlo::registerRootTypes();

    tarlo::Wired wired;
    tarlo::AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<tarlo::InMemoryCredentialBackend>(); };
    // A plain pointer: wired is declared before the graph and so outlives it.
    overrides.connectivity = &wired;
    auto graph = std::make_unique<tarlo::AppGraph>(overrides);
    // Counts from 0 to 9999, one row per generated song. CASE has no ELSE, so song-5 gets a
    // starred time and song-6 gets NULL.
    tarlo::bench::wait(graph->database().execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "INSERT INTO songs (id, title, starred) SELECT 'song-' || i, 'Generated title ' || i, "
        "CASE WHEN i % 5 = 0 THEN 1700000000 END FROM n")));
    // Steps by 7 from 0: 9989 is still below 9993 and yields 9996, which ends the recursion after
    // 1,429 rows. Some songs, such as song-35, are both liked and queued.
    tarlo::bench::wait(graph->database().execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 7 FROM n WHERE i < 9993) "
        "INSERT INTO download_queue (song_id, status, added_at) SELECT 'song-' || i, 'queued', 1 FROM n")));

    auto actions = std::make_unique<tarlo::EntityMenuActions>(tarlo::entityMenuServicesOf(*graph));
    auto source = std::make_unique<tarlo::SongStatusSource>(tarlo::entityMenuSourcesOf(*graph), actions.get());
    {
        tarlo::SongRowsModel rows;
        rows.setSongs(tarlo::generatedSongs());
        tarlo::PlaybackIndicatorSource indicators;
        indicators.setFacts({QStringLiteral("song-30"), false, std::nullopt});
        // Declared after the models it shows, so it is destroyed before them and no live binding
        // is left pointing at a dead one. The enclosing block also ends before source is reset.
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("rows"), &rows);
        engine.rootContext()->setContextProperty(QStringLiteral("playbackIndicators"), &indicators);
        engine.rootContext()->setContextProperty(QStringLiteral("songSource"), source.get());

        // First uses (QML types compiled, fonts found) are not what is measured.
        tarlo::scrollOnce(engine, tarlo::kActions);
        tarlo::scrollOnce(engine, tarlo::bench::kPlainTitleRowsQml);

        tarlo::bench::RatioLine frames;
        for (int run = 0; run < tarlo::kRuns; ++run) {
            // The two lists alternate within a run, so a slow spell of the machine tends to touch
            // both and not just one side of the ratio.
            const double ours = tarlo::scrollOnce(engine, tarlo::kActions);
            const double bare = tarlo::scrollOnce(engine, tarlo::bench::kPlainTitleRowsQml);
            std::printf("run %d: rows with desktop actions p95 %.2f ms, plain text rows p95 %.2f ms\n", run, ours,
                        bare);
            frames.addFigure(ours);
            frames.addFloor(bare);
        }
        frames.print("desktop song actions p95 frame", "ms");
    }
    // Taken down against the order of construction: source was given a pointer to actions, and
    // both were built from the graph, whose disposal is waited for last.
    source.reset();
    actions.reset();
    tarlo::bench::wait(graph->dispose());
    return 0;
}
