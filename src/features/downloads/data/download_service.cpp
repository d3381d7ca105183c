/*
 * Holds the running state of permanent downloads and decides when the worker may look at the queue
 * and how many transfers may run. A started transfer is registered under its row id, runs
 * detached, then clears its own entries and pumps the queue again, which fills the freed slot. A
 * folder problem, a pause or a lost network brings the slot count to 0, and a folder problem can
 * also cancel what runs. The state is plain members without a mutex, so these methods belong on
 * the service's own thread. Detached coroutines hold a QPointer and test it after waiting, because
 * the service may be gone by then.
 */
#include "features/downloads/data/download_service.h"

#include "common/file_system_exception.h"

#include <unistd.h>

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/on_worker.h"
#include "common/uncaught_error_report.h"
#include "database/daos/download_queue_dao.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/domain/download_service_helpers.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

namespace tarlo {

// The path is unused; it is there so that the function fits the syncPartFile hook.
int fsyncPartFile(int fd, const QString&)
{
    return ::fsync(fd);
}

namespace {

// This text only travels with the cancellation token; the typed reason is kept in cancelReasons_.
QString reasonName(_CancelReason reason)
{
    return reason == _CancelReason::requeue ? QStringLiteral("requeue") : QStringLiteral("remove");
}

} // namespace

// The callbacks read inputs_ through this, because the parameter has been moved from by then. They
// ask the getters at each call, so a changed folder setting needs no new resolver.
DownloadService::DownloadService(TarloDatabase& database, DownloadServiceInputs inputs, QObject* parent)
    : QObject(parent)
    , database_(database)
    , inputs_(std::move(inputs))
    , transferClient_(std::make_unique<QNetworkAccessManager>())
    , partFilePool_(std::make_unique<QThreadPool>())
    , pathResolver_([this] { return inputs_.customDownloadFolderEnabled(); },
                    [this] { return inputs_.customDownloadFolderPath(); },
                    [this] { return inputs_.supportDirectory(); })
    , importService_(database, [this] { return inputs_.serverIdentity(); },
                     PermanentDownloadMediaIdentity{}, AndroidSafStorage{}, [this] { return now(); })
{
    // Two files at a time at most: the disk, not the CPU, sets the pace.
    partFilePool_->setMaxThreadCount(2);
    partFilePool_->setObjectName(QStringLiteral("tarlo-part-files"));
    // A store given in the inputs is only borrowed. Otherwise ownArtworkStore_ owns one, and
    // artworkStore_ points at whichever is in use.
    if (inputs_.artworkStore) {
        artworkStore_ = inputs_.artworkStore;
    } else {
        PermanentArtworkStoreOptions options;
        options.supportDirectory = [this] { return inputs_.supportDirectory(); };
        options.reportNetworkUsage = inputs_.reportNetworkUsage.function();
        ownArtworkStore_ = std::make_unique<PermanentArtworkStore>(options);
        artworkStore_ = ownArtworkStore_.get();
    }
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, [this] { releasePlaybackHold(); });
    // One shot runs one check; setFolderProblem arms the next one while the problem lasts.
    folderRecheckTimer_.setSingleShot(true);
    connect(&folderRecheckTimer_, &QTimer::timeout, this, [this] {
        if (worker_ && !stopped_) {
            launchDetached(worker_->reevaluate(), QStringLiteral("DownloadService: folder recheck"));
        }
    });
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { pumpSoon(); });
    rateLimitTimer_.setSingleShot(true);
    connect(&rateLimitTimer_, &QTimer::timeout, this, [this] { scheduleBackfill(); });
}

DownloadService::~DownloadService() = default;

qint64 downloadMonotonicMs()
{
    static QElapsedTimer clock;
    // A QElapsedTimer is invalid until it is started, so the first call starts it and returns
    // about 0.
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

QDateTime DownloadService::now() const
{
    return inputs_.options.now();
}

qint64 DownloadService::monotonicMs() const
{
    return inputs_.options.monotonicMs();
}

// A QCoro task starts running at the call, so the pass begins here and goes on to its first
// suspension. Without a worker, or once stopped, nothing happens.
void DownloadService::pumpSoon()
{
    if (worker_ && !stopped_) {
        // Tracked, so that stopping waits for a pass that is still reading
        // the queue.
        trackBackgroundTask(worker_->pumpQueue());
    }
}

// ---- playback hold ----

void DownloadService::holdForPlayback(bool starting, const std::optional<QString>& songId)
{
    if (!starting) {
        releasePlaybackHold();
        return;
    }
    // A running hold is not extended by another song: with 15 s, song A at 0 s and song B at 5 s
    // still end at 15 s. The release leaves heldSongId_ set, so the same song cannot take a second
    // hold in a row. A missing id before the first hold equals the empty heldSongId_ and starts
    // none.
    if (holdTimer_.isActive() || songId == heldSongId_) {
        return;
    }
    heldSongId_ = songId;
    holdCompleter_.emplace();
    holdTimer_.start(inputs_.timings.playbackHold);
}

void DownloadService::releasePlaybackHold()
{
    if (!holdCompleter_) {
        return;
    }
    holdTimer_.stop();
    // The member is emptied before the completer is completed, so a waiter that resumes finds no
    // hold and leaves its loop.
    const Completer<Unit> hold = *holdCompleter_;
    holdCompleter_.reset();
    hold.complete();
    if (!stopped_) {
        pumpSoon();
    }
}

QCoro::Task<void> DownloadService::waitForPlaybackHold()
{
    // It is a loop because a new hold may have begun between the release and the moment this
    // waiter resumes.
    while (!stopped_ && holdCompleter_) {
        const Completer<Unit> hold = *holdCompleter_;
        co_await hold.wait();
    }
}

// ---- folder problem ----

void DownloadService::setFolderProblem(std::optional<DownloadFolderProblem> problem, bool cancelTransfers, bool recheck)
{
    if (disposed_) {
        return;
    }
    // Every call ends the earlier recheck wait; only a problem with recheck starts it anew at the
    // end.
    folderRecheckTimer_.stop();
    // Suspended means that a problem stands and no timer will look at it again: a problem with
    // recheck false gives true, a cleared problem gives false.
    folderCheckSuspended_ = problem ? !recheck : false;
    // Listeners hear only of changes, but the steps below run again when the same problem is
    // reported twice, so rows queued since then are marked too.
    if (problem != folderProblem_) {
        folderProblem_ = problem;
        if (!problem) {
            folderNoticeShown_ = false;
        }
        emit folderProblemChanged(problem);
    }
    // The needed byte count has a meaning only while space is the problem.
    if (problem != DownloadFolderProblem::noSpace) {
        requiredFreeBytes_ = 0;
    }
    if (!problem) {
        return;
    }
    if (worker_) {
        trackBackgroundTask(worker_->markQueuedRowsWithFolderProblem());
    }
    retryTimer_.stop();
    if (cancelTransfers) {
        cancelActiveTransfers(_CancelReason::requeue);
    }
    if (recheck && !stopped_) {
        folderRecheckTimer_.start(inputs_.timings.folderRecheck);
    }
}

void DownloadService::announceFolderNotice(DownloadFolderProblem problem)
{
    if (folderNoticeShown_) {
        return;
    }
    folderNoticeShown_ = true;
    emit folderNotice(problem);
}

QMetaObject::Connection DownloadService::subscribeFolderProblems(
    QObject* context, std::function<void(std::optional<DownloadFolderProblem>)> listener)
{
    // Connecting before the first call means that a change set off by that call also reaches the
    // listener.
    auto connection = connect(this, &DownloadService::folderProblemChanged, context, listener);
    listener(folderProblem_);
    return connection;
}

std::optional<DownloadFailureReason> DownloadService::failureReasonForFolderProblem() const
{
    if (!folderProblem_) {
        return std::nullopt;
    }
    switch (*folderProblem_) {
    case DownloadFolderProblem::noSpace:
        return DownloadFailureReason::noSpace;
    case DownloadFolderProblem::inaccessible:
        return DownloadFailureReason::permission;
    case DownloadFolderProblem::unset:
    case DownloadFolderProblem::missing:
        return DownloadFailureReason::folderUnavailable;
    }
    // Reached only by a value that none of the cases names.
    return std::nullopt;
}

// The nested optional lets a caller tell "no path passed" from "a path passed that is none".
QString DownloadService::resolveDownloadRoot(std::optional<bool> customDownloadFolderEnabled,
                                             std::optional<std::optional<QString>> customDownloadFolderPath) const
{
    return pathResolver_.resolveDownloadRoot(customDownloadFolderEnabled, customDownloadFolderPath);
}

PermanentDownloadRoots DownloadService::permanentDownloadRoots() const
{
    PermanentDownloadRoots roots;
    try {
        roots.application = pathResolver_.applicationStorageRoot();
    } catch (const FileSystemException&) {
        // An application folder that cannot be made holds no downloads.
    }
    // The custom folder is listed whenever its path is not blank, even while the setting that
    // enables it is off. A path of spaces only counts as none.
    const QString custom = inputs_.customDownloadFolderPath().value_or(QString()).trimmed();
    if (!custom.isEmpty()) {
        roots.custom = custom;
    }
    return roots;
}

// ---- transfers ----

int DownloadService::clampConcurrency(std::optional<qint64> value)
{
    // None gives 2, 0 gives 1 and 9 gives 4. The clamp works on 64 bits, so a huge value is
    // limited before it is narrowed to int.
    return int(std::clamp<qint64>(value.value_or(2), 1, 4));
}

int DownloadService::allowedConcurrentTransfers() const
{
    if (paused_ || folderProblem_) {
        return 0;
    }
    if (!inputs_.networkAvailable()) {
        return 0;
    }
    const bool unmetered = inputs_.unmeteredNetwork();
    const bool wifiOnly = inputs_.wifiOnlyDownloads();
    // Unmetered gives maxConcurrent_ whatever the Wi-Fi setting; metered gives 1 when downloads
    // are not limited to Wi-Fi, and 0 when they are.
    if (!wifiOnly || unmetered) {
        return unmetered ? maxConcurrent_ : 1;
    }
    return 0;
}

void DownloadService::startWorker(const DownloadQueueTableData& row)
{
    if (!worker_) {
        return;
    }
    const qint64 id = row.id;
    // Token and completer are registered before the launch, because the transfer may run at once
    // and look up its token by row id.
    cancelTokens_.insert(id, CancellationToken());
    Completer<Unit> finished;
    activeWorkers_.insert(id, finished);
    QPointer<DownloadService> self(this);
    // The lambda captures nothing: a coroutine keeps copies of its parameters, while captures
    // would die with the lambda object when startWorker returns.
    auto run = [](QPointer<DownloadService> self, DownloadWorker* worker, DownloadQueueTableData row,
                  Completer<Unit> finished) -> QCoro::Task<void> {
        try {
            co_await worker->transfer(row);
        } catch (...) {
            AppLogger::warning(QStringLiteral("DownloadService: Worker for %1 failed: %2")
                                   .arg(row.songId.value_or(QString()), withStackTrace(describeError(std::current_exception()))));
        }
        // The entries are cleared only while they still belong to this run; a newer run of the
        // same row would have put in another completer.
        if (self && self->activeWorkers_.value(row.id) == finished) {
            self->activeWorkers_.remove(row.id);
            self->cancelReasons_.remove(row.id);
            self->cancelTokens_.remove(row.id);
            self->progressByRow_.remove(row.id);
        }
        // Completed after the clean-up, so whoever waited for this transfer finds its slot already
        // free.
        finished.complete();
        if (self && !self->stopped_) {
            self->pumpSoon();
        }
    };
    launchDetached(run(self, worker_, row, finished), QStringLiteral("DownloadService: transfer"));
}

void DownloadService::cancelActiveTransfers(_CancelReason reason)
{
    for (auto it = activeWorkers_.constBegin(); it != activeWorkers_.constEnd(); ++it) {
        // The reason is stored before the token is cancelled, since the transfer reads it when the
        // cancellation arrives.
        cancelReasons_.insert(it.key(), reason);
        if (const auto token = cancelTokens_.constFind(it.key()); token != cancelTokens_.constEnd()) {
            token->cancel(reasonName(reason));
        }
    }
}

QCoro::Task<void> DownloadService::removeQueuedEntry(qint64 entryId)
{
    retryNotBefore_.remove(entryId);
    if (activeWorkers_.contains(entryId)) {
        cancelReasons_.insert(entryId, _CancelReason::remove);
        if (const auto token = cancelTokens_.constFind(entryId); token != cancelTokens_.constEnd()) {
            token->cancel(QStringLiteral("Download cancelled"));
        }
    }
    // The transfer is not awaited, so the row can be gone while its coroutine is still ending.
    DownloadQueueDao& queue = database_.downloadQueueDao();
    co_await queue.deleteEntry(entryId);
}

void DownloadService::cancelTransfer(qint64 rowId, _CancelReason reason)
{
    // Without this check a reason would stay behind and be read by a later transfer of the same
    // row.
    if (!activeWorkers_.contains(rowId)) {
        return;
    }
    cancelReasons_.insert(rowId, reason);
    if (const auto token = cancelTokens_.constFind(rowId); token != cancelTokens_.constEnd()) {
        token->cancel(reasonName(reason));
    }
}

std::optional<CancellationToken> DownloadService::cancelTokenFor(qint64 rowId) const
{
    const auto it = cancelTokens_.constFind(rowId);
    return it == cancelTokens_.constEnd() ? std::nullopt : std::optional<CancellationToken>(*it);
}

std::optional<_CancelReason> DownloadService::cancelReasonFor(qint64 rowId) const
{
    const auto it = cancelReasons_.constFind(rowId);
    return it == cancelReasons_.constEnd() ? std::nullopt : std::optional<_CancelReason>(*it);
}

std::function<void(qint64, qint64)> DownloadService::progressReporter(const DownloadQueueTableData& row, const QString& title,
                                                                      qint64 expectedBytes, bool transcoding)
{
    struct State {
        qint64 lastAt = 0;
        double lastReported = -1.0;
    };
    // Shared, because a std::function can be copied and all copies must keep to one throttle.
    auto state = std::make_shared<State>();
    state->lastAt = monotonicMs();
    QPointer<DownloadService> self(this);
    const qint64 id = row.id;
    return [self, state, id, title, expectedBytes, transcoding](qint64 received, qint64 total) {
        if (!self || self->stopped_) {
            return;
        }
        const bool known = total >= 1;
        // Without a server length only a transcoded download has a total, the estimate. Otherwise
        // the total is 0 and no progress is reported.
        const qint64 effectiveTotal = known ? total : (transcoding ? expectedBytes : 0);
        if (effectiveTotal <= 0) {
            return;
        }
        // An estimate can be too low, so it never shows as finished: 5,000,000 bytes of an
        // estimated 4,000,000 give 0.99, while a known total can reach 1.0.
        const double fraction = std::clamp(double(received) / double(effectiveTotal), 0.0, known ? 1.0 : 0.99);
        const qint64 nowMs = self->monotonicMs();
        const bool first = state->lastReported < 0;
        // The start value of -1 makes the first report due at once, since 0 - (-1) is at least
        // 0.01. Later ones need both a step of 0.01 and the interval: with 500 ms, going from 0.05
        // to 0.10 after 600 ms is reported, after 200 ms it is not.
        const bool due = fraction - state->lastReported >= 0.01
                         && (first || nowMs - state->lastAt >= self->inputs_.timings.progressInterval.count());
        // A fraction of 1.0 passes regardless of the interval, so the end is not lost to the
        // throttle.
        if (!(fraction >= 1.0 || due)) {
            return;
        }
        state->lastReported = fraction;
        state->lastAt = nowMs;
        auto write = [](TarloDatabase& database, qint64 id, double fraction) -> QCoro::Task<void> {
            DownloadQueueDao& queue = database.downloadQueueDao();
            co_await queue.updateProgress(id, fraction);
        };
        // The write is not awaited, so a slow database does not hold up the transfer; a failed one
        // is only logged.
        self->track(write(self->database_, id, fraction), self->progressWrites_,
                    QStringLiteral("Download progress persistence failed: %1."));
        self->progressByRow_.insert(id, {std::clamp<qint64>(received, 0, effectiveTotal), title, effectiveTotal});
        // The platform's progress notification does nothing here.
    };
}

QCoro::Task<void> DownloadService::runExclusive(std::function<QCoro::Task<void>()> task)
{
    // Each caller takes the current tail and leaves its own completer there, with no suspension in
    // between, so the order of calls is the order of runs: B waits for A, C waits for B. A task
    // must not await runExclusive itself, as it would wait for its own end.
    const Completer<Unit> previous = storageLockTail_;
    const Completer<Unit> mine;
    storageLockTail_ = mine;
    co_await previous.wait();
    std::exception_ptr failure;
    try {
        co_await task();
    } catch (...) {
        // The failure is kept until the lock is passed on; otherwise each later caller would wait
        // forever.
        failure = std::current_exception();
    }
    mine.complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The set must be a member of this service, because the detached run keeps a pointer to it and
// relies on the service being alive.
Completer<Unit> DownloadService::track(QCoro::Task<void> task, QHash<quint64, Completer<Unit>>& set, QString failure)
{
    const quint64 id = ++nextTaskId_;
    Completer<Unit> done;
    // Inserted before the launch: a task that ends at once would otherwise be removed first and
    // then stay in the set for good.
    set.insert(id, done);
    auto run = [](QCoro::Task<void> inner, QPointer<DownloadService> self, QHash<quint64, Completer<Unit>>* set,
                  quint64 id, Completer<Unit> done, QString failure) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            // The %1 in the message takes the type of the error, not its text.
            AppLogger::warning(failure.arg(typeNameOf(std::current_exception())));
        }
        if (self) {
            set->remove(id);
        }
        done.complete();
    };
    launchDetached(run(std::move(task), QPointer<DownloadService>(this), &set, id, done, std::move(failure)),
                   QStringLiteral("DownloadService: background task"));
    return done;
}

void DownloadService::trackBackgroundTask(QCoro::Task<void> task)
{
    track(std::move(task), backgroundTasks_, QStringLiteral("Download background task failed: %1."));
}

void DownloadService::recordInManifest(ManifestEntry entry)
{
    manifestPending_.append(std::move(entry));
    // A running writer picks up the new entry in its own loop, so a second one is not started. The
    // slot is set before the writer begins, because the writer clears it at its end.
    if (!manifestWrites_) {
        const Completer<Unit> done;
        manifestWrites_ = done;
        trackBackgroundTask(writeManifestEntries(done));
    }
}

QCoro::Task<void> DownloadService::writeManifestEntries(Completer<Unit> done)
{
    QPointer<DownloadService> self(this);
    try {
        // The service is tested before its list on each round, as it may have been destroyed while
        // the batch was written.
        while (self && !manifestPending_.isEmpty()) {
            // Those of one folder, in the order they came.
            const QString root = manifestPending_.first().root;
            QList<ManifestEntry> batch;
            // Pending entries A1, B1, A2 give one batch with A1 and A2, then one with B1.
            for (auto it = manifestPending_.begin(); it != manifestPending_.end();) {
                if (it->root == root) {
                    batch.append(std::move(*it));
                    it = manifestPending_.erase(it);
                } else {
                    ++it;
                }
            }
            // The lambda works on copies only, so it touches no member of the service while
            // entries are being added.
            auto write = [root, batch] {
                try {
                    const DownloadRootIdentity identity = DownloadRootIdentity::of(root);
                    const QDateTime now = QDateTime::currentDateTimeUtc();
                    QList<ManifestRecord> records;
                    for (const ManifestEntry& entry : batch) {
                        // An entry without a path relative to the root is left out, and the rest
                        // of the batch is still written.
                        if (const auto relative = relativePathOf(identity, entry.file)) {
                            records.append(
                                ManifestRecord{*relative, entry.songId, entry.fingerprint, entry.size, entry.format, now});
                        }
                    }
                    if (!records.isEmpty()) {
                        writeManifestRecords(root, records);
                    }
                } catch (const std::exception&) {
                    // A failed batch is logged and not queued again; the loop goes on with the
                    // next folder.
                    AppLogger::warning(QStringLiteral("Download folder index could not be updated: %1")
                                           .arg(typeNameOf(std::current_exception())));
                }
                return true;
            };
            co_await onWorker(std::move(write));
        }
    } catch (...) {
        if (self) {
            // The slot is freed on failure too, or no later entry would start a writer.
            manifestWrites_.reset();
        }
        done.complete();
        throw;
    }
    if (self) {
        manifestWrites_.reset();
    }
    done.complete();
}

QCoro::Task<void> DownloadService::waitForAll(QHash<quint64, Completer<Unit>>& set)
{
    while (!set.isEmpty()) {
        // Key and completer are copied before the wait, since tasks leave and join the set
        // meanwhile and an iterator would not survive that. Reading the beginning anew each round
        // also covers tasks added during the wait.
        const quint64 key = set.begin().key();
        const Completer<Unit> next = set.begin().value();
        co_await next.wait();
        // Usually the task has already removed itself, and removing a missing key does nothing;
        // this makes sure that the loop moves on.
        set.remove(key);
    }
}

} // namespace tarlo
