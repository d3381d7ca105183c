// A 10,000-album grid scrolled by script, row by row, each step waiting
// until the covers on screen have appeared: covers through CoverArtImage
// (controller, provider, pool decode, decoded-image memory) next to a bare
// QQuickImageProvider that decodes the same files at the same size on the
// image reader's thread. Figures: cover loads per second, peak memory growth
// and the longest stretch the UI thread did not get to run a 1 ms timer.
#include "app/root/tarlo_app_state.h"
#include "bench_ratio.h"
#include "quick_bench.h"
#include "common_widgets/cover_art_image_provider.h"
#include "tests/support/signed_out_cover_services.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tarlo {
namespace {

// The model's length; the script scrolls over only the first part of it.
constexpr int kAlbums = 10000;
// Distinct files; the scroll stops before any repeats, so every load decodes.
constexpr int kFiles = 1800;
constexpr int kColumns = 8;
constexpr int kCell = 100;
// The last step shows rows 200 to 205 in the 600 high window, so 206 rows of 8 or 1,648 covers
// have been on screen, fewer than kFiles.
constexpr int kRows = 200;
constexpr int kRuns = 3;

// The floor's provider. An asynchronous Image has it called away from the UI thread, so
// requestImage works from its arguments and from folder_, which is not changed after construction.
class BareProvider final : public QQuickImageProvider {
public:
    explicit BareProvider(QString folder)
        : QQuickImageProvider(QQuickImageProvider::Image)
        , folder_(std::move(folder))
    {
    }
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        QImageReader reader(folder_ + QLatin1Char('/') + id + QStringLiteral(".jpg"));
        if (requestedSize.isValid()) {
            // The size comes from the file's header, and the scaled size must be set before
            // read(). The aspect ratio is kept: a 300 x 200 file asked for at 192 x 192 is read at
            // 192 x 128.
            reader.setScaledSize(reader.size().scaled(requestedSize, Qt::KeepAspectRatio));
        }
        QImage image = reader.read();
        if (size) {
            *size = image.size();
        }
        return image;
    }

private:
    QString folder_;
};

// The process's resident memory from Linux's /proc. A line such as "VmRSS:   123456 kB" loses its
// six-character label and gives 123456. Where the file cannot be opened the answer is 0, and the
// growth computed from it is 0 too.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// One scroll's figures; they stay zero when the window or its grid could not be made.
struct RunResult {
    double loadsPerSecond = 0;
    double peakMiB = 0;
    double longestBlockMs = 0;
    int loads = 0;
};

// `created` counts delegates and `loaded` counts covers that became ready; the script compares the
// two to know when a step is done. The bare Image has cache off, so a delegate made again decodes
// again. Markers: %1 window width, %2 bare or not, %3 cell side, %4 albums, %5 files.
const char* kGridQml = R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    id: window
    width: %1; height: 600; visible: true
    property int loaded: 0
    property int created: 0
    property bool bare: %2
    GridView {
        objectName: "grid"
        anchors.fill: parent
        cellWidth: %3; cellHeight: %3
        model: %4
        delegate: Item {
            width: %3; height: %3
            Component.onCompleted: window.created += 1
            Loader {
                anchors.fill: parent
                sourceComponent: window.bare ? bareCover : cover
            }
            Component {
                id: cover
                CoverArtImage {
                    width: %3 - 4; height: %3 - 4
                    coverArtId: "al-" + index
                    onImageReady: window.loaded += 1
                }
            }
            Component {
                id: bareCover
                Image {
                    width: %3 - 4; height: %3 - 4
                    asynchronous: true
                    cache: false
                    sourceSize: Qt.size(2 * width, 2 * height)
                    fillMode: Image.PreserveAspectCrop
                    source: "image://bare/" + (index % %5)
                    onStatusChanged: if (status === Image.Ready) window.loaded += 1
                }
            }
        }
    }
})";

// One scroll with an engine, hub and window of its own. `bare` picks which of the two cover
// components the delegates load; everything else is the same for both.
RunResult runOnce(const QString& folder, bool bare)
{
    QQmlEngine engine;
    CoverArtImageServices services = test::signedOutCoverServices();
    // Signed out with every cover kept as a download: the file path.
    services.permanentFileNow = [folder](const QString& id) -> std::optional<QString> {
        // Drops the "al-" of the id and wraps the number: "al-1805" becomes 1805 % 1800 = 5, so
        // 5.jpg, the same file the bare Image picks for that index.
        const int index = id.mid(3).toInt();
        return folder + QLatin1Char('/') + QString::number(index % kFiles) + QStringLiteral(".jpg");
    };
    CoverArtImageHub hub(std::move(services));
    hub.install(engine);
    engine.addImageProvider(QStringLiteral("bare"), new BareProvider(folder));

    QQmlComponent component(&engine);
    // Each arg() replaces the lowest-numbered marker left, in all its places, so the calls must
    // keep the order of the markers.
    component.setData(QString::fromLatin1(kGridQml)
                          .arg(kColumns * kCell)
                          .arg(bare ? QStringLiteral("true") : QStringLiteral("false"))
                          .arg(kCell)
                          .arg(kAlbums)
                          .arg(kFiles)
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

    // Read before the first page has settled, so the growth includes that page's covers, though
    // the rate does not.
    const qint64 baseline = residentKiB();
    qint64 peak = baseline;
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(1);
    // The timer fires on the UI thread, so whatever holds that thread up lengthens the gap between
    // two ticks. The 1 ms interval is part of the gap. Memory is read on every 20th tick only, to
    // keep the probe itself light.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        if (++ticks % 20 == 0) {
            peak = std::max(peak, residentKiB());
        }
    });

    // Turns the event loop until as many covers are ready as delegates were made. Both counts are
    // totals since the window was created. The cap of 5 s a step keeps a cover that never becomes
    // ready from hanging the run.
    const auto settle = [&] {
        QElapsedTimer cap;
        cap.start();
        while (window->property("loaded").toInt() < window->property("created").toInt() && cap.elapsed() < 5000) {
            bench::turnEventLoop(QEventLoop::AllEvents, 5);
        }
    };
    // The first page loads before the clock starts: it compiles the
    // delegate's QML once, which a running program has long done.
    settle();
    // Taken off the total below, so that covers loaded before the clock started do not count
    // towards the rate.
    const int firstPage = window->property("loaded").toInt();
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    probe.start();
    for (int row = 1; row <= kRows; ++row) {
        // Moves by exactly one cell height, which brings in one new row of eight covers.
        grid->setProperty("contentY", row * kCell);
        settle();
    }
    probe.stop();
    // The ticks may have missed the memory of the last steps, so it is read once more.
    peak = std::max(peak, residentKiB());
    RunResult result;
    result.loads = window->property("loaded").toInt() - firstPage;
    result.loadsPerSecond = result.loads / (clock.nsecsElapsed() / 1e9);
    result.peakMiB = (peak - baseline) / 1024.0;
    result.longestBlockMs = longestGapNs / 1e6;
    return result;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    // Both variables must be set before the application object is made, since it picks the
    // platform plugin in its constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    tarlo::registerRootTypes();

    QTemporaryDir dir;
    const QString folder = dir.path();
    tarlo::bench::writeCoverFiles(folder, tarlo::kFiles, 600);

    // First uses (QML types compiled, fonts found) are not what is measured.
    tarlo::runOnce(folder, false);
    tarlo::runOnce(folder, true);

    tarlo::bench::RatioLine rates;
    tarlo::bench::RatioLine memory;
    tarlo::bench::RatioLine blocks;
    // Figure and floor take turns, so a slow spell of the machine falls on both.
    for (int run = 0; run < tarlo::kRuns; ++run) {
        const tarlo::RunResult ours = tarlo::runOnce(folder, false);
        const tarlo::RunResult bare = tarlo::runOnce(folder, true);
        std::printf("run %d: %d covers %.0f/s, +%.1f MiB, block %.1f ms; bare %d covers %.0f/s, +%.1f MiB, block %.1f ms\n",
                    run, ours.loads, ours.loadsPerSecond, ours.peakMiB, ours.longestBlockMs, bare.loads,
                    bare.loadsPerSecond, bare.peakMiB, bare.longestBlockMs);
        rates.addFigure(ours.loadsPerSecond);
        rates.addFloor(bare.loadsPerSecond);
        memory.addFigure(ours.peakMiB);
        memory.addFloor(bare.peakMiB);
        blocks.addFigure(ours.longestBlockMs);
        blocks.addFloor(bare.longestBlockMs);
    }
    rates.print("cover loads", "covers/s");
    memory.print("peak memory growth", "MiB");
    blocks.print("longest UI-thread block", "ms");
    return 0;
}
