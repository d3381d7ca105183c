/*
 * Draws a scale that slides under a fixed centre line and turns keys, wheel and drags into snapped
 * value proposals. Two numbers drive it: value_, which only the owner writes, and visual_, the
 * position being painted. Input moves visual_ and goes through commit, which emits changed; the
 * owner is expected to write the result back through setValue. inputsUpdated then tells that echo
 * from a foreign value, which starts a sweep. Sweeps and the settle after a drag share one
 * animation slot, advanced by the frames_ timer through animationFrame.
 */
#include "common_widgets/adjustment_ruler.h"

#include "common_widgets/tarlo_haptics.h"
#include "theme/theme_object.h"
#include "features/player/presentation/playback_adjustment_panel_model.h"
#include "features/settings/presentation/volume_levelling.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QQmlEngine>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// One flag for the whole process. sweepTo and endDrag read it, so with it set both the sweep and
// the settle become jumps.
bool& animationsOff()
{
    static bool off = false;
    return off;
}

std::function<qint64()>& clockHook()
{
    static std::function<qint64()> hook;
    return hook;
}

// The default timer starts at the first call, so only differences between two readings mean
// anything. An animation's start and its frames must come from the same clock.
qint64 nowMs()
{
    if (const auto& hook = clockHook()) {
        return hook();
    }
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

// Two mirrored halves that meet at 0.5: t = 0.25 gives 0.0625 and t = 0.75 gives 0.9375.
double easeInOutCubic(double t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

double easeOut(double t)
{
    // The standard ease-out curve, close to cubic(0.0, 0.0, 0.58, 1.0).
    return 1 - (1 - t) * (1 - t);
}

// In microseconds, while the animation clock and the event timestamps count milliseconds; callers
// multiply by 1000 before they pass a time to playHaptic.
constexpr qint64 kMinorHapticGapMicros = 12'000;
constexpr qint64 kSettleMs = 140;

// Null, undefined and anything that does not convert to a number all come out as no value, which
// the setters take as no bound or no step.
std::optional<double> boundOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// Some multiple of `every` lies within first..last.
bool holdsMultiple(qint64 first, qint64 last, qint64 every)
{
    // Rounds down through floor, since integer division rounds towards zero. For -12..-5 and 10
    // this finds -10, which lies inside; plain division would give 0 and miss it.
    const qint64 top = static_cast<qint64>(std::floor(double(last) / double(every))) * every;
    return top >= first;
}

// An inclusive run of mark numbers; the default 0..-1 is empty.
struct Crossing {
    qint64 first = 0;
    qint64 last = -1;
    bool empty() const { return first > last; }
};

// The mark at the start is left out and the mark at the end counts, so consecutive movements
// report a mark once. At 100 marks per unit, 1.00 to 1.02 gives 101..102, and back again gives
// 100..101. The 1e-9 absorbs rounding: 0.29 * 100 falls just short of 29 in a double.
Crossing crossedMarks(double a, double b, double perUnit)
{
    if (b > a) {
        return {static_cast<qint64>(std::floor(a * perUnit + 1e-9)) + 1,
                static_cast<qint64>(std::floor(b * perUnit + 1e-9))};
    }
    return {static_cast<qint64>(std::ceil(b * perUnit - 1e-9)), static_cast<qint64>(std::ceil(a * perUnit - 1e-9)) - 1};
}

} // namespace

double adjustmentRulerHeight(double textScale)
{
    // The finiteness test comes first because clamp would let a NaN through into the height. A
    // scale of 1.5 gives 82, and 0.8 stays at 76.
    const double term = std::isfinite(textScale) ? std::clamp(textScale - 1, 0.0, 3.0) : 0.0;
    return 76 + 12 * term;
}

AdjustmentRuler::AdjustmentRuler(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setActiveFocusOnTab(true);
    setImplicitHeight(adjustmentRulerHeight(textScale_));
    setAntialiasing(true);
    // The interval only paces the repaints. Progress is read from the clock, so a late frame skips
    // ahead and the animation keeps its length.
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, &AdjustmentRuler::animationFrame);
    // Many properties are plain MEMBER properties without a setter, so this signal is what
    // repaints the ruler when one of them changes.
    connect(this, &AdjustmentRuler::inputsChanged, this, [this] { update(); });
    connect(this, &AdjustmentRuler::visualValueChanged, this, [this] { update(); });
    connect(this, &QQuickItem::activeFocusChanged, this, [this] {
        update();
        emit focusBorderChanged();
    });
}

void AdjustmentRuler::setKeyboardHighlight(bool keyboard)
{
    if (keyboard == keyboardHighlight_) {
        return;
    }
    keyboardHighlight_ = keyboard;
    update();
    emit focusBorderChanged();
}

// Other reasons, such as the window becoming active again, leave the flag alone, so the border
// comes back as it was before focus left.
void AdjustmentRuler::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason) {
        setKeyboardHighlight(false);
    } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        setKeyboardHighlight(true);
    }
    QQuickPaintedItem::focusInEvent(event);
}

// Keeps a copy of the radius that paint can read without touching the theme. The fallback theme
// serves while none is attached or it has no data yet.
void AdjustmentRuler::readCornerRadius()
{
    ThemeData* data = theme_ && theme_->data() ? theme_->data() : ThemeData::fallback();
    if (data->mdRadius() != cornerRadius_) {
        cornerRadius_ = data->mdRadius();
        update();
    }
}

// Also empty while the item is disabled, because canStep refuses then.
QString AdjustmentRuler::increasedValue() const
{
    return canStep(1) ? tickLabel(snap(stepFrom(value_, 1))) : QString();
}

QString AdjustmentRuler::decreasedValue() const
{
    return canStep(-1) ? tickLabel(snap(stepFrom(value_, -1))) : QString();
}

AdjustmentRuler::~AdjustmentRuler() = default;

void AdjustmentRuler::setTextScale(double scale)
{
    if (scale == textScale_) {
        return;
    }
    textScale_ = scale;
    setImplicitHeight(adjustmentRulerHeight(scale));
    emit inputsChanged();
}

void AdjustmentRuler::setAnimationsDisabled(bool disabled)
{
    animationsOff() = disabled;
}

void AdjustmentRuler::setClock(std::function<qint64()> clock)
{
    clockHook() = std::move(clock);
}

QString AdjustmentRuler::hundredthsLabel(double value)
{
    const double rounded = roundToHundredths(value);
    // Negative zero compares equal to 0.0 and is replaced by it, so a tiny negative value is not
    // written as -0.00.
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2);
}

// Three sources in order: the step labels, the plain hundredths, the scaled level. With a minimum
// of -2 the value 0 takes the step label at index 2; an index outside the list falls through to
// the numeric labels.
QString AdjustmentRuler::tickLabel(double value) const
{
    if (!stepLabels_.isEmpty() && range_.minimum) {
        const qint64 index = std::llround(value) - std::llround(*range_.minimum);
        if (index >= 0 && index < stepLabels_.size()) {
            return stepLabels_.at(index);
        }
    }
    if (labelScale_ == 0) {
        return hundredthsLabel(value);
    }
    const QString level = formatLevelDb(value * labelScale_);
    return labelUnit_.isEmpty() ? level : level + QLatin1Char(' ') + labelUnit_;
}

QVariant AdjustmentRuler::minimum() const
{
    return range_.minimum ? QVariant(*range_.minimum) : QVariant();
}

QVariant AdjustmentRuler::maximum() const
{
    return range_.maximum ? QVariant(*range_.maximum) : QVariant();
}

// A new bound does not move value_; it shows in the painted ticks and takes effect at the next
// snap or drag.
void AdjustmentRuler::setMinimum(const QVariant& value)
{
    const std::optional<double> bound = boundOf(value);
    if (bound != range_.minimum) {
        range_.minimum = bound;
        emit inputsChanged();
    }
}

void AdjustmentRuler::setMaximum(const QVariant& value)
{
    const std::optional<double> bound = boundOf(value);
    if (bound != range_.maximum) {
        range_.maximum = bound;
        emit inputsChanged();
    }
}

void AdjustmentRuler::setStep(const QVariant& step)
{
    std::optional<double> next = boundOf(step);
    // A zero or negative step counts as no step, so the divisions by *step_ elsewhere never meet
    // zero.
    if (next && *next <= 0) {
        next.reset();
    }
    if (next != step_) {
        step_ = next;
        emit inputsChanged();
    }
}

void AdjustmentRuler::setValue(double value)
{
    if (value == value_) {
        return;
    }
    // Stored before the signal and before inputsUpdated, since both the listeners and the sweep
    // read value_.
    value_ = value;
    emit inputsChanged();
    inputsUpdated(true, false);
}

// Any change of this number asks for a sweep to value_, even when that value came from the ruler's
// own commit and would otherwise pass as an echo.
void AdjustmentRuler::setSweepGeneration(int generation)
{
    if (generation == sweepGeneration_) {
        return;
    }
    sweepGeneration_ = generation;
    emit inputsChanged();
    inputsUpdated(false, true);
}

void AdjustmentRuler::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Read here, on the item's thread: painting may run on the render thread.
    theme_ = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(this, true));
    if (theme_) {
        connect(theme_, &ThemeAttached::dataChanged, this, &AdjustmentRuler::readCornerRadius);
    }
    readCornerRadius();
    // The first value is drawn where it is, without a sweep.
    stopAnimation();
    sweeping_ = false;
    setVisual(value_);
}

void AdjustmentRuler::inputsUpdated(bool valueChanged, bool sweepChanged)
{
    // While QML is still assigning properties, their order is open, so the drawing just follows
    // the value without animation.
    if (!isComponentComplete()) {
        setVisual(value_);
        return;
    }
    // A value that came back from the ruler's own commit is not external.
    const bool external = valueChanged && (!lastCommitted_ || *lastCommitted_ != value_);
    if (external || sweepChanged) {
        sweepTo(value_);
    } else if (!dragging_ && !animation_) {
        // A drag keeps its unsnapped position here; following the echo would pull the tape back to
        // the snapped value at each move.
        setVisual(value_);
    }
}

void AdjustmentRuler::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickPaintedItem::itemChange(change, data);
    // Runs in both directions, on disabling and on enabling, and drops a gesture without
    // changeEnd. With dragging_ cleared, a later release commits nothing, because endDrag returns
    // at once.
    if (change == ItemEnabledHasChanged && isEnabled() != wasEnabled_) {
        wasEnabled_ = isEnabled();
        stopAnimation();
        dragging_ = false;
        sweeping_ = false;
        wheelAccumulator_ = 0;
        setVisual(value_);
        update();
    }
}

// A step of 0.5 gives 2 ticks per unit. Steps above 1 would round to 0, and the floor of 1 keeps
// the divisions by this number valid.
int AdjustmentRuler::ticksPerUnit() const
{
    return step_ ? std::max(1, int(std::lround(1.0 / *step_))) : 100;
}

// In ticks: every tenth hundredth gets a label, so one per 0.10. With a step it is 0, which leaves
// labels to the neutral tick and to rulers with one tick per unit.
int AdjustmentRuler::labelInterval() const
{
    return step_ ? 0 : 10;
}

int AdjustmentRuler::subdivisions() const
{
    if (!step_) {
        return 1;
    }
    // Aims at fine marks about 8 pixels apart: 80 pixels per unit with a step of 1 gives 10 parts.
    // A result of 1 means no fine marks.
    return std::max(1, int(std::lround(pixelsPerUnit_ / ticksPerUnit() / 8.0)));
}

double AdjustmentRuler::stepFrom(double value, int n) const
{
    return step_ ? value + n * *step_ : stepHundredths(n, value);
}

// Steps are counted from zero, not from the minimum: a step of 0.5 turns 2.6 into 2.5. The range
// is applied after the rounding, so a bound that is no multiple of the step still holds.
double AdjustmentRuler::snap(double x) const
{
    if (step_) {
        x = std::round(x / *step_) * *step_;
    }
    return range_.clamp(x);
}

void AdjustmentRuler::commit(double x)
{
    const double v = snap(x);
    // Set before the signal, because a listener may write the value back at once and inputsUpdated
    // compares it with this. value_ itself stays as it is until the owner writes it.
    lastCommitted_ = v;
    if (v != value_) {
        emit changed(v);
    }
}

void AdjustmentRuler::setVisual(double value)
{
    if (value != visual_) {
        visual_ = value;
        emit visualValueChanged();
    }
}

// Leaves visual_ wherever the last frame put it; callers clear sweeping_ and place visual_
// themselves. The signal is needed because animating notifies through it.
void AdjustmentRuler::stopAnimation()
{
    if (animation_) {
        animation_.reset();
        frames_.stop();
        emit visualValueChanged();
    }
}

void AdjustmentRuler::startAnimation(double from, double to, qint64 durationMs, bool cubic)
{
    animation_ = Animation{from, to, nowMs(), durationMs, cubic};
    frames_.start();
    emit visualValueChanged();
}

void AdjustmentRuler::animationFrame()
{
    if (!animation_) {
        frames_.stop();
        return;
    }
    const Animation a = *animation_;
    const qint64 elapsed = std::max<qint64>(0, nowMs() - a.startMs);
    // A clock that runs backwards counts as no progress, and a duration of zero finishes on the
    // first frame.
    const double t = a.durationMs <= 0 ? 1.0 : std::clamp(double(elapsed) / double(a.durationMs), 0.0, 1.0);
    const double curve = a.easeInOutCubic ? easeInOutCubic(t) : easeOut(t);
    // The last frame takes the target itself, so no rounding error from the interpolation stays in
    // visual_.
    const double v = t >= 1.0 ? a.to : a.from + (a.to - a.from) * curve;
    setVisual(v);
    // Only sweeps tick; the settle after a drag runs with sweeping_ off and stays silent. Each
    // frame is classified from the previous one, so marks skipped between frames still count.
    if (sweeping_ && isEnabled()) {
        playHaptic(classify(lastSweepPosition_, v), elapsed * 1000);
        lastSweepPosition_ = v;
    }
    if (t >= 1.0) {
        animation_.reset();
        sweeping_ = false;
        frames_.stop();
        emit visualValueChanged();
    }
}

void AdjustmentRuler::sweepTo(double x)
{
    // Distance in stretches of 800 pixels. Half a stretch takes 240 ms, and from two stretches on
    // the time stays at 480 ms.
    const double d = std::abs(x - visual_) * pixelsPerUnit_ / 800.0;
    if (d < 1e-10 || animationsOff()) {
        stopAnimation();
        sweeping_ = false;
        setVisual(x);
        return;
    }
    // A value from outside wins over a drag in progress and over collected wheel movement.
    dragging_ = false;
    wheelAccumulator_ = 0;
    sweeping_ = true;
    lastSweepPosition_ = visual_;
    // Sweep times count from the start of the sweep, drag times are event timestamps; a time left
    // over from the other scale would distort the minimum gap.
    lastMinorHapticMicros_.reset();
    startAnimation(visual_, x, std::lround(160 + 160 * std::min(d, 2.0)), true);
}

// Without a step, the marks passed decide, and neutral beats major. With neutral at 1.00, moving
// 0.98 to 1.03 is neutral, 1.03 to 1.12 passes 1.10 and is major, and 1.03 to 1.05 is minor.
RulerTick AdjustmentRuler::classify(double a, double b) const
{
    if (a == b) {
        return RulerTick::none;
    }
    if (!step_) {
        const Crossing c = crossedMarks(a, b, 100.0);
        if (c.empty()) {
            return RulerTick::none;
        }
        const qint64 neutral = std::llround(neutralValue_ * 100.0);
        if (neutral >= c.first && neutral <= c.last) {
            return RulerTick::neutral;
        }
        return holdsMultiple(c.first, c.last, 10) ? RulerTick::major : RulerTick::minor;
    }
    const double t = ticksPerUnit();
    // With steps, the nearest step at each end decides, so the strong tick falls halfway between
    // steps, where the snapped value changes. Neutral counts only when it is the step arrived at;
    // passing over it is major.
    if (std::llround(b * t) == std::llround(a * t)) {
        return crossedMarks(a, b, t * subdivisions()).empty() ? RulerTick::none : RulerTick::minor;
    }
    return std::llround(b * t) == std::llround(neutralValue_ * t) ? RulerTick::neutral : RulerTick::major;
}

void AdjustmentRuler::playHaptic(RulerTick tick, std::optional<qint64> timeMicros)
{
    if (!TarloHaptics::prefs().allows(HapticCategory::slidersAndRulers)) {
        return;
    }
    switch (tick) {
    case RulerTick::none:
        return;
    case RulerTick::minor:
        // Only minor ticks are thinned out. After one at 0 ms, another at 8 ms is dropped and one
        // at 16 ms plays.
        if (timeMicros && lastMinorHapticMicros_ && *timeMicros - *lastMinorHapticMicros_ < kMinorHapticGapMicros) {
            return;
        }
        lastMinorHapticMicros_ = timeMicros;
        TarloHaptics::play(HapticCategory::slidersAndRulers, Haptic::tick);
        return;
    case RulerTick::major:
        TarloHaptics::play(HapticCategory::slidersAndRulers, Haptic::press);
        return;
    case RulerTick::neutral:
        TarloHaptics::play(HapticCategory::slidersAndRulers, Haptic::firm);
        return;
    }
}

bool AdjustmentRuler::canStep(int direction) const
{
    if (!isEnabled() || direction == 0) {
        return false;
    }
    // Compares the snapped result, so a step that the range cuts back to the current value counts
    // as no step.
    const double b = snap(stepFrom(value_, direction > 0 ? 1 : -1));
    return direction > 0 ? b > value_ : b < value_;
}

void AdjustmentRuler::stepBy(int n)
{
    if (!isEnabled() || n == 0) {
        return;
    }
    dragging_ = false;
    sweeping_ = false;
    stopAnimation();
    const double b = snap(stepFrom(value_, n));
    // Tests the direction and not just a difference: with the value above the maximum, a step up
    // would be clamped to a lower value and is refused.
    if ((n < 0 && b >= value_) || (n > 0 && b <= value_)) {
        return;
    }
    // Moved before the commit, so the owner's echo finds the drawing already in place.
    setVisual(b);
    commit(b);
    emit changeEnd();
}

void AdjustmentRuler::keyPressEvent(QKeyEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    setKeyboardHighlight(true);
    // Ten steps go through one stepBy call, so a shifted key gives a single changeEnd; near a
    // bound the move is cut short at it.
    const int big = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        stepBy(big);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        stepBy(-big);
        break;
    // commit snaps the neutral value itself. changeEnd follows even when the value was already
    // neutral.
    case Qt::Key_Home:
        stopAnimation();
        dragging_ = false;
        sweeping_ = false;
        wheelAccumulator_ = 0;
        setVisual(snap(neutralValue_));
        commit(neutralValue_);
        emit changeEnd();
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void AdjustmentRuler::wheelEvent(QWheelEvent* event)
{
    // Without focus the wheel event passes on, so a list can scroll with the pointer over the
    // ruler.
    if (!isEnabled() || !hasActiveFocus()) {
        event->ignore();
        return;
    }
    // Claimed, so an enclosing list does not scroll as well.
    event->accept();
    // Qt's deltas are positive upwards and leftwards; scrolling down or
    // right raises the value. A wheel without pixel deltas counts its
    // angle units as pixels.
    const QPoint pixels = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    const double delta = pixels.x() != 0 ? -pixels.x() : -pixels.y();
    wheelAccumulator_ += delta;
    // At 800 pixels per unit and 100 ticks, a step costs 8 pixels. A collected 20 gives 2 steps
    // and leaves 4 for the next event; truncation treats both directions alike.
    const double spacing = pixelsPerUnit_ / ticksPerUnit();
    const int n = int(std::trunc(wheelAccumulator_ / spacing));
    if (n != 0) {
        wheelAccumulator_ -= n * spacing;
        stepBy(n);
    }
}

void AdjustmentRuler::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    setKeyboardHighlight(false);
    forceActiveFocus(Qt::MouseFocusReason);
    // A press alone neither stops a sweep nor changes the value; that waits until the movement
    // counts as a drag.
    pressed_ = true;
    pressX_ = event->position().x();
    lastDragX_ = pressX_;
    event->accept();
}

void AdjustmentRuler::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !isEnabled()) {
        return;
    }
    const double x = event->position().x();
    if (!dragging_) {
        if (std::abs(x - pressX_) < QGuiApplication::styleHints()->startDragDistance()) {
            return;
        }
        // A sweep still running is cut off and the drag starts from value_, not from the position
        // in between.
        stopAnimation();
        sweeping_ = false;
        dragging_ = true;
        // Keeps an enclosing Flickable from taking the pointer over in the middle of the drag.
        setKeepMouseGrab(true);
        setVisual(value_);
    }
    // lastDragX_ still holds the press position on the first drag move, so the distance spent on
    // the threshold is made up. At 800 pixels per unit, 16 pixels to the left add 0.02.
    const double dx = x - lastDragX_;
    lastDragX_ = x;
    // Dragging to the left raises the value.
    double next = visual_ - dx / pixelsPerUnit_;
    // Only bounded, not snapped, so the tape follows the pointer smoothly; commit snaps its own
    // copy.
    if (range_.minimum) {
        next = std::max(next, *range_.minimum);
    }
    if (range_.maximum) {
        next = std::min(next, *range_.maximum);
    }
    // Has to come before setVisual, since visual_ is the starting point of the movement.
    playHaptic(classify(visual_, next), qint64(event->timestamp()) * 1000);
    setVisual(next);
    commit(next);
}

void AdjustmentRuler::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    event->accept();
    endDrag();
}

// A lost grab ends the drag like a release. If the release was handled first, dragging_ is already
// off and endDrag does nothing.
void AdjustmentRuler::mouseUngrabEvent()
{
    pressed_ = false;
    endDrag();
}

void AdjustmentRuler::endDrag()
{
    // A click without a drag ends here, without a commit or changeEnd.
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    setKeepMouseGrab(false);
    const double a = snap(visual_);
    commit(a);
    // Sent before the settle runs, as the value is final by now; only the drawing still moves.
    // With a step of 1, a release at 2.4 commits 2 and slides back to it.
    emit changeEnd();
    // No fling: the release speed is not used.
    if (!animationsOff() && std::abs(visual_ - a) >= 1e-10) {
        startAnimation(visual_, a, kSettleMs, false);
    } else {
        setVisual(a);
    }
}

void AdjustmentRuler::paint(QPainter* painter)
{
    // Clipped to the theme's medium corners.
    QPainterPath corners;
    const double radius = cornerRadius();
    corners.addRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
    painter->setClipPath(corners);
    const bool band = !bandSwatches_.isEmpty() && bandSwatches_.size() == bandTickColors_.size();
    if (!band) {
        paintRuler(painter);
        return;
    }
    // With a band the whole drawing fades out towards both ends.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Sized in device pixels, rounded up, while the ratio set below lets paintRuler go on drawing
    // in item coordinates.
    QImage layer(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // Lives in its own block so that it has finished with the layer before the layer is drawn.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        paintRuler(&p);
        QLinearGradient mask(0, 0, width(), 0);
        mask.setColorAt(0.0, QColor(0, 0, 0, 0));
        mask.setColorAt(0.15, QColor(0, 0, 0, 255));
        mask.setColorAt(0.85, QColor(0, 0, 0, 255));
        mask.setColorAt(1.0, QColor(0, 0, 0, 0));
        // Multiplies what is already in the layer by the mask's alpha; the mask's colour plays no
        // part. That is why the ruler is drawn into a layer of its own first.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(0, 0, width(), height()), mask);
    }
    painter->drawImage(QPointF(0, 0), layer);
}

// Places a value u at (u - c) * p + w / 2, so the shown value sits under the centre line. The
// order matters: band, ticks, fine marks, then the marker and the focus border on top.
void AdjustmentRuler::paintRuler(QPainter* painter)
{
    const double w = width();
    const double c = visual_;
    const double p = pixelsPerUnit_;
    const int t = ticksPerUnit();
    const int interval = labelInterval();
    const int s = subdivisions();
    // A linked ruler keeps its active colours even while it is disabled.
    const bool active = isEnabled() || linked_;
    const QColor tickColor = active ? outlineColor_ : outlineVariantColor_;
    const QColor highlight = active ? (highlightColor_.isValid() ? highlightColor_ : primaryColor_) : outlineVariantColor_;
    const bool band = !bandSwatches_.isEmpty() && bandSwatches_.size() == bandTickColors_.size();
    const int swatches = int(bandSwatches_.size());
    const double bandMinimum = range_.minimum.value_or(0.0);
    auto bandTick = [&](double value) {
        // With a minimum of -2 and one tick per unit, 0 takes the colour at index 2; values beyond
        // the ends take the end colours.
        const int step = std::clamp(int(std::lround((value - bandMinimum) * t)), 0, std::max(0, swatches - 1));
        return bandTickColors_.value(step);
    };
    // Rises over the outer 15 percent on each side: at a width of 400, x = 30 gives 0.5.
    auto fadeAt = [w](double x) { return std::clamp(std::min(x, w - x) / (0.15 * w), 0.0, 1.0); };
    auto withOpacity = [](QColor colour, double opacity) {
        colour.setAlphaF(float(colour.alphaF() * opacity));
        return colour;
    };
    if (band) {
        // Reaches half a step beyond the first and last tick, so each swatch is centred on its
        // tick.
        const QRectF rect(QPointF((bandMinimum - c) * p + w / 2 - p / (2 * t), 14),
                          QPointF((bandMinimum + double(swatches - 1) / t - c) * p + w / 2 + p / (2 * t), 38));
        QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
        for (int i = 0; i < swatches; ++i) {
            // Colours sit at the swatch centres: five swatches put them at 0.1, 0.3, 0.5, 0.7 and
            // 0.9.
            gradient.setColorAt((i + 0.5) / swatches, bandSwatches_[i]);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawRoundedRect(rect, bandRadius_, bandRadius_);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(withOpacity(tickColor, 0.4), 1));
        painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), bandRadius_, bandRadius_);
    }
    // The label style at the user's text scale.
    QFont font = labelFont_;
    const double scale = textScale_ > 0 && std::isfinite(textScale_) ? textScale_ : 1.0;
    // A QFont holds either a pixel size or a point size and reports -1 for the other, so the one
    // in use is scaled.
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    } else if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    // Only ticks in view are visited. Around 1.00, with a width of 400 and 800 pixels per unit,
    // that is 75 to 125.
    const qint64 from = static_cast<qint64>(std::floor((c - w / (2 * p)) * t));
    const qint64 to = static_cast<qint64>(std::ceil((c + w / (2 * p)) * t));
    const qint64 neutral = std::llround(neutralValue_ * t);
    for (qint64 i = from; i <= to; ++i) {
        const double u = double(i) / t;
        if (!std::isfinite(u) || !range_.contains(u)) {
            continue;
        }
        const double x = (u - c) * p + w / 2;
        const double fade = fadeAt(x);
        const bool isNeutral = i == neutral;
        const bool labelled = isNeutral || (interval > 0 && i % interval == 0) || t == 1;
        // The ticks at the bounds get the full length even without a label, so the ends of the
        // range stand out.
        const bool atBound = (range_.minimum && std::abs(u - *range_.minimum) < 1e-10) ||
                             (range_.maximum && std::abs(u - *range_.maximum) < 1e-10);
        QColor labelColour;
        if (band) {
            painter->setPen(QPen(withOpacity(bandTick(u), fade * (isNeutral ? 1.0 : 0.7)), 1));
            painter->drawLine(QPointF(x, isNeutral ? 14 : 29), QPointF(x, 38));
            labelColour = withOpacity(isNeutral ? highlight : tickColor, fade);
        } else {
            labelColour = withOpacity(isNeutral ? highlight : tickColor, fade * (labelled ? 1.0 : 0.7));
            painter->setPen(QPen(labelColour, 1));
            painter->drawLine(QPointF(x, isNeutral ? 4 : 12), QPointF(x, labelled || atBound ? 36 : 25));
        }
        if (labelled) {
            painter->setPen(labelColour);
            const QString text = tickLabel(u);
            const double textWidth = metrics.horizontalAdvance(text);
            painter->drawText(QRectF(x - textWidth / 2, 44, textWidth + 1, metrics.height()), Qt::AlignCenter, text);
        }
    }
    if (s > 1) {
        const double marks = double(t) * s;
        // Half a step wider than the range, so the first and last step also have fine marks on
        // their outer side, as far as the band reaches.
        AdjustmentRange widened = range_;
        if (widened.minimum) {
            *widened.minimum -= 0.5 / t;
        }
        if (widened.maximum) {
            *widened.maximum += 0.5 / t;
        }
        for (qint64 j = from * s; j <= to * s; ++j) {
            // These positions already carry a full tick from the loop above.
            if (j % s == 0) {
                continue;
            }
            const double o = double(j) / marks;
            if (!widened.contains(o)) {
                continue;
            }
            const double x = (o - c) * p + w / 2;
            painter->setPen(QPen(withOpacity(band ? bandTick(o) : tickColor, fadeAt(x) * 0.4), 1));
            painter->drawLine(QPointF(x, 34), QPointF(x, 38));
        }
    }
    painter->setPen(QPen(highlight, 2));
    if (band) {
        // The marker is split around the band; across it, the line takes the tick colour of the
        // swatch under the centre.
        painter->drawLine(QPointF(w / 2, 0), QPointF(w / 2, 14));
        painter->drawLine(QPointF(w / 2, 38), QPointF(w / 2, 44));
        painter->setPen(QPen(bandTick(c), 2));
        painter->drawLine(QPointF(w / 2, 14), QPointF(w / 2, 38));
    } else {
        painter->drawLine(QPointF(w / 2, 0), QPointF(w / 2, 40));
    }
    if (focusBorderShown()) {
        const double radius = cornerRadius();
        // The half-pixel inset of the rectangle keeps the one-pixel line inside the item's clip.
        painter->setPen(QPen(primaryColor_, 1));
        painter->drawRoundedRect(QRectF(0.5, 0.5, w - 1, height() - 1), radius, radius);
    }
}

} // namespace tarlo
