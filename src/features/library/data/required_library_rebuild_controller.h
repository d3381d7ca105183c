#pragma once

#include "common/required_hook.h"
#include "common/completer.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/domain/required_library_rebuild.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/domain/server_config_model.h"
#include "features/server/domain/server_reachability_controller.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <tuple>

namespace tarlo {

class TarloDatabase;

// Drives the full rebuild of the local library that some situations demand
// before the library may be used: clears the caches the reason asks for,
// waits for a network and the server (and mobile-data consent on a metered
// connection), runs a forced full sync, verifies the result and ends in
// complete or failed. Failures are states, never exceptions. One instance
// per reason; it starts itself when built.
class RequiredLibraryRebuildController : public QObject {
    Q_OBJECT
public:
    // The library sync controller's operations the rebuild calls.
    struct SyncOperations {
        std::function<QCoro::Task<LibrarySyncState>(bool manual, bool silent, LibrarySyncRunOptions options)>
            requestLibrarySync;
        std::function<QCoro::Task<void>()> waitForActiveRun;
        std::function<QCoro::Task<LibrarySyncState>(bool allowMeteredBroadOverride)> syncNow;
    };
    // Over the one controller of the application; calls after it is gone
    // end cancelled.
    static SyncOperations syncOperationsOf(LibrarySyncController& controller);

    // Everything is read at the moment of use.
    struct Inputs {
        TarloDatabase* database = nullptr;
        // None while the configuration has no data or no server.
        RequiredHook<std::optional<ServerConfigModel>()> readServer;
        RequiredHook<ServerReachabilityStatus()> readReachability;
        RequiredHook<SyncNetworkPolicy()> readNetworkPolicy;
        SyncOperations sync;
        // The library cache reset (rolling cache, cover art, library
        // metadata, integration caches; downloads stay).
        RequiredHook<QCoro::Task<void>()> resetLibraryCache;
        // cacheUpgrade: the reset the cache-system upgrade holds, the record
        // of the current library cache epoch and whether an upgrade is still
        // needed, asked afresh.
        RequiredHook<QCoro::Task<void>()> resetLibraryCacheForUpgrade;
        RequiredHook<QCoro::Task<void>()> recordLibraryCacheEpoch;
        RequiredHook<QCoro::Task<bool>()> recheckCacheUpgradeNeeded;
        // initialLogin: what its completion record needs and what follows it.
        RequiredHook<QCoro::Task<std::optional<qint64>>()> readLibraryCacheEpoch;
        std::optional<QString> requiredSyncModelVersion = QString::fromLatin1(
            LibrarySyncController::kRequiredSyncModelVersion);
        RequiredHook<void()> invalidateInitialSyncRequired;
        RequiredHook<void()> showInitialSyncCompletionWarning;
        RequiredHook<void(bool adoptAllRecognised)> readoptPermanentDownloads;
        // cancelAndSignOut: the sign-out (local data kept) and the reload of
        // the server configuration.
        RequiredHook<QCoro::Task<void>(bool clearServerData)> signOut;
        RequiredHook<QCoro::Task<void>()> reloadServerConfig;
    };

    RequiredLibraryRebuildController(RequiredLibraryRebuildReason reason, Inputs inputs, QObject* parent = nullptr);
    ~RequiredLibraryRebuildController() override;

    RequiredLibraryRebuildReason reason() const { return reason_; }
    const RequiredLibraryRebuildState& state() const { return state_; }

    QCoro::Task<void> start();
    QCoro::Task<void> retry();
    QCoro::Task<void> startUsingMobileData();
    // Stops the rebuild and signs out, keeping local data. Only a failure of
    // the sign-out itself reaches the caller.
    QCoro::Task<void> cancelAndSignOut();

    // The owner forwards these: the server configuration changed (a new
    // signed-in identity rebuilds), the reachability and the network policy.
    void onServerConfigChanged();
    void onReachabilityChanged(ServerReachabilityStatus status);
    void onNetworkPolicyChanged(const SyncNetworkPolicy& policy);

    // A run or a cancel-and-sign-out is in flight: the owner must not
    // dispose the controller meanwhile.
    bool isKeptAlive() const { return keepAlive_ > 0; }
    // After this nothing changes the state any more.
    void dispose();
    int generation() const { return generation_; }

signals:
    void stateChanged(const tarlo::RequiredLibraryRebuildState& state);
    void keptAliveChanged(bool keptAlive);

private:
    using Identity = std::tuple<std::optional<qint64>, QString, QString>;

    void build();
    QCoro::Task<void> beginRun(bool allowMobileData);
    QCoro::Task<void> runRebuild(bool allowMobileData);
    QCoro::Task<void> clearLibraryCaches();
    QCoro::Task<LibrarySyncState> requestInitialSync(bool allowMobileData);
    QCoro::Task<bool> verifyRebuiltLibrary(LibrarySyncState result);
    QCoro::Task<bool> isDamaged(std::exception_ptr error);
    bool isCurrentGeneration(int value) const;
    void setState(RequiredLibraryRebuildState state);
    void retain();
    void release();

    RequiredLibraryRebuildReason reason_;
    Inputs inputs_;
    RequiredLibraryRebuildState state_;
    std::optional<Identity> identity_;
    std::optional<Completer<Unit>> activeRun_;
    int activeRunGeneration_ = 0;
    int generation_ = 0;
    bool cacheCleared_ = false;
    bool mounted_ = true;
    int keepAlive_ = 0;
};

} // namespace tarlo
