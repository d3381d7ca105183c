#pragma once

#include <exception>

namespace tarlo {

class WatchQuery;

// The error the watch's last run failed with, as it was thrown; none
// after a successful run. A holder that passes the failure on keeps its
// type this way, where errorText() has only its text.
std::exception_ptr watchFailure(const WatchQuery& watch);

} // namespace tarlo
