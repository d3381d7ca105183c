#pragma once

#include "providers/async_value.h"
#include "providers/library_cells.h"
#include "providers/value_cell.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class CacheSystemUpgradeService;

// The two checks that gate the routed application besides the session:
// a library rebuild after a cache-epoch change, and the onboarding. Each
// answers true, false or none (not known yet). Kept for the life of the
// graph.
class SessionGateCells {
public:
    explicit SessionGateCells(AppGraph& graph);
    ~SessionGateCells();

    // The epoch of the running version; none when it cannot be had.
    AsyncCell<std::optional<int>>& libraryCacheEpoch() { return *epoch_; }
    // The epoch once its cell has answered, without waiting for a sync run
    // (a run that records it asks from inside); none when it failed or went.
    QCoro::Task<std::optional<int>> currentLibraryCacheEpoch();
    // The upgrade service of the signed-in server's id (none signed in:
    // no id); rebuilt when that id changes.
    StateCell& cacheSystemUpgradeServiceCell() { return *serviceCell_; }
    std::shared_ptr<CacheSystemUpgradeService> cacheSystemUpgradeService() const { return service_; }
    AsyncCell<bool>& cacheSystemUpgradeNeeded() { return *needed_; }
    ValueCell<std::optional<bool>>& cacheSystemUpgradeRequired() { return *required_; }
    // The stored onboarding version, 0 without a settings row.
    StreamCell<qint64>& onboardingVersion() { return *onboardingVersion_; }
    ValueCell<std::optional<bool>>& onboardingRequired() { return *onboardingRequired_; }

    // Checks the epoch again (after a rebuild stored the new one).
    void recheckCacheSystemUpgrade();
    // The epoch is read only once no library sync run is in flight; none
    // waits while no sync controller is given.
    void setActiveRunWaiter(std::function<QCoro::Task<void>()> waitForActiveRun);

private:
    void rebuildServiceIfServerChanged();
    void updateRequired();
    void updateOnboardingRequired();
    QCoro::Task<std::optional<int>> currentEpochFor(quint64 serviceGeneration);

    AppGraph& graph_;
    AsyncCell<std::optional<int>>* epoch_ = nullptr;
    StateCell* serviceCell_ = nullptr;
    AsyncCell<bool>* needed_ = nullptr;
    ValueCell<std::optional<bool>>* required_ = nullptr;
    StreamCell<qint64>* onboardingVersion_ = nullptr;
    ValueCell<std::optional<bool>>* onboardingRequired_ = nullptr;
    std::shared_ptr<CacheSystemUpgradeService> service_;
    std::optional<std::optional<qint64>> serviceServerId_;
    quint64 serviceGeneration_ = 0;
    std::function<QCoro::Task<void>()> waitForActiveRun_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

// The router's answers from the check states: none while loading for the
// first time, true when the last check failed, else its value.
std::optional<bool> cacheUpgradeRequiredOf(bool configLoaded, bool signedIn, const AsyncValue<bool>& needed);
std::optional<bool> onboardingRequiredOf(const AsyncValue<qint64>& version);

} // namespace tarlo
