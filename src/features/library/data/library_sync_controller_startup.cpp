// The start-up sync of a session: once per session, again when the network
// or the server comes back or the user signs in to the same server again,
// and one forced full repair when the library was last fully synced with an
// older sync model (not on mobile data).

#include "features/library/data/library_sync_controller.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/server/data/initial_sync_requirement.h"

#include <QTimer>

namespace tarlo {

// The zero timer has the controller as its context, so it does not fire if the controller is
// destroyed first.
void LibrarySyncController::start()
{
    started_ = true;
    scheduleNextAutomaticCheck();
    // After the owner's own set-up has returned.
    QTimer::singleShot(0, this, [this] { scheduleStartupSync(); });
}

// Tells whether a run settles the start-up request. A held lease is tested before the status
// because it leaves the request open whatever the status says; a deferral or failure leaves it
// open only when the database was busy.
bool LibrarySyncController::startupSyncSatisfied(const LibrarySyncState& state)
{
    if (state.planReason == QStringLiteral("leaseHeld")) {
        return false;
    }
    switch (state.status) {
    case LibrarySyncStatus::succeeded:
    case LibrarySyncStatus::partial:
    case LibrarySyncStatus::skipped:
        return true;
    case LibrarySyncStatus::deferred:
        return !state.isDatabaseBusy();
    case LibrarySyncStatus::failed:
        return !state.isDatabaseBusyFailure();
    default:
        return false;
    }
}

NetworkType LibrarySyncController::networkType() const
{
    // Without a reader the type is not cellular, so a model repair is not put off.
    return startup_.readNetworkType ? startup_.readNetworkType() : NetworkType::other;
}

ServerReachabilityStatus LibrarySyncController::reachability() const
{
    return startup_.readReachability ? startup_.readReachability() : lastReachabilityStatus_;
}

// Starts a run unless one is registered; a call during a run is dropped, so callers that need
// another pass set startupRerunRequested_ instead.
void LibrarySyncController::scheduleStartupSync()
{
    if (stopped_ || disposed_ || startupRun_) {
        return;
    }
    const Completer<Unit> run;
    // Registered before the body is called, since the body starts running at once and compares
    // itself with this entry at its end.
    startupRun_ = run;
    auto body = [](LibrarySyncController* self, std::shared_ptr<bool> alive, qint64 generation,
                   Completer<Unit> run) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->runStartupSync(generation);
        } catch (...) {
            failure = std::current_exception();
        }
        // The flag is read before any member, because the controller may have gone during the run.
        // The entry must be reset before the rerun, or scheduleStartupSync would return at its own
        // check.
        if (*alive && self->startupRun_ && *self->startupRun_ == run) {
            self->startupRun_.reset();
            if (self->startupRerunRequested_) {
                self->startupRerunRequested_ = false;
                self->scheduleStartupSync();
            }
        }
        // Completed after a rerun has been registered, so that waitForStartupSync finds the
        // follow-up and waits for it too. The failure is rethrown last, once the waiters are
        // released.
        run.complete();
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    trackTask(body(this, alive_, startupGeneration_, run), QStringLiteral("Start-up library sync"));
}

// Waits through reruns as well, until no start-up run is registered.
QCoro::Task<void> LibrarySyncController::waitForStartupSync()
{
    const std::shared_ptr<bool> alive = alive_;
    while (*alive && startupRun_) {
        const Completer<Unit> run = *startupRun_;
        co_await run.wait();
        // If the finished run is still registered, looping would wait on the same completed run
        // again and again.
        if (!*alive || (startupRun_ && *startupRun_ == run)) {
            co_return;
        }
    }
}

// The request is remembered even while stopped. It makes the run ignore the completed session key
// and call requestLibrarySync in place of the automatic check.
void LibrarySyncController::requestStartupSync()
{
    startupSyncRequested_ = true;
    if (stopped_) {
        return;
    }
    startupCompletedSessionKey_.reset();
    if (startupRun_) {
        startupRerunRequested_ = true;
    } else {
        scheduleStartupSync();
    }
}

// The completed key is kept, so a new engine in an already synced session leads to a run that ends
// at the key check, unless a request is pending.
void LibrarySyncController::onEngineChanged(bool present)
{
    if (!present) {
        return;
    }
    if (startupRun_) {
        startupRerunRequested_ = true;
    } else {
        scheduleStartupSync();
    }
}

void LibrarySyncController::onNetworkTypeChanged(NetworkType previous, NetworkType next)
{
    // Offline to cellular schedules a run but keeps the completed key; cellular to wifi also
    // clears it, so the session syncs again and a repair put off on cellular gets its turn.
    const bool cameOnline = previous == NetworkType::offline && next != NetworkType::offline;
    const bool toWifi = next == NetworkType::wifi && previous != NetworkType::wifi;
    if (toWifi) {
        startupCompletedSessionKey_.reset();
    }
    if (cameOnline || toWifi) {
        scheduleStartupSync();
    }
}

void LibrarySyncController::onReachabilityChanged(ServerReachabilityStatus next)
{
    // The status is stored before scheduling because reachability() falls back to it when no
    // reader is set. Only offline to online reopens a completed session; for other changes the
    // run's own checks decide.
    const ServerReachabilityStatus previous = lastReachabilityStatus_;
    lastReachabilityStatus_ = next;
    if (previous == ServerReachabilityStatus::offline && next == ServerReachabilityStatus::online) {
        startupCompletedSessionKey_.reset();
    }
    scheduleStartupSync();
}

void LibrarySyncController::onInitialSyncRequiredChanged(std::optional<bool> previous, bool next)
{
    // Acts only on a change from required to not required; an unknown previous value counts as not
    // required.
    if (!previous.value_or(false) || next) {
        return;
    }
    // The first sync has just completed: plan the next check, then sync.
    auto follow = [](LibrarySyncController* self, std::shared_ptr<bool> alive, qint64 generation,
                     qint64 minutes) -> QCoro::Task<void> {
        co_await self->applyIntervalChange(minutes);
        // The wait may outlast the controller or the session, so the liveness flag, the stop flag
        // and the generation are all checked again.
        if (*alive && !self->stopped_ && self->startupGeneration_ == generation) {
            self->scheduleStartupSync();
        }
    };
    trackTask(follow(this, alive_, startupGeneration_, intervalMinutes_),
              QStringLiteral("Library sync after the initial sync"));
}

// The start-up hook, when set, replaces the database check; without a configuration nothing is
// required.
QCoro::Task<bool> LibrarySyncController::initialSyncRequiredNow()
{
    if (startup_.initialSyncRequired) {
        co_return co_await startup_.initialSyncRequired();
    }
    if (!configuration_) {
        co_return false;
    }
    const InitialSyncModel model{configuration_->id, configuration_->lastSynced};
    co_return co_await initialSyncRequired(database_, model);
}

QCoro::Task<bool> LibrarySyncController::automaticCheckDue(std::chrono::seconds every)
{
    const std::optional<QDateTime> next = co_await nextAutomaticCheckAt(every);
    if (!next) {
        co_return false;
    }
    // A check planned for exactly now counts as due; no planned check counts as not due.
    co_return !(*next > now().toUTC());
}

// Each wait can end in another session, hence the repeated valid() checks. An early return leaves
// the completed key unset, so a later trigger can try again.
QCoro::Task<void> LibrarySyncController::runStartupSync(qint64 generation)
{
    const std::shared_ptr<bool> alive = alive_;
    auto valid = [this, &alive, generation] { return *alive && !stopped_ && startupGeneration_ == generation; };
    if (!valid()) {
        co_return;
    }
    // A manual or forced run already queued after a sign-in may settle it.
    std::optional<Completer<LibrarySyncState>> joined;
    // Picked up before waitForActiveRun, while the run is still registered, so its result can be
    // read afterwards.
    if (startupSyncRequested_ && activeRun_ && activeRunLevel_.value_or(0) >= 1) {
        joined = activeRun_;
    }
    co_await waitForActiveRun();
    if (!valid()) {
        co_return;
    }
    if (joined) {
        try {
            const LibrarySyncState state = co_await joined->wait();
            // A settling result only withdraws the request; the rest still goes on, then by way of
            // the automatic check. If the joined run threw, the request stays and this run carries
            // it out.
            if (*alive && startupSyncSatisfied(state)) {
                startupSyncRequested_ = false;
            }
        } catch (...) {
        }
        if (!valid()) {
            co_return;
        }
    }
    if (!configuration_) {
        co_return;
    }
    const bool initialRequired = co_await initialSyncRequiredNow();
    if (!valid()) {
        co_return;
    }
    if (initialRequired) {
        // The required library rebuild drives the first sync.
        startupSyncRequested_ = false;
        co_return;
    }
    // The request survives going offline. The configuration is tested again because it may have
    // been removed during the wait above.
    if (reachability() == ServerReachabilityStatus::offline || !configuration_) {
        co_return;
    }
    const QString key = sessionKeyOf(*configuration_);
    // A pending request passes even when this session is already marked as completed.
    if (!startupSyncRequested_ && startupCompletedSessionKey_ == key) {
        co_return;
    }
    // Checked once per session key, with the key stored first so that later runs skip it. It is
    // tracked on its own: the sync does not wait for it, and its failure is only logged.
    if (capabilityCheckSessionKey_ != key) {
        capabilityCheckSessionKey_ = key;
        if (startup_.recheckCapabilities) {
            auto recheck = [](std::function<QCoro::Task<void>()> check) -> QCoro::Task<void> {
                try {
                    co_await check();
                } catch (...) {
                    AppLogger::debug(QStringLiteral("Capability re-check kept stored capabilities: %1")
                                         .arg(errorText(std::current_exception())));
                }
            };
            trackTask(recheck(startup_.recheckCapabilities), QStringLiteral("Capability re-check"));
        }
    }
    const QString required = QString::fromLatin1(kRequiredSyncModelVersion);
    const std::optional<QString> stored = co_await database_.appSettingsDao().getLastFullSyncAppBuild();
    if (!valid()) {
        co_return;
    }
    // A version that was never recorded also differs from the required one and so asks for a
    // repair.
    const bool modelRepair = stored != required;
    const bool deferredOnCellular = modelRepair && networkType() == NetworkType::cellular;
    if (deferredOnCellular) {
        AppLogger::debug(QStringLiteral("Startup library sync model repair deferred on cellular for model %1.")
                             .arg(required));
    }
    const bool forceRepair = modelRepair && !deferredOnCellular;
    // A forced repair takes the place of a pending request, which is withdrawn further down if the
    // repair settles.
    const bool requested = forceRepair ? false : startupSyncRequested_;
    const std::optional<std::chrono::seconds> every = interval();
    bool wasDue = false;
    if (requested && every) {
        // Read before the sync, which may itself move the planned check.
        wasDue = co_await automaticCheckDue(*every);
    }
    if (!valid()) {
        co_return;
    }
    // Lets the deferrals below tell whether the plan still belongs to the session that was synced.
    const qint64 session = sessionGeneration_;
    LibrarySyncState state;
    if (forceRepair) {
        LibrarySyncRunOptions options;
        options.forceFull = true;
        state = co_await requestLibrarySync(true, true, options);
    } else if (requested) {
        state = co_await requestLibrarySync(true, true);
    } else {
        state = co_await runAutomaticOnce();
    }
    if (!*alive || startupGeneration_ != generation) {
        co_return;
    }
    const bool settledRun = startupSyncSatisfied(state);
    // An unsettled result, such as a held lease, keeps the request for the next start-up run.
    if ((requested || forceRepair) && settledRun) {
        startupSyncRequested_ = false;
    }
    if (requested && state.planReason == QStringLiteral("leaseHeld") && every && sessionGeneration_ == session) {
        co_await deferAfterLeaseHeld(*every);
        if (!*alive) {
            co_return;
        }
        scheduleNextAutomaticCheck();
    }
    // wasDue can be true only if an interval was set, so reading it here is valid. A requested
    // sync that completed a due check pushes the next one back.
    if (wasDue && settledRun && state.completedAt && sessionGeneration_ == session) {
        co_await deferAfterSuccess(*every);
        if (!*alive) {
            co_return;
        }
        scheduleNextAutomaticCheck();
    }
    // A partial repair counts as done only when the metadata is ready and no candidate generation
    // or status remains.
    const bool repairDone =
        modelRepair && !deferredOnCellular &&
        (state.status == LibrarySyncStatus::succeeded ||
         (state.status == LibrarySyncStatus::partial && state.metadataReady && !state.candidateGeneration &&
          !state.candidateStatus));
    // A deferred run or a busy database leaves the session open for the next trigger. So does a
    // skip while the repair is put off on cellular.
    if (state.status == LibrarySyncStatus::succeeded || state.status == LibrarySyncStatus::partial || repairDone ||
        (state.status == LibrarySyncStatus::failed && !state.isDatabaseBusyFailure()) ||
        (state.status == LibrarySyncStatus::skipped && !deferredOnCellular)) {
        startupCompletedSessionKey_ = key;
    }
    // Recorded only after a finished repair; otherwise the stored version still differs and a
    // later start-up run forces the repair again.
    if (repairDone) {
        auto record = [](TarloDatabase& database, QString version) -> QCoro::Task<void> {
            AppSettingsDao& settings = database.appSettingsDao();
            co_await settings.setLastFullSyncAppBuild(version);
        };
        trackTask(record(database_, required), QStringLiteral("Recording the library sync model version"));
    }
}

} // namespace tarlo
