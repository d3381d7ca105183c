/*
 * Scrolls a ListView to a row, at once or animated, by computing and writing its contentY. A row
 * is looked up among the content item's children; one not yet built is first brought up with
 * positionViewAtIndex and then measured. Both jumpTo() and a completed animation end in settle(),
 * which corrects positions that rested on estimates. An animation's end callback runs once,
 * whether the animation completes or is stopped, but is dropped on destruction. The view and the
 * list are guarded pointers, so either may be destroyed before this object.
 */
#include "common_widgets/quick_lyrics_list.h"

#include "common/app_logger.h"

#include <QEasingCurve>
#include <QQuickWindow>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// ListView.Beginning.
constexpr int kPositionAtBeginning = 0;

} // namespace

QuickLyricsList::QuickLyricsList(QQuickItem* view, Watchers watchers, QObject* parent)
    : QObject(parent)
    , view_(view)
    , watchers_(std::move(watchers))
{
    // The animation is a member as well as a child. Members are destroyed before the QObject base
    // deletes its children, and the animation leaves the child list then, so it is not deleted
    // twice.
    animation_.setParent(this);
    animation_.setObjectName(QStringLiteral("lyricsScrollAnimation"));
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setEasingCurve(QEasingCurve::InOutCubic);
    // Runs with the eased value between 0 and 1. The target is worked out anew each time, so the
    // move still ends on a row that shifts while its neighbours are built. From 100 towards 500, a
    // value of 0.25 gives 200.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (!list_) {
            return;
        }
        // The target row is placed exactly once it is built; until then its
        // position is the list's estimate.
        QQuickItem* item = createdItem(animatedIndex_);
        const double target =
            item ? clampedContentY(item->y() - animatedAlignment_ * list_->height()) : animationEstimate_;
        setContentY(animationStart_ + (target - animationStart_) * value.toDouble());
    });
    // Stopping an animation midway does not emit finished, which is why stopAnimation() calls
    // finishAnimation() itself.
    connect(&animation_, &QAbstractAnimation::finished, this, [this] {
        if (list_) {
            settle(animatedIndex_, animatedAlignment_);
        }
        finishAnimation();
    });
}

QuickLyricsList::~QuickLyricsList()
{
    if (list_) {
        list_->removeEventFilter(this);
    }
    // Cleared before the stop, so destruction cannot call back into the caller.
    onEnd_ = nullptr;
    animation_.stop();
}

void QuickLyricsList::setList(QQuickItem* list)
{
    if (list_ == list) {
        return;
    }
    // Has to come before list_ changes: the start position and the estimate belong to the old
    // list, and a pending end callback runs now.
    stopAnimation();
    if (list_) {
        list_->removeEventFilter(this);
    }
    list_ = list;
    if (list_) {
        list_->installEventFilter(this);
    }
}

bool QuickLyricsList::laidOut() const
{
    if (!list_ || !list_->window() || list_->height() <= 0) {
        return false;
    }
    const QList<LyricsVisibleItem> items = visibleItems();
    return !items.isEmpty();
}

// Null means only that no such row is built and shown at the moment, not that the index is out of
// range. Children without a lineIndex are not rows and are passed over.
QQuickItem* QuickLyricsList::createdItem(int index) const
{
    auto* content = list_ ? list_->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content) {
        return nullptr;
    }
    for (QQuickItem* child : content->childItems()) {
        const QVariant row = child->property("lineIndex");
        if (row.isValid() && row.toInt() == index && child->isVisible()) {
            return child;
        }
    }
    return nullptr;
}

// Needs list_ to be set, as do setContentY() and clampedContentY(); callers check it first.
double QuickLyricsList::contentY() const
{
    return list_->property("contentY").toDouble();
}

void QuickLyricsList::setContentY(double y)
{
    list_->setProperty("contentY", clampedContentY(y));
}

// A ListView's originY can move away from 0 as rows are built, so the bounds count from it: origin
// -200, content 1000 and height 300 allow -200 to 500. With content shorter than the list, the max
// keeps the upper bound at the origin, as std::clamp needs bounds in order.
double QuickLyricsList::clampedContentY(double y) const
{
    const double origin = list_->property("originY").toDouble();
    const double extent = list_->property("contentHeight").toDouble();
    const double last = std::max(origin, origin + extent - list_->height());
    return std::clamp(y, origin, last);
}

// A row at y 900 with alignment 0.3 in a list 500 high gives 750. With keepPosition, a list that
// was moved to build the row is put back after measuring, so an animation can start from where it
// stood.
std::optional<double> QuickLyricsList::targetFor(int index, double alignment, bool keepPosition)
{
    QQuickItem* item = createdItem(index);
    if (!item) {
        // Let the list build the row where it estimates it to be.
        const double before = contentY();
        if (!QMetaObject::invokeMethod(list_, "positionViewAtIndex", Q_ARG(int, index),
                                       Q_ARG(int, kPositionAtBeginning))) {
            AppLogger::warning(QStringLiteral("Lyrics list cannot position its rows"));
            return std::nullopt;
        }
        item = createdItem(index);
        if (!item) {
            return std::nullopt;
        }
        const double y = clampedContentY(item->y() - alignment * list_->height());
        if (keepPosition) {
            // Written unclamped, because the move can change the list's estimated bounds and
            // clamping to those could shift the start.
            list_->setProperty("contentY", before);
        }
        return y;
    }
    return clampedContentY(item->y() - alignment * list_->height());
}

void QuickLyricsList::jumpTo(int index, double alignment)
{
    stopAnimation();
    if (!list_) {
        return;
    }
    if (const auto y = targetFor(index, alignment, false)) {
        setContentY(*y);
        settle(index, alignment);
    }
}

void QuickLyricsList::settle(int index, double alignment)
{
    // A long move lays the rows out again from estimates; place the row once
    // more where it really is, until it stays.
    for (int round = 0; round < 4; ++round) {
        QQuickItem* item = createdItem(index);
        if (!item) {
            return;
        }
        const double y = clampedContentY(item->y() - alignment * list_->height());
        // Less than half a pixel off counts as in place; the round limit ends the loop if the rows
        // keep shifting.
        if (std::abs(y - contentY()) < 0.5) {
            return;
        }
        setContentY(y);
    }
}

// onEnd also runs, immediately, when there is no list or the row cannot be built, so a caller
// waiting for it is not left hanging. The callback of an animation being replaced runs before
// that.
void QuickLyricsList::animateTo(int index, double alignment, std::chrono::milliseconds duration,
                                std::function<void()> onEnd)
{
    stopAnimation();
    if (!list_) {
        if (onEnd) {
            onEnd();
        }
        return;
    }
    const auto estimate = targetFor(index, alignment, true);
    if (!estimate) {
        if (onEnd) {
            onEnd();
        }
        return;
    }
    animatedIndex_ = index;
    animatedAlignment_ = alignment;
    animationStart_ = contentY();
    animationEstimate_ = *estimate;
    onEnd_ = std::move(onEnd);
    animation_.setDuration(int(duration.count()));
    animation_.start();
}

void QuickLyricsList::stopAnimation()
{
    if (animation_.state() != QAbstractAnimation::Stopped) {
        animation_.stop();
        finishAnimation();
    }
}

// The callback is moved out before it is called, so it can start another animation and set onEnd_
// again without that being overwritten. The explicit null is needed because a moved-from
// std::function has an unspecified state.
void QuickLyricsList::finishAnimation()
{
    auto onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    if (onEnd) {
        onEnd();
    }
}

// Offsets are fractions of the list's height below its top: y 650 with contentY 500 and height 300
// gives 0.5. Rows are not tested against the viewport, so one built above it has a negative
// offset. The sort is there because child order need not follow row order.
QList<LyricsVisibleItem> QuickLyricsList::visibleItems() const
{
    QList<LyricsVisibleItem> items;
    auto* content = list_ ? list_->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content || list_->height() <= 0) {
        return items;
    }
    const double top = contentY();
    for (QQuickItem* child : content->childItems()) {
        const QVariant row = child->property("lineIndex");
        if (row.isValid() && child->isVisible()) {
            items.append({row.toInt(), (child->y() - top) / list_->height()});
        }
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return items;
}

void QuickLyricsList::afterNextFrame(std::function<void()> run)
{
    QQuickWindow* window = view_ ? view_->window() : nullptr;
    if (!window) {
        // Not in a window: no frame comes, and nothing can be laid out.
        return;
    }
    // With this object as the context, the callback is dropped if the object dies first, and is
    // queued to its thread if a render thread swaps the frame. The update() below asks for a frame
    // even when nothing on screen has changed.
    connect(window, &QQuickWindow::frameSwapped, this, std::move(run), Qt::SingleShotConnection);
    window->update();
}

bool QuickLyricsList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_) {
        return false;
    }
    if (event->type() == QEvent::Wheel && watchers_.wheel) {
        watchers_.wheel(static_cast<QWheelEvent*>(event)->phase());
    } else if (event->type() == QEvent::NativeGesture && watchers_.gesture) {
        watchers_.gesture(static_cast<QNativeGestureEvent*>(event)->gestureType());
    }
    return false;
}

} // namespace tarlo
