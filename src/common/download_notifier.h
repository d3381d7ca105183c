#pragma once

#include <qcoro/qcorotask.h>

namespace tarlo {

// The download-progress notification. A Linux desktop has none, so there is
// nothing to dismiss; sign-out still calls it as one of its steps.
class DownloadNotifier {
public:
    QCoro::Task<void> dismissProgress() { co_return; }
};

} // namespace tarlo
