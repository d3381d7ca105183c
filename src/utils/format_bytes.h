#pragma once

#include <QString>

namespace tarlo {

// "1023 B", "1.5 KB", "1.5 MB", "2.00 GB". The unit is chosen before
// rounding, so 1048575 bytes is "1024.0 KB".
QString formatBytes(qint64 bytes);

} // namespace tarlo
