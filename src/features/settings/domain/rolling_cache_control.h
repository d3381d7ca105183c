#pragma once

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace tarlo {

// What the storage page asks of the rolling cache: trim it to a new budget
// and empty it. The downloads feature's cache manager answers it, so
// settings needs nothing of downloads.
class RollingCacheControl {
public:
    virtual ~RollingCacheControl() = default;
    // Evicts the least recently used rolling files, skipping those of the
    // protected songs, until the rest fit the budget (none for 0 or less).
    virtual QCoro::Task<void> enforceBudget(QSet<QString> protectedSongIds, qint64 budgetBytes) = 0;
    virtual QCoro::Task<void> clearRollingCache() = 0;
};

} // namespace tarlo
