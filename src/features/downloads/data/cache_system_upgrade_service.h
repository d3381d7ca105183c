#pragma once

#include "database/tarlo_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// The epoch of the running version, within 5 s; none (with the warning
// "Library cache epoch unavailable: <type>.") when the version cannot be
// had or read.
QCoro::Task<std::optional<int>> libraryCacheEpochWithin(std::function<QCoro::Task<QString>()> appVersion,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whether the local library must be rebuilt because the application moved
// to a new library cache epoch.
class CacheSystemUpgradeService {
public:
    CacheSystemUpgradeService(TarloDatabase& database, std::optional<qint64> signedInServerId,
                              std::function<QCoro::Task<std::optional<int>>()> currentEpoch);

    // False only for a signed-in server that has never synced.
    QCoro::Task<bool> libraryIsPopulated();
    // A different epoch and a populated library; a different epoch with an
    // empty library is stored at once and needs nothing.
    QCoro::Task<bool> isLibraryCacheResetNeeded();
    // After a rebuild for the new epoch: stores it (nothing without one).
    QCoro::Task<void> markCurrentEpoch();

private:
    TarloDatabase& database_;
    std::optional<qint64> serverId_;
    std::function<QCoro::Task<std::optional<int>>()> currentEpoch_;
};

} // namespace tarlo
