// 10,000 track rows (TrackListTile over SongRowsModel, one of them playing)
// scrolled for 10 s of 60 Hz frames next to a ListView of plain Text rows
// over the same model. Each frame moves the list and renders it; the figure
// is the 95th percentile of the frame times.
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "common_widgets/song_playback_indicator.h"
#include "common_widgets/song_rows_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarlo {
namespace {

constexpr int kSongs = 10000;
constexpr int kFrames = 600; // 10 s at 60 Hz
constexpr double kStep = 40; // px per frame, 2,400 px/s
constexpr int kRuns = 3;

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

const char* kTiles = R"(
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
            width: ListView.view.width
            song: model.song
            indicators: playbackIndicators
            showAlbum: true
        }
    }
})";

double scrollOnce(QQmlEngine& engine, const char* source)
{
    return bench::scrollListOnce(engine, source, kFrames, kStep);
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    tarlo::registerRootTypes();

    tarlo::SongRowsModel rows;
    rows.setSongs(tarlo::generatedSongs());
    tarlo::PlaybackIndicatorSource indicators;
    indicators.setFacts({QStringLiteral("song-30"), false, std::nullopt});
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("rows"), &rows);
    engine.rootContext()->setContextProperty(QStringLiteral("playbackIndicators"), &indicators);

    // First uses (QML types compiled, fonts found) are not what is measured.
    tarlo::scrollOnce(engine, tarlo::kTiles);
    tarlo::scrollOnce(engine, tarlo::bench::kPlainTitleRowsQml);

    tarlo::bench::RatioLine frames;
    for (int run = 0; run < tarlo::kRuns; ++run) {
        const double ours = tarlo::scrollOnce(engine, tarlo::kTiles);
        const double bare = tarlo::scrollOnce(engine, tarlo::bench::kPlainTitleRowsQml);
        std::printf("run %d: track rows p95 %.2f ms, plain text rows p95 %.2f ms\n", run, ours, bare);
        frames.addFigure(ours);
        frames.addFloor(bare);
    }
    frames.print("track rows p95 frame", "ms");
    return 0;
}
