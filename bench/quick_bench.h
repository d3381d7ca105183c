#pragma once

// Pieces the benchmarks of Qt Quick windows share.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QQuickWindow>
#include <QString>

#include <algorithm>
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
