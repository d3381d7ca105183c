#pragma once

#include "database/tarlo_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tarlo {

// The rolling cache's bookkeeping used by playback; its eviction and sweep
// belong to the playback engine and are added to this class there.
class RollingCacheManager {
public:
    explicit RollingCacheManager(TarloDatabase& database);

    // Follows the song's identity aliases to its newest id and marks that
    // song's cached file as used now.
    QCoro::Task<void> touch(QString songId);

private:
    TarloDatabase& database_;
};

} // namespace tarlo
