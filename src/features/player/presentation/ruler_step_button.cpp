/*
 * Steps a value through callbacks, once for a press or on a timer for a long press, with
 * stopRepeat() as the common way out of a repeat.
 */
#include "features/player/presentation/ruler_step_button.h"

namespace tarlo {

RulerStepButton::RulerStepButton(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions))
{
    timer_.setInterval(kRepeatInterval);
    connect(&timer_, &QTimer::timeout, this, &RulerStepButton::repeatTick);
}

RulerStepButton::~RulerStepButton()
{
    // Going away ends the repeat without reporting an end.
    timer_.stop();
}

void RulerStepButton::update(bool enabled, const QString& tooltip)
{
    if (enabled == enabled_ && tooltip == tooltip_) {
        return;
    }
    enabled_ = enabled;
    tooltip_ = tooltip;
    emit changed();
    // By the time the deferred call runs the button may be enabled again, and then the repeat goes
    // on.
    if (!enabled_ && timer_.isActive()) {
        // Disabled while repeating: the repeat stops after this frame.
        QTimer::singleShot(0, this, [this] {
            if (!enabled_) {
                stopRepeat();
            }
        });
    }
}

// A missing onStep counts as a refused step.
bool RulerStepButton::step()
{
    const bool stepped = actions_.onStep && actions_.onStep();
    if (stepped && actions_.click) {
        actions_.click();
    }
    return stepped;
}

void RulerStepButton::press()
{
    if (!enabled_) {
        return;
    }
    if (step() && actions_.onEnd) {
        actions_.onEnd();
    }
}

// The first step is immediate and the timer starts only if it was taken, so a refused one leaves
// nothing to end.
void RulerStepButton::longPressStart()
{
    if (!enabled_) {
        return;
    }
    if (step()) {
        timer_.start();
        emit changed();
    }
}

void RulerStepButton::repeatTick()
{
    if (!timer_.isActive()) {
        return;
    }
    if (!step()) {
        stopRepeat();
    }
}

void RulerStepButton::longPressEnd()
{
    stopRepeat();
}

// The check makes the end count once: a release after a refused step finds the timer stopped.
// Stopping comes before the signal so that repeating already reads false.
void RulerStepButton::stopRepeat()
{
    if (!timer_.isActive()) {
        return;
    }
    timer_.stop();
    emit changed();
    if (actions_.onEnd) {
        actions_.onEnd();
    }
}

} // namespace tarlo
