#pragma once

#include "features/server/data/initial_sync_requirement.h"
#include "providers/async_value.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class CacheSystemUpgradeService;

// The checks that gate the routed application: whether the signed-in
// server still needs its first library sync, a library rebuild after a
// cache-epoch change, and the onboarding. The last two answer true, false
// or none (not known yet). Kept for the life of the graph.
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
    // The same, awaiting the new answer (a failed check throws).
    QCoro::Task<bool> recheckCacheSystemUpgradeNow();

    // Recomputed whenever the server configuration changes; refreshed by a
    // rebuild that ended the requirement.
    AsyncCell<bool>& initialSyncRequired() { return *initialSyncRequired_; }
    // Computes again keeping the earlier answer readable meanwhile (an input
    // change instead reads as loading until the new answer).
    void refreshInitialSyncRequired();
    // The session route phase of the configuration and the requirement.
    SessionRoutePhase sessionRoutePhase() const;
    // The one-shot notice that the first sync left items still syncing.
    InitialSyncCompletionWarningController& initialSyncCompletionWarning() { return *warning_; }
    // The epoch is read only once no library sync run is in flight; none
    // waits while no sync controller is given.
    void setActiveRunWaiter(std::function<QCoro::Task<void>()> waitForActiveRun);

private:
    void rebuildServiceIfServerChanged();
    void updateRequired();
    void updateOnboardingRequired();
    void reloadInitialSyncRequired();
    QCoro::Task<std::optional<int>> currentEpochFor(quint64 serviceGeneration);

    AppGraph& graph_;
    AsyncCell<std::optional<int>>* epoch_ = nullptr;
    StateCell* serviceCell_ = nullptr;
    AsyncCell<bool>* needed_ = nullptr;
    ValueCell<std::optional<bool>>* required_ = nullptr;
    StreamCell<qint64>* onboardingVersion_ = nullptr;
    ValueCell<std::optional<bool>>* onboardingRequired_ = nullptr;
    AsyncCell<bool>* initialSyncRequired_ = nullptr;
    bool initialSyncReloading_ = true;
    struct RequirementInputs {
        bool loaded = false;
        bool signedIn = false;
        std::optional<qint64> id;
        std::optional<QDateTime> lastSynced;
        bool operator==(const RequirementInputs&) const = default;
    };
    std::optional<RequirementInputs> requirementInputs_;
    StateCell* warningCell_ = nullptr;
    InitialSyncCompletionWarningController* warning_ = nullptr;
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
// The phase's requirement inputs from the cell: a failure (retry pending
// included) is a failure; a computation under way is loading after an input
// change or without an earlier answer, else the earlier answer.
SessionRouteInputs sessionRouteInputsOf(bool configLoaded, bool signedIn, const AsyncValue<bool>& required,
                                        bool reloading);

} // namespace tarlo
