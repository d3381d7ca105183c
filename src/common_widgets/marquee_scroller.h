#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

namespace tarlo {

inline constexpr double kMarqueeSpeed = 35; // logical px per second
inline constexpr std::chrono::microseconds kMarqueeLeadRest{1750000};
inline constexpr std::chrono::microseconds kMarqueeTrailRest{800000};

std::chrono::microseconds marqueeScrollDuration(double scrollExtent);
std::chrono::microseconds marqueeCycleDuration(double scrollExtent);
// The text's shift at progress t (0 to 1) through one cycle.
double marqueeOffset(double t, double scrollExtent);

// The sliding of a line that does not fit: rests at its start, slides at a
// steady speed to its end, rests, jumps back. Frozen while off screen; with a
// cycle count it comes to rest at the start for good after that many.
class MarqueeScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY configured)
    Q_PROPERTY(double scrollExtent READ scrollExtent WRITE setScrollExtent NOTIFY configured)
    // Below 1: cycles without end.
    Q_PROPERTY(int repeatCount READ repeatCount WRITE setRepeatCount NOTIFY configured)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double offset READ offset NOTIFY progressChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int cycleMs READ cycleMs NOTIFY configured)

public:
    explicit MarqueeScroller(QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    double scrollExtent() const { return scrollExtent_; }
    void setScrollExtent(double extent);
    int repeatCount() const { return repeatCount_; }
    void setRepeatCount(int count);
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool onScreen);

    double progress() const { return progress_; }
    double offset() const { return marqueeOffset(progress_, scrollExtent_); }
    bool finished() const { return finished_; }
    bool running() const { return frames_.isActive(); }
    int cycleMs() const;

    // Milliseconds of a monotonic clock; tests hand in their own.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);
    // One frame: moves the progress on by the time since the last frame.
    void tick();

signals:
    void configured();
    void onScreenChanged();
    void progressChanged();
    void finishedChanged();
    void runningChanged();

private:
    void configure();
    void stop();
    void update();
    void setProgress(double progress);

    QString text_;
    double scrollExtent_ = 0;
    int repeatCount_ = 0;
    bool onScreen_ = true;
    bool finished_ = false;
    double progress_ = 0;
    // Time into the current run of cycles, and the clock at the last frame.
    qint64 runMs_ = 0;
    qint64 lastFrameMs_ = 0;
    Clock clock_;
    QTimer frames_;
};

} // namespace tarlo
