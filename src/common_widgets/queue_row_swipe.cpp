/*
 * Turns swipe progress into a threshold state with haptics and guards the removal that follows.
 * update() follows the drag, release() confirms it only when the threshold was reached, and
 * beginRemoval() and endRemoval() bracket the removal, the latter clearing the flags for a row
 * that stays.
 */
#include "common_widgets/queue_row_swipe.h"

#include "common_widgets/tarlo_haptics.h"

namespace tarlo {

void QueueRowSwipe::update(double progress)
{
    // Strictly above: a progress of exactly 0.45 is not yet reached.
    const bool reached = progress > kDismissThreshold;
    const bool crossed = reached != lastReached_;
    // Stored before the confirmed case is sorted out, so a crossing made while the row animates is
    // not reported late as a new one.
    lastReached_ = reached;
    if (dismissConfirmed_) {
        // The row animates out: no threshold feedback meanwhile.
        if (progress == 0.0) {
            dismissConfirmed_ = false;
            emit stateChanged();
        }
    } else if (crossed) {
        thresholdReached_ = reached;
        emit stateChanged();
        TarloHaptics::play(HapticCategory::listsAndMenus, reached ? Haptic::thresholdOn : Haptic::thresholdOff);
    }
    setSwiping(progress > 0.0);
}

bool QueueRowSwipe::release()
{
    if (dismissConfirmed_ || removing_ || !thresholdReached_) {
        return false;
    }
    dismissConfirmed_ = true;
    emit stateChanged();
    TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::reject);
    return true;
}

bool QueueRowSwipe::beginRemoval()
{
    if (removing_) {
        return false;
    }
    removing_ = true;
    emit stateChanged();
    // Emits only if a swipe was under way; a removal asked for by a button leaves swiping_ as it
    // was.
    setSwiping(false);
    return true;
}

void QueueRowSwipe::endRemoval()
{
    dismissConfirmed_ = false;
    thresholdReached_ = false;
    removing_ = false;
    emit stateChanged();
}

void QueueRowSwipe::setSwiping(bool swiping)
{
    if (swiping != swiping_) {
        swiping_ = swiping;
        emit swipingChanged(swiping);
    }
}

} // namespace tarlo
