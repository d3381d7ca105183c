/*
 * Rebuilds the local library in one run per generation: clear the caches, pass the network gate,
 * sync, verify, and publish the stages through setState(). build() and cancelAndSignOut() raise
 * generation_, and a run that returns from an await compares its own number with it and stays
 * silent when they differ. The gate does not wait; it ends the run in a waiting state, and the
 * change handlers or a user action start a new one. beginRun() lets simultaneous callers share one
 * run and holds the keep-alive count meanwhile. cacheCleared_ lasts for a generation, so a later
 * attempt goes straight to the gate.
 */
#include "features/library/data/required_library_rebuild_controller.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/database_damage.h"
#include "database/database_errors.h"
#include "database/tarlo_database.h"
#include "features/server/data/initial_sync_requirement.h"

#include <QPointer>
#include <QTimer>

namespace tarlo {

namespace {
using Status = RequiredLibraryRebuildStatus;
using Failure = RequiredLibraryRebuildFailure;
using Reason = RequiredLibraryRebuildReason;

// A run cut short by the end of its session: its work was cancelled (a
// sign-out, the app closing) or the server row it rebuilds for is gone.
// Nothing failed; the page that showed it is on its way out.
bool endedWithTheSession(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
        // null; runRebuild passes current_exception() from inside a catch block, where it is set.
        std::rethrow_exception(error);
    } catch (const OperationCancelledException&) {
        return true;
    } catch (const ServerNotConfiguredException&) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

RequiredLibraryRebuildController::SyncOperations
RequiredLibraryRebuildController::syncOperationsOf(LibrarySyncController& controller)
{
    // A QPointer turns null when the controller is destroyed, so the stored operations may outlive
    // it. The two sync calls then throw OperationCancelledException, which runRebuild treats as
    // the end of the session and answers with idle instead of failed.
    const QPointer<LibrarySyncController> target(&controller);
    SyncOperations ops;
    ops.requestLibrarySync = [target](bool manual, bool silent,
                                      LibrarySyncRunOptions options) -> QCoro::Task<LibrarySyncState> {
        if (!target) {
            throw OperationCancelledException();
        }
        co_return co_await target->requestLibrarySync(manual, silent, std::move(options));
    };
    // With the controller gone there is no run left to wait for, so this operation returns
    // normally where the other two throw.
    ops.waitForActiveRun = [target]() -> QCoro::Task<void> {
        if (!target) {
            co_return;
        }
        co_await target->waitForActiveRun();
    };
    ops.syncNow = [target](bool allowMetered) -> QCoro::Task<LibrarySyncState> {
        if (!target) {
            throw OperationCancelledException();
        }
        co_return co_await target->syncNow(allowMetered);
    };
    return ops;
}

RequiredLibraryRebuildController::RequiredLibraryRebuildController(RequiredLibraryRebuildReason reason,
                                                                   Inputs inputs, QObject* parent)
    : QObject(parent)
    , reason_(reason)
    , inputs_(std::move(inputs))
{
    build();
}

RequiredLibraryRebuildController::~RequiredLibraryRebuildController() = default;

void RequiredLibraryRebuildController::dispose()
{
    // Makes isCurrentGeneration() false for every number, so a run in flight stops publishing at
    // its next check.
    mounted_ = false;
}

// Starts a new generation for the server identity that holds now, on construction and after an
// identity change. A run of the previous generation is not stopped; it finds its number outdated,
// say 1 against 2, and leaves the new state alone. Without a server no start is queued and the
// controller stays idle.
void RequiredLibraryRebuildController::build()
{
    const auto server = inputs_.readServer();
    identity_.reset();
    if (server) {
        identity_ = Identity{server->id, server->url, server->username};
    }
    ++generation_;
    cacheCleared_ = false;
    setState(RequiredLibraryRebuildState::of(Status::idle));
    if (identity_) {
        // After build has returned its state, like a microtask.
        const QPointer<RequiredLibraryRebuildController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->mounted_) {
                launchDetached(self->start(), QStringLiteral("Required library rebuild start"));
            }
        });
    }
}

void RequiredLibraryRebuildController::onServerConfigChanged()
{
    if (!mounted_) {
        return;
    }
    const auto server = inputs_.readServer();
    std::optional<Identity> next;
    if (server) {
        next = Identity{server->id, server->url, server->username};
    }
    // Only id, url and username are compared, so a change elsewhere in the configuration, such as
    // a new lastSynced, does not throw away the run in progress.
    if (next != identity_) {
        build();
    }
}

void RequiredLibraryRebuildController::onReachabilityChanged(ServerReachabilityStatus status)
{
    if (!mounted_) {
        return;
    }
    const Status s = state_.status;
    // waitingForNetwork needs online to go on, while checkingNetwork ends with either outcome: the
    // new run goes through the gate again and settles there.
    if ((s == Status::waitingForNetwork && status == ServerReachabilityStatus::online)
        || (s == Status::checkingNetwork && status != ServerReachabilityStatus::checking)) {
        launchDetached(start(), QStringLiteral("Required library rebuild start"));
    }
}

void RequiredLibraryRebuildController::onNetworkPolicyChanged(const SyncNetworkPolicy& policy)
{
    if (!mounted_) {
        return;
    }
    const Status s = state_.status;
    if ((s == Status::waitingForNetwork && policy.networkType != NetworkType::offline) || s == Status::checkingNetwork) {
        launchDetached(start(), QStringLiteral("Required library rebuild start"));
    }
    // Reads state_ again instead of s: a QCoro task begins to run as soon as it is called, so the
    // start above may already have changed the state.
    if (state_.status == Status::waitingForMobileConsent && !policy.metered) {
        launchDetached(start(), QStringLiteral("Required library rebuild start"));
    }
}

QCoro::Task<void> RequiredLibraryRebuildController::start()
{
    return beginRun(false);
}

QCoro::Task<void> RequiredLibraryRebuildController::retry()
{
    return beginRun(false);
}

// The permission travels as an argument and is not stored. A later retry() on a metered connection
// stops at waitingForMobileConsent again.
QCoro::Task<void> RequiredLibraryRebuildController::startUsingMobileData()
{
    return beginRun(true);
}

bool RequiredLibraryRebuildController::isCurrentGeneration(int value) const
{
    return mounted_ && value == generation_;
}

void RequiredLibraryRebuildController::setState(RequiredLibraryRebuildState state)
{
    if (state == state_) {
        return;
    }
    // Stored before the signal goes out, so a slot that calls state() sees the new value.
    state_ = std::move(state);
    emit stateChanged(state_);
}

// Counts holders, because cancelAndSignOut() can overlap a run: the count then goes 0, 1, 2, 1, 0,
// and keptAliveChanged is sent once with true and once with false. Each retain() needs exactly one
// release().
void RequiredLibraryRebuildController::retain()
{
    if (keepAlive_++ == 0) {
        emit keptAliveChanged(true);
    }
}

void RequiredLibraryRebuildController::release()
{
    if (--keepAlive_ == 0) {
        emit keptAliveChanged(false);
    }
}

QCoro::Task<void> RequiredLibraryRebuildController::beginRun(bool allowMobileData)
{
    if (!mounted_ || !inputs_.readServer()) {
        co_return;
    }
    // A second caller joins the run of this generation; its permission has
    // no effect on it.
    if (activeRun_ && activeRunGeneration_ == generation_) {
        // Copied before the wait, because the caller that started the run resets activeRun_ when
        // it ends.
        const Completer<Unit> running = *activeRun_;
        co_await running.wait();
        co_return;
    }
    retain();
    // Also reached while a run of an older generation is in flight. The new run takes its place in
    // activeRun_, and the old one ends at its next generation check.
    activeRunGeneration_ = generation_;
    const Completer<Unit> run = share(runRebuild(allowMobileData));
    activeRun_ = run;
    const QPointer<RequiredLibraryRebuildController> self(this);
    try {
        co_await run.wait();
    } catch (...) {
        // runRebuild turns its failures into states.
    }
    // The controller may have been destroyed during the wait. activeRun_ is cleared only if it
    // still holds this run; otherwise it belongs to a newer one that callers must still be able to
    // join.
    if (self) {
        if (activeRun_ && *activeRun_ == run) {
            activeRun_.reset();
        }
        self->release();
    }
}

QCoro::Task<void> RequiredLibraryRebuildController::clearLibraryCaches()
{
    // The upgrade has a reset of its own. The epoch that goes with it is recorded in runRebuild
    // only after the rebuilt library has been verified.
    if (reason_ == Reason::cacheUpgrade) {
        co_await inputs_.resetLibraryCacheForUpgrade();
        co_return;
    }
    co_await inputs_.resetLibraryCache();
}

// Looks at the error itself first and asks the database for a verdict only if the error points to
// damage. Without a database the answer is false, so runRebuild reports an ordinary
// cacheResetFailed.
QCoro::Task<bool> RequiredLibraryRebuildController::isDamaged(std::exception_ptr error)
{
    if (!isDatabaseDamageError(error) || !inputs_.database) {
        co_return false;
    }
    const DamageVerdict verdict = co_await inputs_.database->verifyDamage(error);
    co_return verdict == DamageVerdict::damaged;
}

QCoro::Task<void> RequiredLibraryRebuildController::runRebuild(bool allowMobileData)
{
    const QPointer<RequiredLibraryRebuildController> self(this);
    const int generation = generation_;
    const auto current = [self, generation] { return self && self->isCurrentGeneration(generation); };

    // An initial login clears nothing. For the other reasons the flag keeps a run that follows a
    // network wait or a failed sync from clearing a second time.
    if (reason_ != Reason::initialLogin && !cacheCleared_) {
        setState(RequiredLibraryRebuildState::of(Status::clearingCache));
        // C++ does not allow co_await inside a catch block, so the exception is carried out of it
        // before isDamaged() is awaited.
        std::exception_ptr failure;
        try {
            co_await clearLibraryCaches();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLogger::warning(QStringLiteral("Library cache reset failed: ") + typeNameOf(failure) + QLatin1Char('.'));
            const bool damaged = co_await isDamaged(failure);
            // A damaged database: its repair flow takes over from here.
            if (!damaged && current()) {
                setState(RequiredLibraryRebuildState::failed(Failure::cacheResetFailed));
            }
            co_return;
        }
        if (!current()) {
            co_return;
        }
        // Set only after the generation check: a reset that ends after build() must not mark the
        // new generation as cleared.
        cacheCleared_ = true;
    }

    // The network gate.
    const ServerReachabilityStatus reachability = inputs_.readReachability();
    const SyncNetworkPolicy policy = inputs_.readNetworkPolicy();
    // Offline is tested before checking, and both before mobile data, so consent is asked for only
    // when it is the last thing in the way.
    if (reachability == ServerReachabilityStatus::offline || policy.networkType == NetworkType::offline) {
        setState(RequiredLibraryRebuildState::of(Status::waitingForNetwork));
        co_return;
    }
    if (reachability == ServerReachabilityStatus::checking) {
        setState(RequiredLibraryRebuildState::of(Status::checkingNetwork));
        co_return;
    }
    if (policy.metered && !allowMobileData) {
        setState(RequiredLibraryRebuildState::of(Status::waitingForMobileConsent));
        co_return;
    }

    try {
        setState(RequiredLibraryRebuildState::of(Status::syncing));
        LibrarySyncState result;
        if (reason_ == Reason::initialLogin) {
            result = co_await requestInitialSync(allowMobileData);
        } else {
            LibrarySyncRunOptions options;
            options.forceFull = true;
            options.allowMeteredBroadOverride = allowMobileData;
            if (reason_ != Reason::cacheUpgrade) {
                options.repairOrigin = SyncRunOrigin::cacheReset;
            }
            result = co_await inputs_.sync.requestLibrarySync(true, false, options);
        }
        // cancelAndSignOut() raises the generation, so the result of a sync that ends after it is
        // dropped here.
        if (!current() || state_.status == Status::cancelling) {
            co_return;
        }
        // An initial login is judged by usability, the other reasons by the sync status; for both,
        // a library with details still pending is enough. An accepted result must then also pass
        // verifyRebuiltLibrary().
        const bool partiallyUsable = result.isUsableWithIncompleteDetails();
        const bool accepted = reason_ == Reason::initialLogin
                                  ? (result.isFullyUsable() || partiallyUsable)
                                  : (result.status == LibrarySyncStatus::succeeded || partiallyUsable);
        bool verified = false;
        if (accepted) {
            verified = co_await verifyRebuiltLibrary(result);
        }
        if (!accepted || !verified) {
            if (current()) {
                std::optional<QString> message;
                if (!result.isDatabaseBusyFailure()) {
                    message = result.errorMessage;
                }
                setState(RequiredLibraryRebuildState::failed(Failure::incomplete, message));
            }
            co_return;
        }
        if (!current() || state_.status == Status::cancelling) {
            co_return;
        }
        if (reason_ == Reason::cacheUpgrade) {
            // Recorded before the recheck, which asks afresh whether the upgrade is still due. If
            // it is, the run ends in cacheRenewalPending although the sync itself went through.
            co_await inputs_.recordLibraryCacheEpoch();
            if (!current()) {
                co_return;
            }
            const bool stillNeeded = co_await inputs_.recheckCacheUpgradeNeeded();
            if (!current()) {
                co_return;
            }
            if (stillNeeded) {
                setState(RequiredLibraryRebuildState::failed(Failure::cacheRenewalPending));
                co_return;
            }
        }
        if (!current() || state_.status == Status::cancelling) {
            co_return;
        }
        if (reason_ == Reason::initialLogin) {
            inputs_.invalidateInitialSyncRequired();
            // Passes true only after a fully usable sync; with details still missing,
            // adoptAllRecognised is false.
            inputs_.readoptPermanentDownloads(!partiallyUsable);
        }
        if (partiallyUsable) {
            inputs_.showInitialSyncCompletionWarning();
        }
        setState(RequiredLibraryRebuildState::of(Status::complete));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (endedWithTheSession(error)) {
            if (current() && state_.status != Status::cancelling) {
                setState(RequiredLibraryRebuildState::of(Status::idle));
            }
            co_return;
        }
        AppLogger::warning(QStringLiteral("Library rebuild failed: ") + typeNameOf(error) + QLatin1Char('.'));
        if (current() && state_.status != Status::cancelling) {
            setState(RequiredLibraryRebuildState::failed(Failure::incomplete));
        }
    }
}

QCoro::Task<LibrarySyncState> RequiredLibraryRebuildController::requestInitialSync(bool allowMobileData)
{
    // A sync already under way may finish first. The server is read after it, so the choice below
    // rests on the situation that run left behind.
    if (inputs_.sync.waitForActiveRun) {
        co_await inputs_.sync.waitForActiveRun();
    }
    const auto server = inputs_.readServer();
    // Earlier data shows in a lastSynced or in a current generation above 0, and either leads to a
    // forced full sync. A server without lastSynced and with generation 0 goes through syncNow().
    // The table is read only when lastSynced gives no answer.
    bool priorData = server && server->lastSynced.has_value();
    if (!priorData && server && server->id && inputs_.database) {
        LibrarySyncDao& sync = inputs_.database->librarySyncDao();
        const auto row = co_await sync.ensureSyncState(*server->id);
        priorData = row.currentGeneration > 0;
    }
    if (priorData) {
        LibrarySyncRunOptions options;
        options.forceFull = true;
        options.allowMeteredBroadOverride = allowMobileData;
        const LibrarySyncState state = co_await inputs_.sync.requestLibrarySync(true, false, options);
        co_return state;
    }
    const LibrarySyncState state = co_await inputs_.sync.syncNow(allowMobileData);
    co_return state;
}

QCoro::Task<bool> RequiredLibraryRebuildController::verifyRebuiltLibrary(LibrarySyncState result)
{
    const auto server = inputs_.readServer();
    if (!server || !server->id || !inputs_.database) {
        co_return false;
    }
    const qint64 serverId = *server->id;
    LibrarySyncDao& sync = inputs_.database->librarySyncDao();
    const auto row = co_await sync.ensureSyncState(serverId);
    const bool partiallyUsable = result.isUsableWithIncompleteDetails();
    // For an initial login this check also writes: it passes when recordInitialSyncCompletion()
    // reports the completion as recorded.
    if (reason_ == Reason::initialLogin) {
        const std::optional<qint64> epoch = co_await inputs_.readLibraryCacheEpoch();
        FinishedSyncRun run;
        if (result.isFullyUsable()) {
            run.usability = SyncRunUsability::fullyUsable;
        } else if (partiallyUsable) {
            run.usability = SyncRunUsability::usableWithIncompleteDetails;
        }
        run.pendingHydrationCount = result.pendingHydrationCount.value_or(0);
        const bool recorded = co_await recordInitialSyncCompletion(epoch, *inputs_.database, run, serverId,
                                                                   inputs_.requiredSyncModelVersion);
        co_return recorded;
    }
    // A finished rebuild has a current generation above 0 and no candidate left beside it.
    if (row.currentGeneration <= 0 || row.candidateGeneration.has_value() || row.candidateStatus.has_value()) {
        co_return false;
    }
    // The table must agree with what the sync reported: with 12 pending reported and 15 unhydrated
    // albums counted, the rebuild is refused. A missing count is read as 0.
    if (partiallyUsable) {
        LibraryDao& library = inputs_.database->libraryDao();
        const qint64 unhydrated = co_await library.countUnhydratedAlbums();
        co_return unhydrated == result.pendingHydrationCount.value_or(0);
    }
    co_return true;
}

QCoro::Task<void> RequiredLibraryRebuildController::cancelAndSignOut()
{
    if (state_.status == Status::cancelling) {
        co_return;
    }
    retain();
    setState(RequiredLibraryRebuildState::of(Status::cancelling));
    // From here the running rebuild is outdated and can no longer replace cancelling with its own
    // outcome.
    ++generation_;
    const QPointer<RequiredLibraryRebuildController> self(this);
    try {
        co_await inputs_.signOut(false);
        if (self && self->mounted_) {
            co_await inputs_.reloadServerConfig();
        }
        if (self && self->mounted_) {
            inputs_.invalidateInitialSyncRequired();
            // A sign-out that took effect rebuilt the controller to idle.
            if (state_.status == Status::cancelling) {
                setState(RequiredLibraryRebuildState::failed(Failure::signOutFailed));
            }
        }
    } catch (...) {
        // A sign-out that threw did not take the user away: the page must
        // offer its buttons again rather than wait in "cancelling" for good.
        if (self) {
            if (self->mounted_ && self->state_.status == Status::cancelling) {
                self->setState(RequiredLibraryRebuildState::failed(Failure::signOutFailed));
            }
            self->release();
        }
        throw;
    }
    if (self) {
        self->release();
    }
}

} // namespace tarlo
