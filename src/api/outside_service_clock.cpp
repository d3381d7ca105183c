/*
 * Supplies the real clocks: steady time cut to whole milliseconds, and the current local date and
 * time.
 */
#include "api/outside_service_clock.h"

namespace tarlo {

OutsideServiceClock OutsideServiceClock::system()
{
    return {[] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
            },
            [] { return QDateTime::currentDateTime(); }};
}

} // namespace tarlo
