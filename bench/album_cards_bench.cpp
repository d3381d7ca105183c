// 10,000 album cards in the responsive grid (colour captions tinted from a
// stand-in cover-colour worker, download badges on a third of them, hover
// play buttons ready) scrolled in two ways: a script sweep frame by frame,
// which the cards take for a list at rest (covers sample, tints land three
// a frame), then flicks, during which they hold back. Next to it the same
// grid of bare cover tiles (CoverArtImage only) scrolled the same way.
// Figures: the p95 frame time (sync to end of render) and the longest
// stretch the UI thread did not get to run a 1 ms timer.
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/cover_art_image_provider.h"
#include "tests/support/signed_out_cover_services.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarlo {
namespace {

constexpr int kAlbums = 10000;
constexpr int kFiles = 1200;
constexpr int kSweepFrames = 300;
constexpr double kSweepStep = 96;
constexpr int kFlicks = 8;
constexpr int kRuns = 3;

// Samples and tints as the worker answers them, computed here on the spot:
// a third of the covers are in the shared field cache already.
class BenchColours final : public CoverColourSource {
public:
    static CoverColourSamples fieldFor(const QString& coverArtId)
    {
        const int n = coverArtId.mid(3).toInt();
        const Argb c = QColor::fromHsv(n * 7 % 360, 160, 60 + n % 180).rgba();
        return CoverColourSamples{{c, c, c, c, c, c}, 0};
    }
    std::optional<CoverColourSamples> cachedField(const QString& coverArtId) override
    {
        if (coverArtId.mid(3).toInt() % 3 == 0) {
            return fieldFor(coverArtId);
        }
        return std::nullopt;
    }
    QCoro::Task<std::optional<CoverColourSamples>> colourField(QString coverArtId, qint64) override
    {
        co_return fieldFor(coverArtId);
    }
    QCoro::Task<QList<double>> requestCaptionTint(Argb colour, QList<double> styleArguments) override
    {
        TarloColorStyleData style = TarloColorStyleData::defaults(styleArguments.value(1) != 0);
        const CaptionTint tint = captionTintFromArtwork(colour, style);
        QList<double> numbers;
        for (const Argb c : {tint.background, tint.text, tint.secondaryText}) {
            numbers << argb::alpha(c) / 255.0 << argb::red(c) / 255.0 << argb::green(c) / 255.0
                    << argb::blue(c) / 255.0;
        }
        co_return numbers;
    }
};

using bench::FrameClock;
using bench::waitFor;

const char* kGridQml = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: 1000; height: 700; visible: true
    ResponsiveContentGrid {
        objectName: "grid"
        anchors.fill: parent
        itemCount: %1
        flickDeceleration: 4000
        tileDelegate: %2 ? bare : card
    }
    Component {
        id: card
        AlbumCard {
            albumId: "al-" + index
            // Every fourth title is too long for its tile and scrolls.
            title: index % 4 ? "Album " + index : "Album number " + index + " with a title long enough to scroll"
            artistName: "Artist " + (index % 97)
            coverArtId: "cv-" + index
        }
    }
    Component {
        id: bare
        CoverArtImage {
            property int index: -1
            coverArtId: "cv-" + index
            size: 600
        }
    }
})";

struct RunResult {
    double p95Ms = 0;
    double longestBlockMs = 0;
    int frames = 0;
};

RunResult runOnce(const QString& folder, bool bare)
{
    QQmlEngine engine;
    CoverArtImageServices covers = test::signedOutCoverServices();
    covers.permanentFileNow = [folder](const QString& id) -> std::optional<QString> {
        return folder + QLatin1Char('/') + QString::number(id.mid(3).toInt() % kFiles) + QStringLiteral(".jpg");
    };
    CoverArtImageHub coverHub(std::move(covers));
    coverHub.install(engine);

    std::vector<std::shared_ptr<DownloadCells::TileCell>> tiles;
    AlbumCardHub::Services services{.playAlbum = [](const QString&) {}, .albumTile = [](const QString&) { return std::shared_ptr<DownloadCells::TileCell>(); }};
    services.colours = std::make_shared<BenchColours>();
    services.albumTile = [&tiles](const QString& albumId) -> std::shared_ptr<DownloadCells::TileCell> {
        const int n = albumId.mid(3).toInt();
        if (n % 3 != 1) {
            return nullptr;
        }
        auto cell = std::make_shared<DownloadCells::TileCell>(QStringLiteral("albumTileDownloadStateProvider"));
        const int kind = n / 3 % 3;
        cell->setValue(std::make_shared<const AlbumTileDownloadState>(
            kind == 0   ? AlbumTileDownloadState{true, 12, 12, false, 0}
            : kind == 1 ? AlbumTileDownloadState{false, 3, 12, true, 0.5}
                        : AlbumTileDownloadState{false, 0, 12, true, 0.426}));
        tiles.push_back(cell);
        return cell;
    };
    AlbumCardHub cards(std::move(services));
    cards.setTitleShade(AlbumTitleShade::color);
    cards.install(engine);

    QQmlComponent component(&engine);
    component.setData(QString::fromLatin1(kGridQml)
                          .arg(kAlbums)
                          .arg(bare ? QStringLiteral("true") : QStringLiteral("false"))
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    QQuickItem* grid = window->findChild<QQuickItem*>(QStringLiteral("grid"));
    if (!grid) {
        return {};
    }
    int swapped = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&swapped] { ++swapped; });
    // The first page shows before the clock starts: the delegates' QML
    // compiles once, which a running program has long done.
    waitFor([&] { return swapped > 2; }, 5000);
    waitFor([] { return false; }, 300);

    FrameClock frames(window.get());
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    frames.recording = true;
    sinceTick.start();
    probe.start();

    // A sweep the cards see as a list at rest.
    for (int step = 1; step <= kSweepFrames; ++step) {
        const int before = swapped;
        grid->setProperty("contentY", grid->property("contentY").toDouble() + kSweepStep);
        waitFor([&] { return swapped > before; }, 2000);
    }
    // Flicks with rests between, some faster than the fast-fling line.
    for (int flick = 0; flick < kFlicks; ++flick) {
        const double velocity = flick % 2 ? 4500 : 2000;
        QMetaObject::invokeMethod(grid, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -velocity));
        waitFor([&] { return grid->property("moving").toBool(); }, 1000);
        waitFor([&] { return !grid->property("moving").toBool(); }, 5000);
        waitFor([] { return false; }, 250);
    }
    probe.stop();
    frames.recording = false;

    RunResult result;
    result.p95Ms = frames.p95();
    result.frames = int(frames.frames.size());
    result.longestBlockMs = longestGapNs / 1e6;
    return result;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    tarlo::registerRootTypes();

    QTemporaryDir dir;
    const QString folder = dir.path();
    tarlo::bench::writeCoverFiles(folder, tarlo::kFiles, 300);

    // First uses (QML types compiled, fonts found) are not what is measured.
    tarlo::runOnce(folder, false);
    tarlo::runOnce(folder, true);

    tarlo::bench::RatioLine p95s;
    tarlo::bench::RatioLine blocks;
    for (int run = 0; run < tarlo::kRuns; ++run) {
        const tarlo::RunResult ours = tarlo::runOnce(folder, false);
        const tarlo::RunResult bare = tarlo::runOnce(folder, true);
        std::printf("run %d: cards p95 %.2f ms over %d frames, block %.1f ms; bare tiles p95 %.2f ms over %d frames, "
                    "block %.1f ms\n",
                    run, ours.p95Ms, ours.frames, ours.longestBlockMs, bare.p95Ms, bare.frames, bare.longestBlockMs);
        std::fflush(stdout);
        p95s.addPair(ours.p95Ms, bare.p95Ms);
        blocks.addPair(ours.longestBlockMs, bare.longestBlockMs);
    }
    p95s.print("p95 frame time", "ms");
    blocks.print("longest UI-thread block", "ms");
    return 0;
}
