/*
 * Turns clock time into the shift of a sliding line. The free functions map an extent to a cycle
 * length and a point in the cycle to a shift, while the scroller adds up run time on a frame timer
 * and publishes it as a fraction of the cycle. A changed text, extent or count starts over through
 * configure(). Going off screen only stops the timer, so update() can later go on from the kept
 * progress.
 */
#include "common_widgets/marquee_scroller.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace tarlo {

using std::chrono::microseconds;

microseconds marqueeScrollDuration(double scrollExtent)
{
    // An extent of 70 at 35 px per second gives 2,000,000 microseconds; a negative extent counts
    // as zero.
    return microseconds(std::llround(std::max(0.0, scrollExtent) / kMarqueeSpeed * 1e6));
}

microseconds marqueeCycleDuration(double scrollExtent)
{
    return marqueeScrollDuration(scrollExtent) + kMarqueeLeadRest + kMarqueeTrailRest;
}

double marqueeOffset(double t, double scrollExtent)
{
    const double scroll = double(marqueeScrollDuration(scrollExtent).count());
    const double elapsed = std::clamp(t, 0.0, 1.0) * double(marqueeCycleDuration(scrollExtent).count());
    const double lead = double(kMarqueeLeadRest.count());
    if (elapsed <= lead) {
        return 0;
    }
    if (elapsed >= lead + scroll) {
        return scrollExtent;
    }
    // A zero scroll time never reaches this division, as the two returns above then cover the
    // whole cycle. For an extent of 70 the cycle is 4.55 s: t = 0.5 is 0.525 s past the lead rest,
    // so the shift is 0.2625 * 70 = 18.375.
    return (elapsed - lead) / scroll * scrollExtent;
}

MarqueeScroller::MarqueeScroller(QObject* parent)
    : QObject(parent)
{
    clock_ = [timer = std::make_shared<QElapsedTimer>()] {
        if (!timer->isValid()) {
            timer->start();
        }
        return timer->elapsed();
    };
    frames_.setInterval(16);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, &MarqueeScroller::tick);
    configure();
}

void MarqueeScroller::setClock(Clock clock)
{
    clock_ = std::move(clock);
    // Taken again from the new clock, so the next frame does not subtract readings of two clocks
    // with different zero points.
    lastFrameMs_ = clock_();
}

void MarqueeScroller::setText(const QString& text)
{
    if (text != text_) {
        text_ = text;
        configure();
    }
}

void MarqueeScroller::setScrollExtent(double extent)
{
    if (extent != scrollExtent_) {
        scrollExtent_ = extent;
        configure();
    }
}

void MarqueeScroller::setRepeatCount(int count)
{
    count = std::max(0, count);
    if (count != repeatCount_) {
        repeatCount_ = count;
        configure();
    }
}

void MarqueeScroller::setOnScreen(bool onScreen)
{
    if (onScreen != onScreen_) {
        onScreen_ = onScreen;
        emit onScreenChanged();
        update();
    }
}

int MarqueeScroller::cycleMs() const
{
    return int(std::llround(double(marqueeCycleDuration(scrollExtent_).count()) / 1000.0));
}

void MarqueeScroller::configure()
{
    // Stopping and zeroing come before update(), which leaves a running timer alone and derives
    // the run time from the progress.
    stop();
    setProgress(0);
    if (finished_) {
        finished_ = false;
        emit finishedChanged();
    }
    emit configured();
    update();
}

void MarqueeScroller::stop()
{
    if (frames_.isActive()) {
        frames_.stop();
        emit runningChanged();
    }
}

void MarqueeScroller::update()
{
    if (!onScreen_) {
        // Frozen where it stands: the progress keeps the place to resume from.
        stop();
        return;
    }
    if (finished_ || running()) {
        return;
    }
    // A fresh run of the cycles, starting where the line stood.
    runMs_ = std::llround(progress_ * cycleMs());
    // Time spent stopped is not counted. Cycles completed before the stop are not carried over
    // either, so the repeat count begins again.
    lastFrameMs_ = clock_();
    frames_.start();
    emit runningChanged();
}

void MarqueeScroller::tick()
{
    if (!running()) {
        return;
    }
    const qint64 now = clock_();
    // A clock that steps back adds nothing, so the run time never shrinks.
    runMs_ += std::max<qint64>(0, now - lastFrameMs_);
    lastFrameMs_ = now;
    const qint64 cycle = std::max(1, cycleMs());
    if (repeatCount_ > 0 && runMs_ >= cycle * repeatCount_) {
        stop();
        finished_ = true;
        setProgress(0);
        emit finishedChanged();
        return;
    }
    // With a cycle of 4550 ms, a run time of 5000 leaves 450, a progress of about 0.099.
    setProgress(double(runMs_ % cycle) / double(cycle));
}

void MarqueeScroller::setProgress(double progress)
{
    if (progress != progress_) {
        progress_ = progress;
        emit progressChanged();
    }
}

} // namespace tarlo
