/*
 * Turns pointer and wheel input over the queue panel into one openness value from 0 to 1 and
 * decides whether the panel settles open or closes. The gesture area receives mouse and wheel
 * events, drops repeats, and passes scene positions and deltas to the overlay state it points to.
 * That state asks back, through a test the area installs, whether a drag may begin at a point.
 * Drags and wheel steps write the openness directly and stop the running animation first; settling
 * and closing animate it from wherever it stands. Once a close has begun, later input no longer
 * moves the panel.
 */
#include "routing/app_shell_queue_overlay.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tarlo {
namespace {

// Pixel moves divided by the travel land a hair off the decimal they stand
// for (228 / 760 is not 0.3); the thresholds are compared with this slack.
constexpr double kSlack = 1e-9;

} // namespace

// Keeps the newest 20 samples, so a long drag can't grow the list. Samples must arrive in time
// order, because velocityY() walks back from the last one.
void PointerVelocityTracker::add(qint64 timestampMs, const QPointF& position)
{
    samples_.append({timestampMs, position});
    while (samples_.size() > 20) {
        samples_.removeFirst();
    }
}

double PointerVelocityTracker::velocityY() const
{
    if (samples_.size() < 2) {
        return 0;
    }
    const Sample& newest = samples_.last();
    // Walks back while samples lie within the horizon of the newest. With samples at 0, 50 and 120
    // ms, the one at 50 is the start; if y grew by 35 between 50 and 120, the result is 35 * 1000
    // / 70 = 500.
    qsizetype first = samples_.size() - 1;
    while (first > 0 && newest.at - samples_.at(first - 1).at <= kHorizonMs) {
        --first;
    }
    const Sample& oldest = samples_.at(first);
    const qint64 span = newest.at - oldest.at;
    // A pointer that paused longer than the horizon before its newest sample has no partner and
    // counts as still. The span test keeps equal timestamps from dividing by zero.
    if (first == samples_.size() - 1 || span <= 0) {
        return 0;
    }
    return (newest.position.y() - oldest.position.y()) * 1000.0 / double(span);
}

QueueOverlayState::QueueOverlayState(QObject* parent)
    : QObject(parent)
{
    wheelTimer_.setSingleShot(true);
    wheelTimer_.setInterval(kWheelSettleMs);
    // Runs when no wheel step has come for kWheelSettleMs: a scroll that stopped short of closing
    // lets the panel return to fully open.
    connect(&wheelTimer_, &QTimer::timeout, this, [this] {
        if (!dismissing_ && !gestures_.reorderActive() && !gestures_.dragging()) {
            resetWheel(true);
        }
    });
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOpenness(value.toDouble()); });
    // The same animation serves opening, settling and closing, so only a run started with
    // finishDismissal may report the close. A run cut short by stop() doesn't emit finished.
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        if (animationDismisses_ && !dismissedSent_) {
            dismissedSent_ = true;
            emit dismissed();
        }
    });
}

void QueueOverlayState::setWindowHeight(double height)
{
    if (height != windowHeight_) {
        windowHeight_ = height;
        emit travelChanged();
    }
}

void QueueOverlayState::setFullScreen(bool on)
{
    if (on != fullScreen_) {
        fullScreen_ = on;
        emit travelChanged();
        // The scrim's opacity and pointer handling depend on full screen too, but their properties
        // notify through opennessChanged.
        emit opennessChanged();
    }
}

void QueueOverlayState::setReducedMotion(bool on)
{
    if (on != reducedMotion_) {
        reducedMotion_ = on;
        emit reducedMotionChanged();
        // Turning reduced motion on during an opening or settling run makes open() jump to the
        // end. Turning it off changes nothing here, as open() has no second opening to do.
        if (opened_) {
            open();
        }
    }
}

// The floor of 1 keeps the divisions by travel valid before a height is set. A window of 800 gives
// 760, or 800 in full screen.
double QueueOverlayState::travel() const
{
    return std::max(1.0, windowHeight_ * (fullScreen_ ? 1.0 : 0.95));
}

void QueueOverlayState::setOpenness(double value)
{
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (clamped != openness_) {
        openness_ = clamped;
        emit opennessChanged();
    }
}

void QueueOverlayState::setDragging(bool on)
{
    if (on != gestures_.dragging()) {
        gestures_.setPanelDragging(on);
        emit flagsChanged();
    }
}

// Starts from the current openness, so replacing a running animation causes no jump. A computed
// duration of 0 is raised to 1 ms.
void QueueOverlayState::animateTo(double target, int durationMs, QEasingCurve curve, bool finishDismissal)
{
    animation_.stop();
    animationDismisses_ = finishDismissal;
    animation_.setStartValue(openness_);
    animation_.setEndValue(target);
    animation_.setDuration(std::max(1, durationMs));
    animation_.setEasingCurve(curve);
    animation_.start();
}

void QueueOverlayState::open()
{
    if (!opened_) {
        opened_ = true;
        if (reducedMotion_) {
            setOpenness(1);
        } else {
            animateTo(1, kOpenMs, QEasingCurve::OutCubic, false);
        }
        return;
    }
    if (reducedMotion_ && !dismissing_) {
        animation_.stop();
        setOpenness(1);
    }
}

// Covers the rest of the way at constant speed: from 0.6, the missing 0.4 at 2.5 per second takes
// 160 ms.
void QueueOverlayState::settleOpen()
{
    if (reducedMotion_) {
        animation_.stop();
        setOpenness(1);
        return;
    }
    animateTo(1, int(std::lround((1 - openness_) / kSettleVelocity * 1000)), QEasingCurve::Linear, false);
}

// The velocity is in pixels per second, downwards positive. Nothing sets dismissing_ back, so a
// state closes once and further calls return early.
void QueueOverlayState::dismiss(double velocity)
{
    if (dismissing_) {
        return;
    }
    wheelTimer_.stop();
    dismissing_ = true;
    emit flagsChanged();
    if (reducedMotion_) {
        animation_.stop();
        setOpenness(0);
        dismissedSent_ = true;
        emit dismissed();
        return;
    }
    // A flick carries its speed into the close, with kSettleVelocity as the minimum. With a travel
    // of 760 and an openness of 0.5, 3800 px/s is 5 per second and takes 100 ms; a velocity of 0
    // takes 200 ms.
    const double speed = std::max(velocity / travel(), kSettleVelocity);
    animateTo(0, int(std::lround(openness_ / speed * 1000)), QEasingCurve::Linear, true);
}

void QueueOverlayState::resetWheel(bool animateBack)
{
    wheelTimer_.stop();
    wheelDistance_ = 0;
    if (animateBack && !dismissing_ && openness_ < 0.999) {
        settleOpen();
    }
}

void QueueOverlayState::forgetPointer()
{
    gestures_.setActivePointer(std::nullopt);
    tracker_.reset();
}

void QueueOverlayState::setQueueReorderActive(bool active)
{
    if (active == gestures_.reorderActive()) {
        return;
    }
    gestures_.setReorderActive(active);
    if (active) {
        forgetPointer();
        // The list takes over the gesture, so a panel already pulled down goes back to open. The
        // drag flag is then cleared directly, leaving one flagsChanged for both changes.
        resetWheel(true);
        gestures_.setPanelDragging(false);
    }
    emit flagsChanged();
}

void QueueOverlayState::setQueueItemSwiping(bool swiping)
{
    if (swiping == gestures_.itemSwiping()) {
        return;
    }
    // The flags' own rule forgets the pointer and ends the drag on a swipe.
    gestures_.setItemSwiping(swiping);
    if (swiping) {
        tracker_.reset();
    }
    emit flagsChanged();
}

// Starts a fresh gesture but leaves a running animation alone; that stops only when a move becomes
// a drag.
void QueueOverlayState::pointerDown(int pointer, const QPointF& position, qint64 timestampMs)
{
    if (dismissing_ || gestures_.reorderActive()) {
        return;
    }
    gestures_.setActivePointer(pointer);
    downPosition_ = position;
    tracker_.emplace();
    tracker_->add(timestampMs, position);
    resetWheel(false);
    setDragging(false);
    horizontalTravel_ = 0;
    verticalTravel_ = 0;
}

void QueueOverlayState::pointerMove(int pointer, const QPointF& position, const QPointF& delta, qint64 timestampMs)
{
    if (dismissing_ || gestures_.reorderActive() || gestures_.activePointer() != pointer || gestures_.itemSwiping()) {
        return;
    }
    if (tracker_) {
        tracker_->add(timestampMs, position);
    }
    horizontalTravel_ += std::abs(delta.x());
    verticalTravel_ += std::abs(delta.y());
    if (!gestures_.dragging()) {
        // A mostly horizontal gesture is left to the list's items: 12 across and 6 down is
        // sideways, since 12 > 9 and 12 > 10. The totals are tested again on each move until a
        // drag starts, so a gesture that turns downwards can still become one.
        const bool sideways = horizontalTravel_ > 1.5 * verticalTravel_ && horizontalTravel_ > 10;
        // Only a downward move starts a drag, judged by where the press began, not where the
        // pointer is now. Once dragging, upward moves raise the panel again.
        if (sideways || delta.y() <= 0 || !canStartAt(downPosition_)) {
            return;
        }
        setDragging(true);
    }
    animation_.stop();
    setOpenness(openness_ - delta.y() / travel());
}

void QueueOverlayState::pointerUp(int pointer)
{
    if (gestures_.reorderActive() || gestures_.activePointer() != pointer) {
        return;
    }
    // Read before forgetPointer(), which discards the samples.
    const double velocity = tracker_ ? tracker_->velocityY() : 0;
    forgetPointer();
    resetWheel(false);
    const bool wasDragging = gestures_.dragging();
    setDragging(false);
    // Tested after the cleanup, so a close begun in mid-drag still clears the pointer and the
    // dragging flag.
    if (dismissing_ || !wasDragging) {
        return;
    }
    // A flick faster than kFlickVelocity decides by its direction alone; a slower release goes by
    // position. With a travel of 760, a slow release after 228 pixels stands at 0.7 and settles
    // open, while one pixel more closes.
    if (velocity < -kFlickVelocity || (velocity <= kFlickVelocity && openness_ >= kReleaseOpenAt - kSlack)) {
        settleOpen();
    } else {
        dismiss(velocity);
    }
}

void QueueOverlayState::pointerCancel(int pointer)
{
    if (gestures_.reorderActive() || gestures_.activePointer() != pointer) {
        return;
    }
    forgetPointer();
    resetWheel(false);
    const bool wasDragging = gestures_.dragging();
    setDragging(false);
    if (dismissing_) {
        return;
    }
    // A cancelled drag has no release speed to judge, so position alone decides, with a stricter
    // limit: 0.8 closes here, though a slow release there would settle open.
    if (wasDragging && openness_ < kCancelOpenAt - kSlack) {
        dismiss(0);
    } else if (openness_ < 0.99) {
        settleOpen();
    }
}

void QueueOverlayState::wheel(double dy, const QPointF& position)
{
    if (dismissing_ || gestures_.reorderActive() || gestures_.dragging()) {
        return;
    }
    // A step the other way, or one of at most a pixel, ends the closing run and sends the panel
    // back.
    if (dy >= -1) {
        if (wheelDistance_ > 0) {
            resetWheel(true);
        }
        return;
    }
    if (!canStartAt(position)) {
        return;
    }
    wheelDistance_ += -dy;
    animation_.stop();
    setOpenness(openness_ - (-dy) / travel());
    // Each step restarts the settle timer until one limit is reached. At 50 per step and a travel
    // of 760, the second step makes 100 and closes. Below a travel of about 343 the openness limit
    // comes first.
    if (wheelDistance_ < kWheelCloseDistance - kSlack && openness_ >= kWheelOpenAt - kSlack) {
        wheelTimer_.start();
    } else {
        dismiss(0);
    }
}

QueueOverlayGestureArea::QueueOverlayGestureArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void QueueOverlayGestureArea::setOverlay(QueueOverlayState* overlay)
{
    if (overlay == overlay_) {
        return;
    }
    overlay_ = overlay;
    if (overlay_) {
        // The overlay may outlive this item, so the test holds a guarded pointer and allows the
        // drag once the item is gone.
        QPointer<QueueOverlayGestureArea> self(this);
        overlay_->setDragStartTest([self](const QPointF& scene) { return !self || self->canStartAt(scene); });
    }
    emit overlayChanged();
}

void QueueOverlayGestureArea::setList(QQuickItem* list)
{
    if (list != list_) {
        list_ = list;
        emit listChanged();
    }
}

bool QueueOverlayGestureArea::canStartAt(const QPointF& scenePosition) const
{
    if (!list_) {
        return true;
    }
    const QVariant contentY = list_->property("contentY");
    if (!contentY.isValid()) {
        return true;
    }
    // A list's origin can shift away from 0, so contentY alone doesn't tell the top: contentY -40
    // with originY -40 is at rest. Once scrolled, the list keeps gestures that begin inside its
    // box.
    const double offset = contentY.toDouble() - list_->property("originY").toDouble();
    if (offset <= 0) {
        return true;
    }
    const QRectF box = list_->mapRectToScene(QRectF(0, 0, list_->width(), list_->height()));
    return !box.contains(scenePosition);
}

void QueueOverlayGestureArea::observe(QEvent* event)
{
    if (!overlay_) {
        return;
    }
    auto* input = static_cast<QInputEvent*>(event);
    // The address is only compared, never read through. Type and timestamp are checked as well
    // because a later event can reuse the same address.
    if (event == lastSeen_ && event->type() == lastType_ && input->timestamp() == lastTimestamp_) {
        return;
    }
    lastSeen_ = event;
    lastType_ = event->type();
    lastTimestamp_ = input->timestamp();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return;
        }
        pointer_ = mouse->pointCount() > 0 ? mouse->point(0).id() : 0;
        lastPosition_ = mouse->scenePosition();
        overlay_->pointerDown(*pointer_, lastPosition_, qint64(mouse->timestamp()));
        return;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pointer_ || !(mouse->buttons() & Qt::LeftButton)) {
            return;
        }
        const QPointF position = mouse->scenePosition();
        const QPointF delta = position - lastPosition_;
        lastPosition_ = position;
        overlay_->pointerMove(*pointer_, position, delta, qint64(mouse->timestamp()));
        return;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pointer_ || mouse->button() != Qt::LeftButton) {
            return;
        }
        // Cleared before the call, so an ungrab that follows the release finds no pointer and
        // sends no cancel.
        const int pointer = *pointer_;
        pointer_.reset();
        overlay_->pointerUp(pointer);
        return;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Content moves up when the wheel turns away: an upward scroll has a
        // negative delta here as it does in the overlay's rules.
        const QPoint pixels = wheel->pixelDelta();
        // Precise pixel deltas win when present; otherwise a notch of 120 counts as 50 pixels, so
        // +120 becomes -50.
        const double dy = !pixels.isNull() ? -pixels.y() : -wheel->angleDelta().y() / 120.0 * 50.0;
        overlay_->wheel(dy, wheel->scenePosition());
        return;
    }
    default:
        return;
    }
}

bool QueueOverlayGestureArea::childMouseEventFilter(QQuickItem*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        observe(event);
        break;
    case QEvent::UngrabMouse:
        break;
    default:
        break;
    }
    // Returning false leaves the event to the child, so its clicks and scrolling still work while
    // the overlay watches.
    return false;
}

void QueueOverlayGestureArea::mousePressEvent(QMouseEvent* event)
{
    observe(event);
    // Accepting the press makes this item the mouse grabber, which brings it the moves and the
    // release that follow.
    event->accept();
}

void QueueOverlayGestureArea::mouseMoveEvent(QMouseEvent* event)
{
    observe(event);
    event->accept();
}

void QueueOverlayGestureArea::mouseReleaseEvent(QMouseEvent* event)
{
    observe(event);
    event->accept();
}

void QueueOverlayGestureArea::mouseUngrabEvent()
{
    if (pointer_ && overlay_) {
        const int pointer = *pointer_;
        pointer_.reset();
        overlay_->pointerCancel(pointer);
    }
}

void QueueOverlayGestureArea::wheelEvent(QWheelEvent* event)
{
    observe(event);
    event->accept();
}

} // namespace tarlo
