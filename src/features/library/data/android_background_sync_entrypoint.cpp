/*
 * Serves a background worker over a method channel: a command is checked, run as a single job and
 * answered with a result map. The runner shares one run between overlapping requests and passes a
 * stop on to the job's coordinator. The policy tracker holds the latest answers about playback,
 * the app engine and the network. The job record writes start and outcome to the sync-state row
 * once serverId is set. A tracker's dispose() must be awaited before the tracker is destroyed,
 * because its refreshes run detached.
 */
#include "features/library/data/android_background_sync_entrypoint.h"

#include "common/detached_task.h"
#include "database/daos/library_sync_dao.h"
#include "database/schema/schema_driver.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace tarlo {

std::optional<BackgroundWorkerCommand> parseWorkerCommand(const QVariant& arguments)
{
    if (arguments.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = arguments.toMap();
    const QVariant profile = map.value(QStringLiteral("profileKey"));
    const QVariant work = map.value(QStringLiteral("workId"));
    const QVariant attempts = map.value(QStringLiteral("attemptCount"));
    static const QRegularExpression profilePattern(QStringLiteral("^[0-9a-f]{32}$"));
    static const QRegularExpression workPattern(QStringLiteral("^[0-9a-fA-F-]{1,64}$"));
    // The exact types are tested because QVariant converts freely: an attempt count sent as the
    // text "3" would otherwise pass as a number.
    if (profile.typeId() != QMetaType::QString || work.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const int attemptType = attempts.typeId();
    if (attemptType != QMetaType::Int && attemptType != QMetaType::LongLong && attemptType != QMetaType::UInt &&
        attemptType != QMetaType::ULongLong) {
        return std::nullopt;
    }
    if (!profilePattern.match(profile.toString()).hasMatch() || !workPattern.match(work.toString()).hasMatch()) {
        return std::nullopt;
    }
    // Clamping comes before the narrowing, so the cast to int cannot overflow: 250 becomes 100 and
    // -4 becomes 0.
    const qint64 count = std::clamp<qint64>(attempts.toLongLong(), 0, 100);
    return BackgroundWorkerCommand{profile.toString(), work.toString(), int(count)};
}

QVariantMap BackgroundWorkerResult::toMap() const
{
    return {{QStringLiteral("category"), category},
            {QStringLiteral("retry"), retry},
            {QStringLiteral("requests"), requests},
            {QStringLiteral("bytes"), bytes}};
}

BackgroundWorkerResult buildWorkerResult(const QString& category, bool retry,
                                         const std::optional<LibrarySyncState>& state)
{
    return BackgroundWorkerResult{category, retry, state ? state->apiRequests : 0, state ? state->lastRunBytes : 0};
}

// The lease and busy-database tests come before the status because they name a more exact cause; a
// busy database with status failed would otherwise be reported as permanentFailure. Partial and
// skipped runs count as succeeded, and a state still idle or running gives noWorkDue.
QString classifySyncResult(const LibrarySyncState& state, bool playbackActive)
{
    if (state.planReason == QLatin1String("leaseHeld")) {
        return QStringLiteral("leaseHeld");
    }
    if (state.isDatabaseBusyFailure()) {
        return QStringLiteral("transientFailure");
    }
    switch (state.status) {
    case LibrarySyncStatus::succeeded:
    case LibrarySyncStatus::partial:
    case LibrarySyncStatus::skipped:
        return QStringLiteral("succeeded");
    case LibrarySyncStatus::deferred:
        if (state.scanDeferred) {
            return QStringLiteral("deferredScanChanged");
        }
        return playbackActive ? QStringLiteral("deferredPlayback") : QStringLiteral("deferredPolicy");
    case LibrarySyncStatus::failed:
        return QStringLiteral("permanentFailure");
    case LibrarySyncStatus::cancelled:
        return QStringLiteral("stoppedBySystem");
    case LibrarySyncStatus::idle:
    case LibrarySyncStatus::running:
        break;
    }
    return QStringLiteral("noWorkDue");
}

bool needsDatabaseUpgrade(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        return true;
    }
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    // Opened without SQLITE_OPEN_CREATE, so the check cannot leave a new empty file behind. SQLite
    // may hand back a handle even when opening fails, hence the close on that path.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return true;
    }
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(db, &sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &statement, nullptr) != SQLITE_OK) {
        return true;
    }
    // Stays -1 if no row can be read. The comparison below is for equality, so a newer schema
    // number is reported as well as an older one.
    qint64 version = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int64(statement, 0);
    }
    // Must come before closer runs, since sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_finalize(statement);
    return version != kSchemaVersion;
}

HeadlessBackgroundSyncRunner::HeadlessBackgroundSyncRunner(Job job)
    : job_(std::move(job))
{
}

// The command of a joining request is not looked at: it gets the result of the run already under
// way, even if its workId differs.
QCoro::Task<BackgroundWorkerResult> HeadlessBackgroundSyncRunner::runJob(BackgroundWorkerCommand command)
{
    // Held before the job starts, so a job that ends without waiting still
    // clears it; this wait keeps its own copy.
    std::optional<Completer<BackgroundWorkerResult>> running = activeRun_;
    if (!running) {
        const Completer<BackgroundWorkerResult> done;
        activeRun_ = done;
        running = done;
        launchDetached(completeJob(this, std::move(command), done), QStringLiteral("Background sync job"));
    }
    co_return co_await running->wait();
}

// Works on its own copy of the completer, because runTracked clears activeRun_ before the outcome
// is delivered. A caller that wakes from its wait can therefore start a new job instead of joining
// the finished one. An exception goes to the waiters rather than out of the detached task.
QCoro::Task<void> HeadlessBackgroundSyncRunner::completeJob(HeadlessBackgroundSyncRunner* self,
                                                            BackgroundWorkerCommand command,
                                                            Completer<BackgroundWorkerResult> done)
{
    try {
        done.complete(co_await self->runTracked(std::move(command)));
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

QCoro::Task<BackgroundWorkerResult> HeadlessBackgroundSyncRunner::runTracked(BackgroundWorkerCommand command)
{
    stopRequested_ = false;
    // The failure is kept and rethrown later, so that success and error share the same clearing of
    // coordinator_ and activeRun_.
    std::exception_ptr failure;
    BackgroundWorkerResult result;
    try {
        result = co_await job_(command, *this);
    } catch (...) {
        failure = std::current_exception();
    }
    coordinator_ = nullptr;
    activeRun_.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Sets the flag before the wait, so code that polls stopRequested() sees it while the coordinator
// is still shutting down. It does not wait for the job itself to end.
QCoro::Task<void> HeadlessBackgroundSyncRunner::stop()
{
    stopRequested_ = true;
    if (coordinator_) {
        co_await coordinator_->shutdown();
    }
}

// ---- Policy tracker ----

BackgroundSyncPolicyTracker::BackgroundSyncPolicyTracker(BackgroundSyncChannel& channel, bool unmeteredOnly,
                                                         NetworkTypeReader readNetworkType, MeteredReader readMetered)
    : channel_(channel)
    , unmeteredOnly_(unmeteredOnly)
    , readNetworkType_(std::move(readNetworkType))
    , readMetered_(std::move(readMetered))
    , policy_(SyncNetworkPolicy::resolve(true, true, NetworkType::offline))
{
}

BackgroundSyncPolicyTracker::~BackgroundSyncPolicyTracker() = default;

QCoro::Task<std::unique_ptr<BackgroundSyncPolicyTracker>>
BackgroundSyncPolicyTracker::create(BackgroundSyncChannel& channel, bool unmeteredOnly, NetworkTypeReader readNetworkType,
                                    MeteredReader readMetered, std::chrono::milliseconds period)
{
    std::unique_ptr<BackgroundSyncPolicyTracker> tracker(
        new BackgroundSyncPolicyTracker(channel, unmeteredOnly, std::move(readNetworkType), std::move(readMetered)));
    // The first round is awaited before the timer exists, so the caller gets a tracker that has
    // already asked once instead of the cautious starting values.
    co_await tracker->refreshOnce();
    tracker->timer_ = std::make_unique<QTimer>();
    tracker->timer_->setInterval(period);
    // Returning the unique_ptr does not move the tracker itself, so this bare pointer stays valid
    // until the tracker is destroyed. Resetting the timer ends the connection.
    BackgroundSyncPolicyTracker* self = tracker.get();
    QObject::connect(tracker->timer_.get(), &QTimer::timeout, tracker->timer_.get(),
                     [self] { launchDetached(self->refresh(), QStringLiteral("Background policy refresh")); });
    tracker->timer_->start();
    co_return tracker;
}

QCoro::Task<bool> BackgroundSyncPolicyTracker::ask(QString method)
{
    try {
        const QVariant answer = co_await channel_.invoke(method);
        if (answer.typeId() == QMetaType::Bool) {
            co_return answer.toBool();
        }
    } catch (...) {
        // No handler or a platform error: assume the cautious answer.
    }
    co_return true;
}

// Answers are gathered in locals and stored together with no wait in between, so a reader cannot
// see a new playback flag beside an old policy. If reading the network type throws, the former
// values stay.
QCoro::Task<void> BackgroundSyncPolicyTracker::refreshOnce()
{
    const bool playback = co_await ask(QStringLiteral("isPlaybackActive"));
    const bool alive = co_await ask(QStringLiteral("isAppEngineAlive"));
    const NetworkType type = readNetworkType_ ? readNetworkType_() : NetworkType::other;
    std::optional<bool> metered;
    if (readMetered_) {
        try {
            metered = co_await readMetered_();
        } catch (...) {
        }
    }
    playbackActive_ = playback;
    appEngineAlive_ = alive;
    policy_ = SyncNetworkPolicy::resolve(unmeteredOnly_, metered.value_or(true), type);
}

QCoro::Task<void> BackgroundSyncPolicyTracker::refresh()
{
    if (disposed_) {
        co_return;
    }
    // Builds a queue out of completers: take the present last link, put a new one in its place,
    // then wait for the old. With refresh A running, B waits for A and C waits for B, so an older
    // answer cannot overwrite a newer one.
    const std::optional<Completer<Unit>> previous = chain_;
    const Completer<Unit> done;
    chain_ = done;
    if (previous) {
        co_await previous->wait();
    }
    if (!disposed_) {
        try {
            co_await refreshOnce();
        } catch (...) {
        }
    }
    // Reached after a failure or a disposal too; otherwise the next link and dispose() would wait
    // for ever.
    done.complete();
}

QCoro::Task<void> BackgroundSyncPolicyTracker::dispose()
{
    disposed_ = true;
    timer_.reset();
    // Waiting for the last link is enough, since it completes only after the ones before it.
    const std::optional<Completer<Unit>> last = chain_;
    if (last) {
        co_await last->wait();
    }
}

// ---- Worker state ----

BackgroundJobRecord::BackgroundJobRecord(TarloDatabase& database, Clock clock)
    : database_(database)
    , clock_(std::move(clock))
{
    startedAt = now();
}

QDateTime BackgroundJobRecord::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<void> BackgroundJobRecord::recordStart(BackgroundWorkerCommand command)
{
    if (!serverId) {
        co_return;
    }
    AndroidBackgroundStateUpdate update;
    update.workId = command.workId;
    update.workState = QStringLiteral("running");
    update.attemptCount = command.attemptCount;
    update.workerStartedAt = startedAt;
    update.workerStopReason = QStringLiteral("none");
    LibrarySyncDao& sync = database_.librarySyncDao();
    co_await sync.updateAndroidBackgroundState(*serverId, update);
}

// Without a server id nothing is written, but the result is still returned. A job started at
// 12:00:00 and finished at 12:01:30 stores a duration of 90000. recordStartedAt is for jobs that
// end before recordStart() has written the start time.
QCoro::Task<BackgroundWorkerResult> BackgroundJobRecord::finish(QString category, bool recordStartedAt, bool retry,
                                                                std::optional<LibrarySyncState> state)
{
    if (serverId) {
        const QDateTime completed = now();
        AndroidBackgroundStateUpdate update;
        update.workerCompletedAt = completed;
        update.workerDurationMs = startedAt.msecsTo(completed);
        update.workerResult = category;
        if (recordStartedAt) {
            update.workerStartedAt = startedAt;
        }
        LibrarySyncDao& sync = database_.librarySyncDao();
        co_await sync.updateAndroidBackgroundState(*serverId, update);
    }
    co_return buildWorkerResult(category, retry, state);
}

namespace {

// A free coroutine rather than a coroutine lambda: its parameters live in its own frame, so they
// last through a job even if the channel drops the handler meanwhile.
QCoro::Task<QVariant> handle(HeadlessBackgroundSyncRunner& runner, Completer<Unit> finished, QString method,
                             QVariant arguments)
{
    if (method == QLatin1String("runAutomaticBackgroundSync")) {
        const std::optional<BackgroundWorkerCommand> command = parseWorkerCommand(arguments);
        if (!command) {
            co_return QVariant(QVariantMap{{QStringLiteral("category"), QStringLiteral("permanentFailure")}});
        }
        const BackgroundWorkerResult result = co_await runner.runJob(*command);
        co_return QVariant(result.toMap());
    }
    if (method == QLatin1String("cancel")) {
        co_await runner.stop();
        co_return QVariant(true);
    }
    if (method == QLatin1String("shutdown")) {
        co_await runner.stop();
        if (!finished.isCompleted()) {
            finished.complete();
        }
        co_return QVariant(true);
    }
    throw BackgroundSyncMissingHandlerException();
}

} // namespace

QCoro::Task<void> runBackgroundSyncWorker(BackgroundSyncChannel& channel, HeadlessBackgroundSyncRunner& runner)
{
    const Completer<Unit> finished;
    HeadlessBackgroundSyncRunner* served = &runner;
    channel.setHandler([served, finished](QString method, QVariant arguments) {
        return handle(*served, finished, std::move(method), std::move(arguments));
    });
    // The handler is set before this call, so a command sent in reply to "ready" finds it in
    // place.
    co_await channel.invoke(QStringLiteral("ready"));
    co_await finished.wait();
}

} // namespace tarlo
