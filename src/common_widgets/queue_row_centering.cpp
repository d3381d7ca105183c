/*
 * A one-shot state machine: setCurrentIndex() arms it, pass() advances it frame by frame, and the
 * time limit, a negative index or touch() ends it through finish().
 */
#include "common_widgets/queue_row_centering.h"

namespace tarlo {

void QueueRowCentering::setCurrentIndex(int index)
{
    if (index == currentIndex_) {
        return;
    }
    currentIndex_ = index;
    emit currentIndexChanged();
    // scheduled_ is never reset, so a later index cannot restart the centering, and a touch before
    // the first index rules it out.
    if (!scheduled_ && index >= 0 && !userInteracted_) {
        scheduled_ = true;
        active_ = true;
        emit activeChanged();
    }
}

bool QueueRowCentering::pass(double frameMs)
{
    if (!active_) {
        return false;
    }
    elapsedMs_ = frameMs;
    emit elapsedChanged();
    if (currentIndex_ < 0) {
        finish();
        return false;
    }
    // The frame that reaches the limit still answers true, so the row is placed once more after
    // active_ is cleared.
    if (frameMs >= kSettleMs) {
        finish();
    }
    return true;
}

void QueueRowCentering::touch()
{
    if (userInteracted_) {
        return;
    }
    userInteracted_ = true;
    if (active_) {
        finish();
    } else {
        emit activeChanged();
    }
}

void QueueRowCentering::finish()
{
    active_ = false;
    emit activeChanged();
    emit finished();
}

} // namespace tarlo
