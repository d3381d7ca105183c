/*
 * Signs the user out by running a fixed list of teardown steps, each under its own time limit. The
 * steps first stop what is running, then clear stored data, then remove the authentication and
 * return the transition to idle. A step that fails or overruns becomes a warning and the next one
 * still runs. Overlapping requests share one run through running_, or are chained behind it when
 * they ask for more than it does. If the server data was to be cleared and that did not finish,
 * the server row is kept and the sign-out ends with an exception.
 */
#include "features/server/data/session_lifecycle_service.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "common/timeout_exception.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "database/daos/play_queue_dao.h"
#include "database/daos/scrobble_dao.h"
#include "database/daos/server_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/database_errors.h"
#include "database/rules/server_config_rules.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_data_reset_service.h"
#include "features/server/domain/listenbrainz_token_port.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tarlo {

using namespace std::chrono_literals;

namespace {

namespace step {
// These names are more than log text: they are the keys under which time limits are looked up,
// both in the options and in teardownSteps, and the entries in the list of warnings.
const QString cancelApiRequests = QStringLiteral("cancel API requests");
const QString cancelLibrarySync = QStringLiteral("cancel library sync");
const QString cancelBackgroundSync = QStringLiteral("cancel Android background sync");
const QString fence = QStringLiteral("fence library sync");
const QString stopDownloads = QStringLiteral("stop downloads");
const QString resetPlayback = QStringLiteral("reset playback");
const QString resetTransientUi = QStringLiteral("reset transient UI");
const QString clearPlayQueue = QStringLiteral("clear persisted playback queue");
const QString clearDownloadQueue = QStringLiteral("clear pending download queue");
const QString clearStarActions = QStringLiteral("clear pending star actions");
const QString deleteListenBrainzToken = QStringLiteral("delete ListenBrainz token");
const QString resetListenBrainz = QStringLiteral("reset ListenBrainz connection");
const QString clearScrobbles = QStringLiteral("clear pending scrobbles");
const QString clearListenBrainzFeedback = QStringLiteral("clear pending ListenBrainz feedback");
const QString clearCandidates = QStringLiteral("clear sync candidates");
const QString clearMutations = QStringLiteral("clear sync mutations");
const QString clearSyncWork = QStringLiteral("clear durable sync work");
const QString dismissDownloadNotification = QStringLiteral("dismiss download notification");
const QString dismissSyncNotification = QStringLiteral("dismiss sync notification");
const QString clearCoverArt = QStringLiteral("clear cover artwork cache");
const QString clearServerData = QStringLiteral("clear server-scoped data");
const QString clearAuthentication = QStringLiteral("clear authentication");
const QString dismissSyncNotificationAfter = QStringLiteral("dismiss sync notification after sign-out");
const QString invalidateProviders = QStringLiteral("invalidate session providers");
const QString finishTransition = QStringLiteral("finish session transition");
} // namespace step

constexpr std::chrono::milliseconds kFirstFenceBackoff = 50ms;
constexpr std::chrono::milliseconds kLongestFenceBackoff = 1s;

// The action's own failure as a value, so that only the step's time limit
// can end the race with a TimeoutException.
struct StepOutcome {
    std::exception_ptr failure;
};

// Takes the action by value, so the callable and its captures live in this coroutine's frame. An
// overrun step needs that, as it goes on after the caller has moved on.
QCoro::Task<StepOutcome> outcomeOf(std::function<QCoro::Task<void>()> action)
{
    try {
        co_await action();
    } catch (...) {
        co_return StepOutcome{std::current_exception()};
    }
    co_return StepOutcome{};
}

} // namespace

// Supplies only the default limits; the order of the run is written out in runTeardown. The steps
// run one after another, so their limits add up: 685 s in all, or 505 s when the 180 s for the
// server data does not apply.
const QList<SessionTeardownStep>& SessionLifecycleService::teardownSteps()
{
    static const QList<SessionTeardownStep> steps{
        {step::cancelApiRequests, 5s},
        {step::cancelLibrarySync, 30s},
        {step::cancelBackgroundSync, 10s},
        {step::fence, 30s},
        {step::stopDownloads, 20s},
        {step::resetPlayback, 10s},
        {step::resetTransientUi, 5s},
        {step::clearPlayQueue, 30s},
        {step::clearDownloadQueue, 30s},
        {step::clearStarActions, 30s},
        {step::deleteListenBrainzToken, 10s},
        {step::resetListenBrainz, 30s},
        {step::clearScrobbles, 30s},
        {step::clearListenBrainzFeedback, 30s},
        {step::clearCandidates, 30s},
        {step::clearMutations, 30s},
        {step::clearSyncWork, 30s},
        {step::dismissDownloadNotification, 5s},
        {step::dismissSyncNotification, 5s},
        {step::clearCoverArt, 30s},
        {step::clearServerData, 180s},
        {step::clearAuthentication, 60s},
        {step::dismissSyncNotificationAfter, 5s},
        {step::invalidateProviders, 5s},
        {step::finishTransition, 5s},
    };
    return steps;
}

// The database, repository, credentials, transitions and reset service are held by reference, so
// they must outlive this object and any sign-out still running.
SessionLifecycleService::SessionLifecycleService(TarloDatabase& database, ServerConfigRepository& repository,
                                                 const ListenBrainzTokenPort& scrobbleCredentials,
                                                 SessionTransitionController& transitions,
                                                 ServerDataResetService& dataReset, SessionTeardownActions actions,
                                                 Options options)
    : database_(database)
    , repository_(repository)
    , scrobbleCredentials_(scrobbleCredentials)
    , transitions_(transitions)
    , dataReset_(dataReset)
    , actions_(std::move(actions))
    , options_(std::move(options))
{
    // Captures the database itself and not the service. An option given by the caller is left as
    // it is.
    if (!options_.writeFence) {
        options_.writeFence = [&database](QDateTime now) { return database.librarySyncDao().writeSignOutLease(now); };
    }
    if (!options_.clock) {
        options_.clock = [] { return QDateTime::currentDateTimeUtc(); };
    }
}

QCoro::Task<void> SessionLifecycleService::signOut(bool clearServerData)
{
    // The handle is copied out of the shared state, since running_ may be replaced or emptied
    // while this call waits.
    const Completer<Unit> run = start(clearServerData);
    co_await run.wait();
}

Completer<Unit> SessionLifecycleService::start(bool clearServerData)
{
    // Joins the current run when it already does what is asked. A plain sign-out joins either
    // kind; one that clears server data joins only a run that clears it too, and otherwise is
    // chained behind the plain one.
    if (running_ && (runningClears_ || !clearServerData)) {
        return *running_;
    }
    std::optional<Completer<Unit>> previous = running_;
    const Completer<Unit> done;
    // Must be set before the launch. A QCoro task starts at once and may even finish inside the
    // call, and runAfter then has to find its own completer here in order to remove it.
    running_ = done;
    runningClears_ = clearServerData;
    launchDetached(runAfter(std::move(previous), clearServerData, done), QStringLiteral("Sign-out"));
    return done;
}

QCoro::Task<void> SessionLifecycleService::runAfter(std::optional<Completer<Unit>> previous, bool clearServerData,
                                                    Completer<Unit> done)
{
    if (previous) {
        try {
            co_await previous->wait();
        } catch (...) {
            // The chained sign-out runs whatever became of the first.
        }
    }
    try {
        co_await runTeardown(clearServerData);
        done.complete();
    } catch (...) {
        done.completeError(std::current_exception());
    }
    // Only the newest run empties the slot. If a clearing sign-out B was chained while plain
    // sign-out A ran, running_ already names B when A ends, so A must leave it alone.
    if (running_ && *running_ == done) {
        running_.reset();
        runningClears_ = false;
    }
}

QCoro::Task<void> SessionLifecycleService::waitForSignOut()
{
    if (!running_) {
        co_return;
    }
    // Copied for the same reason as in signOut. A failed sign-out also ends the wait normally;
    // only its end matters here, not its result.
    const Completer<Unit> run = *running_;
    try {
        co_await run.wait();
    } catch (...) {
    }
}

std::chrono::milliseconds SessionLifecycleService::timeLimitOf(const QString& name) const
{
    // An entry in the options wins over the table, and a name found in neither gets 5 s. A new
    // step without a table entry therefore runs under that short limit.
    if (const auto it = options_.timeLimits.constFind(name); it != options_.timeLimits.cend()) {
        return *it;
    }
    for (const SessionTeardownStep& known : teardownSteps()) {
        if (known.name == name) {
            return known.timeLimit;
        }
    }
    return 5s;
}

void SessionLifecycleService::publish(SessionTransition transition)
{
    // Nothing may escape from here: in the first two phases it would skip the remaining steps, and
    // in the finishing phase it would skip clearing the authentication.
    try {
        transitions_.set(transition);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Session transition %1 failed: %2.")
                               .arg(sessionTransitionName(transition), typeNameOf(std::current_exception())));
    }
}

// Runs one step and turns its failure into a warning, so the caller can go on without checking. A
// failed or overrun step adds its name to run.warnings once; a finished one only logs its time.
// The run is held by reference, which requires the caller to await this call.
QCoro::Task<void> SessionLifecycleService::attempt(Run& run, const QString& name,
                                                   std::function<QCoro::Task<void>()> action)
{
    const std::chrono::milliseconds limit = timeLimitOf(name);
    QElapsedTimer watch;
    watch.start();
    std::exception_ptr failure;
    try {
        // An overrun step is not cancelled: it goes on in the background and
        // its late result is dropped.
        const StepOutcome outcome = co_await withTimeout(outcomeOf(std::move(action)), limit, name);
        // A TimeoutException thrown by the action itself arrives here as a value and is logged as
        // a failure, not as an overrun.
        failure = outcome.failure;
    } catch (const TimeoutException&) {
        run.warnings.append(name);
        AppLogger::warning(
            QStringLiteral("Session teardown step timed out (%1) after %2 ms.").arg(name).arg(watch.elapsed()));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The type name only: messages may carry an address.
        run.warnings.append(name);
        AppLogger::warning(QStringLiteral("Session teardown step failed (%1): %2.").arg(name, typeNameOf(failure)));
        co_return;
    }
    AppLogger::info(QStringLiteral("Session teardown step (%1) took %2 ms.").arg(name).arg(watch.elapsed()));
}

QCoro::Task<void> SessionLifecycleService::runTeardown(bool clearServerData)
{
    Run run;
    // Tells the finishing phase whether the database reset really ended, which the attempt does
    // not report back.
    const auto cleared = std::make_shared<bool>(false);
    std::exception_ptr failure;
    try {
        publish(SessionTransition::stoppingSync);
        co_await attempt(run, step::cancelApiRequests, actions_.cancelApiRequests.function());
        co_await attempt(run, step::cancelLibrarySync, actions_.cancelLibrarySync.function());
        // The server config is read inside this step, so it has to come before the authentication
        // is cleared.
        co_await attempt(run, step::cancelBackgroundSync, [this] { return cancelBackgroundSync(); });
        {
            // Set as soon as the step has ended, so that an abandoned fence
            // stops trying and never writes after it.
            const CancellationToken fenceOver;
            const std::chrono::milliseconds budget = timeLimitOf(step::fence);
            // Named first: g++ 12 destroys a capturing lambda written inside
            // co_await twice, and this one holds the token.
            auto fence = [this, fenceOver, budget] { return writeFenceWhileBusy(fenceOver, budget); };
            co_await attempt(run, step::fence, fence);
            fenceOver.cancel();
        }
        co_await attempt(run, step::stopDownloads, actions_.stopDownloads.function());
        co_await attempt(run, step::resetPlayback, actions_.resetPlayback.function());
        co_await attempt(run, step::resetTransientUi, actions_.resetTransientUi.function());

        // The clearing starts only once each stopping step has ended or used up its time, so that
        // work still in progress has had its chance to stop before its queues are emptied.
        publish(SessionTransition::clearingData);
        co_await attempt(run, step::clearPlayQueue, [this] { return database_.playQueueDao().clearQueue(); });
        co_await attempt(run, step::clearDownloadQueue, [this] { return database_.downloadQueueDao().clearQueue(); });
        // A coroutine of its own instead of a plain return: whatever the call yields is dropped,
        // and the step stays a task without a result.
        co_await attempt(run, step::clearStarActions, [this]() -> QCoro::Task<void> {
            co_await database_.starSyncDao().clearQueue();
        });
        co_await attempt(run, step::deleteListenBrainzToken,
                         [this] { return scrobbleCredentials_.clearListenBrainzToken(); });
        co_await attempt(run, step::resetListenBrainz, [this] {
            return database_.appSettingsDao().updateListenBrainz(false, false, std::nullopt, true);
        });
        co_await attempt(run, step::clearScrobbles, [this] { return database_.scrobbleDao().clearQueue(); });
        co_await attempt(run, step::clearListenBrainzFeedback,
                         [this] { return database_.listenBrainzFeedbackDao().clearQueue(); });
        co_await attempt(run, step::clearCandidates,
                         [this] { return database_.librarySyncCandidateDao().clearAllCandidates(); });
        co_await attempt(run, step::clearMutations, [this]() -> QCoro::Task<void> {
            co_await database_.librarySyncDao().clearLocalMutations();
        });
        co_await attempt(run, step::clearSyncWork,
                         [this] { return database_.librarySyncDao().resetSyncWorkForSignOut(); });
        co_await attempt(run, step::dismissDownloadNotification, actions_.dismissDownloadNotification.function());
        co_await attempt(run, step::dismissSyncNotification, actions_.dismissSyncNotification.function());
        co_await attempt(run, step::clearCoverArt, actions_.clearCoverArtCache.function());
        if (clearServerData) {
            // Shared: a step that overruns goes on after the run has moved on.
            auto reset = [this, cleared] { return clearServerScopedData(cleared); };
            co_await attempt(run, step::clearServerData, reset);
        }
    } catch (...) {
        // Failures of the steps do not get here, as attempt absorbs them. Anything else is held
        // back until the finishing steps have run and is rethrown after them.
        failure = std::current_exception();
    }

    // These run whatever happened above. The library rows hold no link to
    // the server row: while they may still be there the row stays (without
    // its credentials), so the next sign-in elsewhere sees another server
    // and resets again instead of meeting the old library.
    publish(SessionTransition::finishing);
    // Read once, right after the clearing phase. A reset that needs 200 s against its limit of 180
    // s has not set the flag by now, so the row is kept even though the reset may still finish in
    // the background.
    const bool deleteServer = clearServerData && *cleared;
    if (clearServerData && !deleteServer) {
        AppLogger::warning(QStringLiteral("Server data reset did not finish; the server row is kept for the next "
                                          "sign-in to reset again."));
    }
    // The server row is deleted only when clearing was asked for and the reset ended. A plain
    // sign-out and an unfinished reset both keep the row.
    co_await attempt(run, step::clearAuthentication,
                     [this, deleteServer] { return clearAuthentication(deleteServer); });
    // The same action as in the clearing phase, under a second name, so that it has its own limit
    // and the warnings tell the two apart.
    co_await attempt(run, step::dismissSyncNotificationAfter, actions_.dismissSyncNotification.function());
    co_await attempt(run, step::invalidateProviders, actions_.invalidateSessionProviders.function());
    co_await attempt(run, step::finishTransition, [this]() -> QCoro::Task<void> {
        // Directly, not through publish: a failure here is a cleanup warning.
        transitions_.set(SessionTransition::idle);
        co_return;
    });

    // A held-back exception takes precedence over the summary and over the incomplete reset.
    // Warnings alone do not fail the sign-out: it completes normally after logging them.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!run.warnings.isEmpty()) {
        AppLogger::warning(QStringLiteral("Session signed out with %1 cleanup warning(s): %2.")
                               .arg(run.warnings.size())
                               .arg(run.warnings.join(QStringLiteral(", "))));
    }
    if (clearServerData && !deleteServer) {
        // Signed out, but the data asked to go is still there.
        throw ServerDataResetIncompleteException();
    }
}

QCoro::Task<void> SessionLifecycleService::cancelBackgroundSync()
{
    const std::optional<ServerConfigModel> config = co_await repository_.getServerConfig();
    // Without a configured server the step has nothing to cancel and counts as done.
    if (config) {
        co_await actions_.clearBackgroundSyncWork(*config);
    }
}

// Repeats the write only while the database reports a lock timeout, until it succeeds, the budget
// is used up or the token is cancelled. Any other failure is rethrown at once.
QCoro::Task<void> SessionLifecycleService::writeFenceWhileBusy(CancellationToken stop,
                                                               std::chrono::milliseconds budget)
{
    QElapsedTimer watch;
    watch.start();
    std::chrono::milliseconds backoff = kFirstFenceBackoff;
    while (!stop.isCancelled()) {
        std::exception_ptr failure;
        try {
            // The time is taken anew for each try, so a lease written after a long wait does not
            // start from an old time.
            co_await options_.writeFence(options_.clock());
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // The budget covers the time spent in the tries as well as the waits. Once it is used up,
        // the last lock failure is what the step reports.
        const std::chrono::milliseconds remaining = budget - std::chrono::milliseconds(watch.elapsed());
        if (!isDatabaseLockTimeout(failure) || remaining <= 0ms) {
            std::rethrow_exception(failure);
        }
        // Never sleeps past the budget: with 100 ms left and a backoff of 1 s it waits 100 ms.
        // Cancelling the token is meant to cut the wait short, and the loop condition then ends
        // the method without another write.
        co_await sleepUnlessCancelled(std::min(backoff, remaining), stop);
        // Doubles up to the cap: 50, 100, 200, 400 and 800 ms, then 1 s each time, because 1600 ms
        // would exceed it.
        backoff = backoff * 2 > kLongestFenceBackoff ? kLongestFenceBackoff : backoff * 2;
    }
}

// Removes the credentials first and then deletes or strips the server row, each with its own try
// so that one failure does not prevent the other. The flag here is the caller's deleteServer: it
// is true only after a completed reset, not whenever clearing was asked for.
QCoro::Task<void> SessionLifecycleService::clearAuthentication(bool clearServerData)
{
    // The row is touched even when the keyring failed.
    std::exception_ptr credentialFailure;
    try {
        co_await repository_.clearCredentials();
    } catch (...) {
        credentialFailure = std::current_exception();
    }
    std::exception_ptr rowFailure;
    try {
        ServerDao& servers = database_.serverDao();
        if (clearServerData) {
            // Having no server row at all is no error; the branch below then does nothing.
            co_await servers.deleteAllServers();
        } else if (const std::optional<ServerConfigTableData> row = co_await servers.getFirstServer()) {
            // The retained server: its address without credentials, its
            // sync times and capabilities stay.
            co_await servers.updateServer(row->id, signOutChange(*row));
        }
    } catch (...) {
        rowFailure = std::current_exception();
    }
    // If both parts failed, only the row's failure is passed on, since a single exception can
    // leave the method.
    if (rowFailure) {
        std::rethrow_exception(rowFailure);
    }
    if (credentialFailure) {
        std::rethrow_exception(credentialFailure);
    }
}

QCoro::Task<void> SessionLifecycleService::clearServerScopedData(std::shared_ptr<bool> cleared)
{
    // If this throws, the flag stays false and the server row is kept. The flag is shared, so it
    // is still valid when the reset ends after the run has given up on it.
    co_await dataReset_.reset();
    *cleared = true;
    // Runs after the flag is set, so a failure here is a warning on the step and does not make the
    // finished reset count as incomplete.
    co_await actions_.clearIntegrationLibraryCache();
}

const char* ServerDataResetIncompleteException::typeName() const
{
    return "ServerDataResetIncompleteException";
}

} // namespace tarlo
