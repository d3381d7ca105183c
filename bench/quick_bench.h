#pragma once

// Pieces the benchmarks of Qt Quick windows share.

#include "bench_ratio.h"
#include "bench_tasks.h"
#include "features/server/domain/network_connection_reader.h"
#include "utils/search_text.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarlo::bench {

// Frame times of a window: from the start of its sync to the end of its render.
class FrameClock : public QObject {
public:
    explicit FrameClock(QQuickWindow* window)
    {
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { clock_.start(); }, Qt::DirectConnection);
        connect(window, &QQuickWindow::afterRendering, this, [this] {
            if (clock_.isValid() && recording) {
                frames.push_back(double(clock_.nsecsElapsed()) / 1e6);
            }
        }, Qt::DirectConnection);
    }
    double p95() const
    {
        if (frames.empty()) {
            return 0;
        }
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
    }
    bool recording = false;
    std::vector<double> frames;

private:
    QElapsedTimer clock_;
};

// No network at all, for graphs that must not reach out.
class NoConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return {}; }
};

// Turns the event loop until `done` holds; false when `ms` passed first.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        turnEventLoop(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `tick` at 60 Hz for the given time, the event loop turning between.
inline int tickFor(int seconds, const std::function<void(int)>& tick)
{
    QElapsedTimer clock;
    clock.start();
    int count = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] { tick(++count); });
    timer.start();
    while (clock.elapsed() < qint64(seconds) * 1000) {
        turnEventLoop(QEventLoop::AllEvents, 5);
    }
    timer.stop();
    return count;
}

// The floor of the row benches: a ListView of plain `Text` rows over the
// `rows` context property, with the list named "list".
inline constexpr char kPlainTitleRowsQml[] = R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: rows
        reuseItems: true
        delegate: Text {
            width: ListView.view.width
            height: 64
            verticalAlignment: Text.AlignVCenter
            text: model.song.title
            textFormat: Text.PlainText
        }
    }
})";

inline double p95Of(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * 0.95))];
}

// The item named `name` under `item`; loaders' items are not QObject
// children of the window, so the item tree is searched.
inline QQuickItem* findQuickItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findQuickItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The window of `source` and its item named `listName`; exits the bench
// when either is missing.
inline std::unique_ptr<QQuickWindow> createListWindow(QQmlEngine& engine, const char* source, const QString& listName,
                                                      QQuickItem*& list)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    list = window->findChild<QQuickItem*>(listName);
    if (!list) {
        std::fprintf(stderr, "no %s\n", qPrintable(listName));
        std::exit(1);
    }
    return window;
}

// The first frame of the window of `source`, in ms: from its creation until
// its item `name` is `ready` (when a test is given) and a frame is rendered.
inline double windowFirstFrameMs(QQmlEngine& engine, const char* source, const QString& name,
                                 const std::function<bool(const QQuickItem&)>& ready = {})
{
    QElapsedTimer clock;
    clock.start();
    QQuickItem* item = nullptr;
    const std::unique_ptr<QQuickWindow> window = createListWindow(engine, source, name, item);
    if (ready) {
        waitFor([&] { return ready(*item); });
    }
    window->grabWindow();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The list has its size and more content than the window shows. The content
// height alone is not enough: a list not yet sized estimates it from its
// row count, before it builds the rows the window will show.
inline bool laidOut(const QQuickItem& list, const QQuickWindow& window)
{
    return list.width() > 0 && list.height() > 0 && list.property("contentHeight").toDouble() > window.height();
}

// Scrolls `list` on by `step` pixels a frame for `frames` frames, grabbing
// each; the time of each frame in ms. `withinExtent` stops at the list's
// end as a flick does, for a list that grows as its end comes near.
inline std::vector<double> scrollFrameTimes(QQuickWindow& window, QQuickItem& list, int frames, double step,
                                            bool withinExtent = false)
{
    std::vector<double> times;
    times.reserve(std::size_t(frames));
    QElapsedTimer clock;
    double y = list.property("contentY").toDouble();
    for (int frame = 0; frame < frames; ++frame) {
        clock.start();
        y += step;
        if (withinExtent) {
            const double end = list.property("originY").toDouble() + list.property("contentHeight").toDouble()
                               - list.height();
            y = std::min(y, end);
        }
        list.setProperty("contentY", y);
        turnEventLoop();
        window.grabWindow();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

// The time `act` and the frame after it take, in ms.
inline double timedFrameMs(QQuickWindow& window, const std::function<void()>& act)
{
    QElapsedTimer clock;
    clock.start();
    act();
    turnEventLoop();
    window.grabWindow();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Creates the window of `source`, scrolls its item "list" by `step` pixels a
// frame for `frames` frames, grabbing each, and gives the p95 frame time in ms.
inline double scrollListOnce(QQmlEngine& engine, const char* source, int frames, double step)
{
    QQuickItem* list = nullptr;
    const std::unique_ptr<QQuickWindow> window = createListWindow(engine, source, QStringLiteral("list"), list);
    window->grabWindow();
    return p95Of(scrollFrameTimes(*window, *list, frames, step));
}

// The floor of the screen benches: a ListView named `listName` of plain
// texts, `rowHeight` high, over the string list `modelName`.
inline QByteArray bareTextListQml(const char* listName, const char* modelName, int rowHeight)
{
    return QStringLiteral(R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    ListView {
        objectName: "%1"
        anchors.fill: parent
        model: %2
        reuseItems: true
        delegate: Text {
            width: ListView.view.width
            height: %3
            verticalAlignment: Text.AlignVCenter
            text: model.display
            textFormat: Text.PlainText
        }
    }
})")
        .arg(QLatin1String(listName), QLatin1String(modelName), QString::number(rowHeight))
        .toUtf8();
}

// The size of a page's delegates, read from its list once it shows rows:
// a list's row height, or a ResponsiveContentGrid's tile and the stride
// between tiles, so that the bare view built to it shows as many delegates
// of the same size.
struct ViewShape {
    bool grid = false;
    double rowHeight = 64; // a list row; a grid's tile height
    double tileWidth = 0;
    double cellWidth = 0;
    double cellHeight = 0;
    double leftPadding = 0;
};

inline ViewShape viewShapeOf(QQuickItem& list)
{
    ViewShape shape;
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(&list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    if (!first) {
        std::fprintf(stderr, "no first delegate in %s\n", qPrintable(list.objectName()));
        std::exit(1);
    }
    const QVariant tile = first->property("tileExtent");
    if (!tile.isValid()) {
        // The height most of the built rows have: a list may open with a
        // header row (a disc's) of another height.
        std::map<int, int> heights;
        for (int i = 0;; ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(&list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            if (!row) {
                break;
            }
            ++heights[int(row->height() + 0.5)];
        }
        shape.rowHeight = std::max_element(heights.begin(), heights.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
        return shape;
    }
    // A grid row: its tiles, the stride to the next row below its leading band.
    shape.grid = true;
    shape.tileWidth = tile.toDouble();
    shape.rowHeight = first->property("rowHeight").toDouble();
    shape.cellWidth = shape.tileWidth + first->property("spacing").toDouble();
    shape.cellHeight = first->property("itemHeight").toDouble() - first->property("leadingExtent").toDouble();
    shape.leftPadding = first->property("leftPadding").toDouble();
    return shape;
}

// The bare view of a shape: a ListView, or a GridView of the same cells, of
// plain texts over the string list `modelName`, named `listName`. Says the
// shape in the output, so that a reader sees what the floor shows.
inline QByteArray bareViewQml(const char* listName, const char* modelName, const ViewShape& shape)
{
    if (!shape.grid) {
        std::printf("bare view of %s: a ListView of %.0f px rows\n", listName, shape.rowHeight);
        return bareTextListQml(listName, modelName, int(shape.rowHeight + 0.5));
    }
    std::printf("bare view of %s: a GridView of %.0fx%.0f px tiles in %.0fx%.0f px cells\n", listName,
                shape.tileWidth, shape.rowHeight, shape.cellWidth, shape.cellHeight);
    return QStringLiteral(R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    GridView {
        objectName: "%1"
        anchors.fill: parent
        leftMargin: %7
        model: %2
        reuseItems: true
        cellWidth: %3
        cellHeight: %4
        delegate: Text {
            width: %5
            height: %6
            text: model.display
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
    }
})")
        .arg(QLatin1String(listName), QLatin1String(modelName), QString::number(shape.cellWidth),
             QString::number(shape.cellHeight), QString::number(shape.tileWidth), QString::number(shape.rowHeight),
             QString::number(shape.leftPadding))
        .toUtf8();
}

// A bare filter over the same keys a page filters: each row's fields
// normalised once, as the page keeps them, and a typed key one scan of them.
class BareFilter {
public:
    // `fields` holds each row's texts; `rows` the text each row shows.
    BareFilter(QStringList rows, const QList<QStringList>& fields)
        : rows_(std::move(rows))
    {
        keys_.reserve(fields.size());
        for (const QStringList& texts : fields) {
            QStringList key;
            for (const QString& text : texts) {
                key.append(normalizeSearchText(text));
            }
            keys_.append(key);
        }
    }
    const QStringList& rows() const { return rows_; }
    QStringList matching(const QString& query) const
    {
        const QString normalized = normalizeSearchText(query);
        if (normalized.isEmpty()) {
            return rows_;
        }
        QStringList kept;
        for (qsizetype i = 0; i < rows_.size(); ++i) {
            for (const QString& field : keys_.at(i)) {
                if (field.contains(normalized)) {
                    kept.append(rows_.at(i));
                    break;
                }
            }
        }
        return kept;
    }

private:
    QStringList rows_;
    QList<QStringList> keys_;
};

inline double maxOf(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A library page's figures: its first frame that holds rows, the longest
// frame of a scroll and the frame after one typed key, in ms.
struct PageRun {
    double firstFrameMs = 0;
    double longestBlockMs = 0;
    double typedKeyMs = 0;
};

// Creates the window of `source`, waits for its item `listName` to hold
// more rows than the window shows and grabs that first frame (and reads the
// list's shape into `shape`, when given); then scrolls `frames` frames of
// `step` pixels and times one `typeKey` and its frame.
inline PageRun measureListPage(QQmlEngine& engine, const char* source, const QString& listName, int frames,
                               double step, const std::function<void(QQuickWindow&)>& typeKey,
                               ViewShape* shape = nullptr)
{
    PageRun result;
    QElapsedTimer clock;
    clock.start();
    QQuickItem* list = nullptr;
    const std::unique_ptr<QQuickWindow> window = createListWindow(engine, source, listName, list);
    waitFor([&] { return laidOut(*list, *window); }, 30000);
    window->grabWindow();
    result.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    if (shape) {
        *shape = viewShapeOf(*list);
    }
    result.longestBlockMs = maxOf(scrollFrameTimes(*window, *list, frames, step));
    result.typedKeyMs = timedFrameMs(*window, [&] { typeKey(*window); });
    return result;
}

// A page against its bare floor, in turns, after one unmeasured use of
// each (types compiled, fonts found). `ours` and `bare` measure one side
// and put it back as it was; prints each pair, then the medians of pairs as
// "<page> first frame over <rows>", "<page> longest UI-thread block in a
// scroll" and "<page> one typed key over <rows>".
inline void comparePageRuns(int runs, const std::function<PageRun()>& ours, const std::function<PageRun()>& bare,
                            const QString& page, const QString& rows)
{
    ours();
    bare();
    RatioLine firstFrame;
    RatioLine longestBlock;
    RatioLine typedKey;
    for (int i = 0; i < runs; ++i) {
        const PageRun figure = ours();
        const PageRun floor = bare();
        std::printf("run %d: first frame %.1f ms (bare %.1f ms), longest scroll block %.1f ms (bare %.1f ms), "
                    "typed key %.1f ms (bare %.1f ms)\n",
                    i, figure.firstFrameMs, floor.firstFrameMs, figure.longestBlockMs, floor.longestBlockMs,
                    figure.typedKeyMs, floor.typedKeyMs);
        std::fflush(stdout);
        firstFrame.addPair(figure.firstFrameMs, floor.firstFrameMs);
        longestBlock.addPair(figure.longestBlockMs, floor.longestBlockMs);
        typedKey.addPair(figure.typedKeyMs, floor.typedKeyMs);
    }
    firstFrame.print((page + QStringLiteral(" first frame over ") + rows).toUtf8().constData(), "ms");
    longestBlock.print((page + QStringLiteral(" longest UI-thread block in a scroll")).toUtf8().constData(), "ms");
    typedKey.print((page + QStringLiteral(" one typed key over ") + rows).toUtf8().constData(), "ms");
}

// `count` covers "0.jpg" ... in one colour each, `side` pixels square.
inline void writeCoverFiles(const QString& folder, int count, int side)
{
    for (int i = 0; i < count; ++i) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7 % 360, 160, 60 + i % 180));
        image.save(folder + QLatin1Char('/') + QString::number(i) + QStringLiteral(".jpg"), "JPEG", 80);
    }
}

} // namespace tarlo::bench
