/*
 * Counts one-shot shell requests and keeps the quick-search flag; every bump signals, a flag write
 * only when the value differs.
 */
#include "routing/shell_requests.h"

namespace tarlo {

void ShellRequests::bump(ShellRequest request)
{
    counters_[int(request)] = counters_[int(request)] + 1;
    emit requested(request);
}

void ShellRequests::setQuickSearchOverlayVisible(bool visible)
{
    if (visible != quickSearchVisible_) {
        quickSearchVisible_ = visible;
        emit quickSearchOverlayVisibleChanged();
    }
}

} // namespace tarlo
