// The saved play queue: the persistence lane, the save triggers and the
// restore at start-up.
#include "features/player/data/tarlo_audio_handler_persistence.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/startup_timeline.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"
#include "database/daos/play_queue_dao.h"
#include "features/player/data/tarlo_shuffle_order.h"

#include <QElapsedTimer>

#include <algorithm>
#include <numeric>

namespace tarlo {

namespace {

constexpr auto kPositionPersistPeriod = std::chrono::milliseconds(15'000);
// Compared with the time a save ran, not with the time it waited for its turn; exactly 500 ms
// already counts as slow.
constexpr qint64 kSlowPersistenceMs = 500;
// The ninth slow entry pushes out the oldest.
constexpr int kSlowPersistenceKept = 8;

QString text(const char* s) { return QString::fromUtf8(s); }

// The inverse of persistedRepeatMode; the two have to stay in step, or a saved mode comes back as
// another one.
LoopMode loopModeOf(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::all: return LoopMode::all;
    case RepeatMode::one: return LoopMode::one;
    case RepeatMode::off: break;
    }
    return LoopMode::off;
}

} // namespace

QString queueRestoreOutcomeText(QueueRestoreOutcome outcome)
{
    switch (outcome) {
    case QueueRestoreOutcome::notAttempted: return QStringLiteral("not_attempted");
    case QueueRestoreOutcome::loading: return QStringLiteral("loading");
    case QueueRestoreOutcome::timeout: return QStringLiteral("timeout");
    case QueueRestoreOutcome::superseded: return QStringLiteral("superseded");
    case QueueRestoreOutcome::failed: return QStringLiteral("failed");
    case QueueRestoreOutcome::empty: return QStringLiteral("empty");
    case QueueRestoreOutcome::restored: return QStringLiteral("restored");
    case QueueRestoreOutcome::deferredAuth: return QStringLiteral("deferred_auth");
    }
    return {};
}

// Three separate timers, so that a queue edit, a state change and the periodic save do not restart
// one another.
QueuePersistence::QueuePersistence(Deps deps)
    : deps_(std::move(deps))
    , stateDebounce_(deps_.clock.createTimer())
    , queueDebounce_(deps_.clock.createTimer())
    , positionTimer_(deps_.clock.createTimer())
{
}

QueuePersistence::~QueuePersistence() = default;

// Stops the timers but keeps the queue save's reason, so a later flushQueuePersistence still
// writes it. dropPendingQueueSave forgets it instead.
void QueuePersistence::cancelTimers()
{
    stateDebounce_->cancel();
    queueDebounce_->cancel();
    positionTimer_->cancel();
}

// Without a reason the next flush writes nothing, and without the first-asked time the next
// request starts a new two-second limit.
void QueuePersistence::dropPendingQueueSave()
{
    queueDebounce_->cancel();
    queueReason_.reset();
    queueFirstAskedMs_.reset();
}

// The index is the mark that a restore is pending; the position has a meaning only while the index
// is set.
void QueuePersistence::clearPendingRestore()
{
    pendingRestoreIndex_.reset();
    pendingRestorePosition_ = Micros(0);
}

// Ends the wait for a playback source, as deferredRestoreWanted then answers false. Other outcomes
// stay as they are.
void QueuePersistence::supersedeDeferredRestore()
{
    if (restoreOutcome_ == QueueRestoreOutcome::deferredAuth) {
        restoreOutcome_ = QueueRestoreOutcome::superseded;
    }
}

QVariantList QueuePersistence::slowOperations() const
{
    QVariantList slow;
    for (const auto& entry : slow_) {
        slow << entry;
    }
    return slow;
}

QVariantMap QueuePersistence::operationsSummary() const
{
    QVariantMap byContext;
    for (auto it = byContext_.cbegin(); it != byContext_.cend(); ++it) {
        byContext.insert(it.key(), it.value());
    }
    return QVariantMap{{QStringLiteral("operations"), operations_},
                       {QStringLiteral("runMs"), runMs_},
                       {QStringLiteral("byContext"), byContext}};
}

// Taken from the loop mode in force, so what is saved is what the decks were told.
RepeatMode QueuePersistence::persistedRepeatMode() const
{
    switch (deps_.loopMode()) {
    case LoopMode::all: return RepeatMode::all;
    case LoopMode::one: return RepeatMode::one;
    case LoopMode::off: break;
    }
    return RepeatMode::off;
}

ShuffleMode QueuePersistence::persistedShuffleMode() const
{
    return deps_.shuffleEnabled() ? ShuffleMode::all : ShuffleMode::off;
}

// ---------------------------------------------------------------- the lane

QCoro::Task<void> QueuePersistence::runOnPersistenceLane(std::function<QCoro::Task<void>()> work, QString reason)
{
    const QPointer<QueuePersistence> self(this);
    // Started outside the body, so that its reading at the body's first line is the time spent
    // waiting in the lane. A save that waits 40 ms and runs 600 ms is listed with waitedMs 40 and
    // ranMs 600.
    QElapsedTimer submitted;
    submitted.start();
    auto body = [this, self, work = std::move(work), reason, submitted]() -> QCoro::Task<void> {
        const qint64 waited = submitted.elapsed();
        QElapsedTimer ran;
        ran.start();
        // A failing save is logged here and does not reach the caller. It is still counted below,
        // with its running time.
        try {
            co_await work();
        } catch (...) {
            AppLogger::warning(playbackWarning(
                QString::fromUtf8("Playback state persistence failed during ") + reason + QString::fromUtf8(". "),
                std::current_exception()));
        }
        // The save itself may finish after this object is gone; the counters below are members and
        // must not be touched then.
        if (!self) {
            co_return;
        }
        const qint64 ranMs = ran.elapsed();
        ++operations_;
        runMs_ += ranMs;
        byContext_[reason] += 1;
        if (ranMs >= kSlowPersistenceMs) {
            slow_.append(QVariantMap{{QStringLiteral("context"), reason},
                                                {QStringLiteral("waitedMs"), waited},
                                                {QStringLiteral("ranMs"), ranMs}});
            while (slow_.size() > kSlowPersistenceKept) {
                slow_.removeFirst();
            }
        }
    };
    // Catches failures of the lane itself, such as work it did not run; those of the work were
    // dealt with inside the body.
    try {
        co_await lane_.run(body);
    } catch (...) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Playback persistence lane failed: "), std::current_exception()));
    }
}

// ---------------------------------------------------------------- saves

QCoro::Task<void> QueuePersistence::persistQueue(QString reason, bool includePosition, bool includeQueueItems,
                                                 std::function<void()> onSaveStart)
{
    // An empty queue is never written: clearing the queue deletes it instead.
    // A station is no queue: the saved one waits for the radio to stop.
    if (!deps_.playQueueDao || !deps_.hasQueueToSave()) {
        co_return;
    }
    // Modes, position and index are read at the request, not when the lane gets to the save, so a
    // save that waits writes the state it was asked for.
    const RepeatMode repeat = persistedRepeatMode();
    const ShuffleMode shuffle = persistedShuffleMode();
    Micros position = deps_.shownPosition();
    if (includePosition) {
        // While a restore is pending the decks do not hold the song yet, so the saved position is
        // written back instead of the deck's. Without includePosition the shown position is used.
        position = pendingRestoreIndex_ ? pendingRestorePosition_ : deps_.currentPosition();
    }
    // Whole milliseconds, rounded down: 1 999 999 µs becomes 1999. A negative position is stored
    // as 0.
    const qint64 positionMs = std::max<qint64>(0, position.count() / 1000);
    const std::optional<int> logicalIndex = deps_.currentLogicalIndex();
    const std::optional<qint64> index = logicalIndex ? std::optional<qint64>(*logicalIndex) : std::nullopt;
    PlayQueueDao* dao = deps_.playQueueDao;
    const QPointer<QueuePersistence> self(this);
    if (!includeQueueItems) {
        const QStringList logical = index ? deps_.logicalQueueSongIds() : QStringList();
        auto save = [this, self, dao, index, logical, positionMs, repeat, shuffle]() -> QCoro::Task<void> {
            // The saved list lacks the songs the last full save left out; the
            // index counts in that list, read once the saves before this one ran.
            std::optional<qint64> stored = index;
            if (self && stored && !unsavedSongIds_.isEmpty()) {
                // Counts the left-out songs before the current one: in A, B, C, D with B not
                // saved, index 3 becomes 2. The bound is the original index, because the stored
                // one shrinks during the loop.
                for (qint64 i = 0; i < *index && i < logical.size(); ++i) {
                    if (unsavedSongIds_.contains(logical[i])) {
                        --*stored;
                    }
                }
            }
            co_await dao->saveQueueState(stored, positionMs, repeat, shuffle);
        };
        co_await runOnPersistenceLane(save, reason);
        co_return;
    }
    // While a load is still filling, the pending list names the whole queue and the loaded one
    // only a part, so the pending list wins.
    const std::optional<QStringList> pending = deps_.pendingLogicalIds();
    const QStringList ids = pending ? *pending : deps_.logicalQueueSongIds();
    std::optional<QList<std::optional<qint64>>> places;
    // Places in the unshuffled order are stored only under shuffle with a known original order;
    // otherwise the save carries none.
    if (const auto originalOrder = deps_.originalOrder(); deps_.shuffleEnabled() && originalOrder) {
        const UnshuffledOrder merged = mergeUnshuffledOrder(ids, *originalOrder);
        places.emplace();
        for (qint64 p : merged.places) {
            places->append(p);
        }
        // No generation test is needed here: ids and original order were read in this same call
        // with no wait in between, so they belong together.
        deps_.setOriginalOrder(merged.ids);
    }
    auto save = [this, self, onSaveStart, dao, index, places, positionMs, repeat, shuffle, ids]() -> QCoro::Task<void> {
        // Called when the lane reaches this save, not when the save was requested.
        if (onSaveStart) {
            onSaveStart();
        }
        const auto result = co_await dao->saveQueue(index, places, positionMs, repeat, shuffle, ids);
        // Each full save replaces the set, so it describes the list now in the database; the state
        // saves correct their index with it.
        if (self) {
            unsavedSongIds_ = QSet<QString>(result.unknownSongIds.begin(), result.unknownSongIds.end());
        }
    };
    co_await runOnPersistenceLane(save, reason);
}

QCoro::Task<void> QueuePersistence::persistWholeQueue(QString label, std::function<void()> onSaveStart)
{
    if (deps_.isDisposed()) {
        co_return;
    }
    co_await persistQueue(label, true, true, std::move(onSaveStart));
}

// Saves a selection handed in by the caller rather than the queue on show. The generation ties it
// to one load: it guards the original order now and the write itself later on the lane.
QCoro::Task<void> QueuePersistence::persistQueueSelection(QString label, QStringList ids, int currentIndex,
                                                           int generation)
{
    if (!deps_.playQueueDao) {
        co_return;
    }
    const RepeatMode repeat = persistedRepeatMode();
    const ShuffleMode shuffle = persistedShuffleMode();
    // Takes the deck's position even if a restore is pending, unlike persistQueue, since the
    // selection is a new one.
    const qint64 positionMs = std::max<qint64>(0, deps_.currentPosition().count() / 1000);
    std::optional<QList<std::optional<qint64>>> places;
    if (const auto originalOrder = deps_.originalOrder(); deps_.shuffleEnabled() && originalOrder) {
        const UnshuffledOrder merged = mergeUnshuffledOrder(ids, *originalOrder);
        places.emplace();
        for (qint64 p : merged.places) {
            places->append(p);
        }
        // The next merge starts from the places written now; a stale call
        // leaves a newer queue's order alone.
        if (generation == deps_.loadGeneration()) {
            deps_.setOriginalOrder(merged.ids);
        }
    }
    PlayQueueDao* dao = deps_.playQueueDao;
    const QPointer<QueuePersistence> self(this);
    auto save = [this, self, dao, ids, currentIndex, generation, repeat, shuffle, positionMs,
                 places]() -> QCoro::Task<void> {
        // Asked again when the lane gets here: a selection of load 4 that waited while load 5
        // began is not written, or it would overwrite the newer queue.
        if (!self || generation != deps_.loadGeneration()) {
            co_return;
        }
        const auto result = co_await dao->saveQueue(currentIndex, places, positionMs, repeat, shuffle, ids);
        if (self) {
            unsavedSongIds_ = QSet<QString>(result.unknownSongIds.begin(), result.unknownSongIds.end());
        }
    };
    co_await runOnPersistenceLane(save, label);
}

// For frequent changes such as play and pause: requests close together end in one save 250 ms
// after the last, under the last reason. The position is read when the timer fires; the song list
// is not written.
void QueuePersistence::schedulePersistence(const QString& reason)
{
    stateReason_ = reason;
    const QPointer<QueuePersistence> self(this);
    stateDebounce_->start(std::chrono::milliseconds(250), [this, self] {
        if (!self || deps_.isDisposed()) {
            return;
        }
        launchDetached(persistQueue(stateReason_.value_or(QString()), true, false), QString::fromUtf8("Queue state save"));
    });
}

// For mode changes, which are rare enough to write without a delay. The shown position is saved,
// not one read from the deck.
void QueuePersistence::persistQueueStateNow(const QString& reason)
{
    if (deps_.isDisposed()) {
        return;
    }
    launchDetached(persistQueue(reason, false, false), QString::fromUtf8("Queue mode save"));
}

void QueuePersistence::scheduleQueuePersistence(const QString& reason)
{
    queueReason_ = reason;
    const qint64 now = deps_.clock.nowMs();
    if (!queueFirstAskedMs_) {
        queueFirstAskedMs_ = now;
    }
    // Waits 300 ms after the latest request, but no later than 2000 ms after the first. First
    // asked at 10 000, a request at 10 100 waits 300, one at 11 850 waits 150, and one at 12 100
    // waits 0, so steady editing cannot put the save off for good.
    const qint64 delay = std::min<qint64>(300, std::max<qint64>(0, *queueFirstAskedMs_ + 2000 - now));
    const QPointer<QueuePersistence> self(this);
    queueDebounce_->start(std::chrono::milliseconds(delay), [this, self] {
        if (!self || deps_.isDisposed()) {
            return;
        }
        // Also during a load: only starting a new queue drops a pending save,
        // and a save during a fill writes the whole pending list.
        launchDetached(flushQueuePersistence(), QString::fromUtf8("Queue save"));
    });
}

// Also usable ahead of the timer, to write a waiting save at once; with none waiting it does
// nothing.
QCoro::Task<void> QueuePersistence::flushQueuePersistence()
{
    queueDebounce_->cancel();
    const auto reason = queueReason_;
    // Cleared before the wait, so that a request made during the save counts as a new one and is
    // not lost.
    queueReason_.reset();
    queueFirstAskedMs_.reset();
    if (reason) {
        co_await persistQueue(*reason, true, true);
    }
}

// The timer fires once and arms itself again, which goes on until cancelTimers or disposal breaks
// the chain.
void QueuePersistence::armPositionPersistTimer()
{
    const QPointer<QueuePersistence> self(this);
    positionTimer_->start(kPositionPersistPeriod, [this, self] {
        if (!self || deps_.isDisposed()) {
            return;
        }
        launchDetached(persistQueue(QString::fromUtf8("periodic position timer"), true, false),
                       QString::fromUtf8("Periodic position save"));
        // Armed without waiting for the save, so a slow write does not stretch the period.
        armPositionPersistTimer();
    });
}

// ---------------------------------------------------------------- restore

// The restore at start-up: the saved queue as metadata, once the engine is
// ready and nothing else has claimed the queue.
QCoro::Task<void> QueuePersistence::runStartupRestore()
{
    const QPointer<QueuePersistence> self(this);
    // Must be called from inside a catch block, because it reads the current exception. The log
    // gets the exception's type name, not its text.
    auto failed = [self] {
        AppLogger::startupEvent(StartupEvent::queueRestoreEnd, {.outcome = StartupOutcome::failure});
        if (self) {
            AppLogger::warning(QString::fromUtf8("Startup queue metadata unavailable: ")
                               + typeNameOf(std::current_exception()));
        }
    };
    try {
        co_await deps_.engineReady();
    } catch (...) {
        failed();
        co_return;
    }
    // Asked here and once more on the lane: a station or a new queue can come in while the work
    // waits for its turn.
    if (!self || !deps_.startupRestoreWanted()) {
        co_return;
    }
    // As edit work, so that a queue edit made meanwhile waits for the shown
    // queue and a queue load supersedes it.
    LaneAction work = [this, self](OperationToken token) -> QCoro::Task<void> {
        if (!deps_.startupRestoreWanted()) {
            co_return;
        }
        // Measured from the start of the work, so the waits for the engine and the lane are not
        // part of the elapsed time.
        const qint64 startedMs = deps_.clock.nowMs();
        AppLogger::startupEvent(StartupEvent::queueRestoreStart);
        co_await restoreSavedQueue(token, false);
        if (!self) {
            co_return;
        }
        // restoreSavedQueue reports through restoreOutcome_ rather than by throwing. An empty
        // saved queue, too, is logged as unavailable, not as a success.
        const bool restored = restoreOutcome_ == QueueRestoreOutcome::restored;
        AppLogger::startupEvent(StartupEvent::queueRestoreEnd,
                                {.elapsedMs = deps_.clock.nowMs() - startedMs,
                                 .outcome = restored ? StartupOutcome::success : StartupOutcome::unavailable});
    };
    try {
        // The future carries errors of the work, a cancelled one included, to the handler below.
        auto future = deps_.mainLane.enqueueEdit(std::move(work));
        co_await future.wait();
    } catch (...) {
        failed();
    }
}

// Lets the restore race a time limit: whichever comes first completes `settled`. With
// prepareSources false just the list is shown; with true the songs are also loaded onto the decks.
QCoro::Task<void> QueuePersistence::restoreSavedQueue(OperationToken token, bool prepareSources)
{
    const int generation = deps_.beginRestoreLoad();
    restoreOutcome_ = QueueRestoreOutcome::loading;
    const QPointer<QueuePersistence> self(this);
    // Shared, because the result is waited for twice: by the watch, which merely notes the end,
    // and below, where its error is sorted.
    auto work = share(restoreQueue(generation, prepareSources, token));
    Completer<Unit> settled;
    auto timer = deps_.clock.createTimer();
    bool timedOut = false;
    timer->start(deps_.timeouts.restoreLimit, [settled, &timedOut] {
        // The first to arrive wins, so timedOut is set only if the limit passed before the restore
        // ended.
        if (!settled.isCompleted()) {
            timedOut = true;
            settled.complete();
        }
    });
    auto watch = [work, settled]() -> QCoro::Task<void> {
        // The error is swallowed here because the second wait on the same work throws it again.
        try {
            co_await work.wait();
        } catch (...) {
        }
        if (!settled.isCompleted()) {
            settled.complete();
        }
    };
    launchDetached(watch(), QString::fromUtf8("Queue restore watch"));
    co_await settled.wait();
    if (!self) {
        co_return;
    }
    timer->cancel();
    if (timedOut) {
        // The saved queue stays; the late restore no longer applies.
        token.cancel(QString::fromUtf8("saved queue restore timed out"));
        // The late restore may still end as cancelled after this; its handlers leave an outcome of
        // timeout alone for that reason.
        restoreOutcome_ = QueueRestoreOutcome::timeout;
        const auto limit =
            std::make_exception_ptr(TimeoutException(deps_.timeouts.restoreLimit, text("saved queue restore")));
        // A newer load owns the decks by now: they are left to it.
        if (generation == deps_.loadGeneration()) {
            std::exception_ptr cleanup;
            try {
                co_await deps_.resetDecksAfterTimeout(generation);
            } catch (...) {
                cleanup = std::current_exception();
            }
            // The reset was another wait, so the object is tested again before anything more is
            // logged for it.
            if (!self) {
                co_return;
            }
            if (cleanup) {
                AppLogger::warning(playbackWarning(text("Deck reset after the queue restore time-out failed: "), cleanup));
            }
        }
        AppLogger::warning(playbackWarning(text("Queue restore timed out; keeping the saved queue. "), limit));
        co_return;
    }
    try {
        // The work has ended by now, so this does not wait; it brings out the error, if there was
        // one.
        co_await work.wait();
    } catch (const OperationCancelledException&) {
        if (self && restoreOutcome_ != QueueRestoreOutcome::timeout) {
            restoreOutcome_ = QueueRestoreOutcome::superseded;
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        // An error that follows a cancellation is a result of it, not a fault of the restore, and
        // is not reported as a failure.
        if (token.isCancelled()) {
            restoreOutcome_ = QueueRestoreOutcome::superseded;
            co_return;
        }
        // The saved rows are kept: only an explicit clear deletes them, so a
        // passing fault at start-up cannot cost the user the queue.
        restoreOutcome_ = QueueRestoreOutcome::failed;
        AppLogger::error(playbackWarning(QString::fromUtf8("Queue restore failed; keeping the saved queue. "),
                                         std::current_exception()));
    }
}

// Loads the sources too, unlike the restore at start-up, and does nothing if a queue or station
// has turned up or the token is cancelled.
QCoro::Task<void> QueuePersistence::restoreSavedQueueIfEmpty(OperationToken token, QString reason)
{
    const QPointer<QueuePersistence> self(this);
    if (deps_.queueOrStationPresent() || token.isCancelled()) {
        co_return;
    }
    try {
        co_await restoreSavedQueue(token, true);
    } catch (...) {
        if (self) {
            AppLogger::warning(playbackWarning(text("Queue restore after ") + reason + text(" failed: "),
                                               std::current_exception()));
        }
    }
}

bool QueuePersistence::deferredRestoreWanted(bool checkResume) const
{
    return restoreOutcome_ == QueueRestoreOutcome::deferredAuth && !deps_.isDisposed()
           && deps_.idleWithoutQueue(checkResume);
}

QCoro::Task<void> QueuePersistence::retryDeferredQueueRestore()
{
    // One retry runs at a time: a second caller waits for the first one's result. The completer is
    // copied out, as the member is reset while the caller waits.
    if (deferredRetry_) {
        const Completer<Unit> running = *deferredRetry_;
        co_await running.wait();
        co_return;
    }
    // Held here: a retry with nothing to do ends, and lets go of its slot,
    // before launchDetached returns.
    const Completer<Unit> done;
    deferredRetry_ = done;
    launchDetached(runDeferredQueueRestoreRetry(++deferredRetryCounter_, done),
                   text("Deferred queue restore retry"));
    co_await done.wait();
}

// `retry` numbers the slot, so that a finished retry clears its own entry and not that of a later
// one.
QCoro::Task<void> QueuePersistence::runDeferredQueueRestoreRetry(int retry, Completer<Unit> done)
{
    const QPointer<QueuePersistence> self(this);
    std::exception_ptr failure;
    try {
        co_await deps_.awaitReady();
        if (self && deferredRestoreWanted(true)) {
            LaneAction work = [this](OperationToken token) -> QCoro::Task<void> {
                // The conditions are tested again at the work's turn on the lane, because a queue
                // can have been loaded since the first test.
                if (token.isCancelled() || !deferredRestoreWanted(false)) {
                    co_return;
                }
                AppLogger::info(text("Retrying the deferred startup queue restore."));
                ++restoreRetries_;
                co_await restoreSavedQueue(token, false);
            };
            auto future = deps_.mainLane.enqueueEdit(std::move(work));
            co_await future.wait();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot is freed before the waiting callers are told, so one that asks again right away
    // starts a new retry instead of finding the finished one.
    if (self && deferredRetryCounter_ == retry) {
        deferredRetry_.reset();
    }
    // The error goes to the callers through the completer; the detached task itself ends without
    // throwing.
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete();
    }
}

QCoro::Task<SavedPlayQueue> QueuePersistence::readSavedQueue()
{
    const QPointer<QueuePersistence> self(this);
    PlayQueueDao* dao = deps_.playQueueDao;
    const auto state = co_await dao->getQueueState();
    // Throws instead of returning an empty result, which the caller would take for an empty saved
    // queue.
    if (!self) {
        throw OperationCancelledException();
    }
    const auto entries = co_await dao->getQueueEntries();
    if (!self) {
        throw OperationCancelledException();
    }
    SavedPlayQueue saved;
    // Kept apart from the rows, because songs can be present without a state row; the loop mode is
    // then left as it is.
    saved.hasRow = state.has_value();
    if (entries.isEmpty()) {
        co_return saved;
    }
    const int count = int(entries.size());
    // The stored index can lie outside the rows found: 12 with 5 rows becomes 4, and a missing one
    // becomes 0. The upper bound is valid since the empty case has returned.
    saved.index = std::clamp(int(state && state->currentIndex ? *state->currentIndex : 0), 0, count - 1);
    saved.shuffle = state && state->shuffleMode == ShuffleMode::all;
    saved.loopMode = state ? loopModeOf(state->repeatMode) : LoopMode::off;
    // Stored in milliseconds and held in microseconds: 1500 becomes 1 500 000, and a negative
    // value becomes 0.
    saved.position = Micros(std::max<qint64>(0, state ? state->positionMs : 0) * 1000);
    QStringList savedIds;
    for (const auto& e : entries) {
        saved.rows << e.song;
        savedIds << e.song.id;
    }
    if (saved.shuffle) {
        // The sort below dereferences the place of both entries it compares, so a single missing
        // place rules it out.
        const bool allPlaced = std::all_of(entries.begin(), entries.end(),
                                           [](const PlayQueueEntry& e) { return e.originalOrder.has_value(); });
        if (allPlaced) {
            // Indices are sorted, not the rows, which stay in playing order. Rows C, A, B with
            // places 2, 0, 1 give the indices 1, 2, 0 and so the unshuffled list A, B, C; equal
            // places keep their saved order.
            QList<int> order(count);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return *entries[a].originalOrder < *entries[b].originalOrder; });
            QStringList unshuffled;
            for (int i : order) {
                unshuffled << savedIds[i];
            }
            saved.originalOrder = unshuffled;
        } else {
            // Without places the saved order is taken as the unshuffled one and a playing order is
            // drawn. Songs up to the current one stay put, so the index remains right: with index
            // 1 of 5, rows 2 to 4 are shuffled.
            saved.originalOrder = savedIds;
            QList<SongsTableData> rest = saved.rows.mid(saved.index + 1);
            // A Fisher-Yates shuffle: j may equal i, which gives each order the same chance. Lists
            // of zero or one song skip the loop.
            for (int i = int(rest.size()) - 1; i > 0; --i) {
                const int j = std::uniform_int_distribution<int>(0, i)(deps_.random);
                std::swap(rest[i], rest[j]);
            }
            saved.rows = saved.rows.mid(0, saved.index + 1) + rest;
            // Tells the restore to save the drawn order.
            saved.drawn = true;
        }
    }
    co_return saved;
}

QCoro::Task<void> QueuePersistence::restoreQueue(std::optional<int> ownershipGeneration, bool prepareSources,
                                                  std::optional<OperationToken> token)
{
    const QPointer<QueuePersistence> self(this);
    const SavedPlayQueue saved = co_await readSavedQueue();
    if (!self) {
        co_return;
    }
    if (token && token->isCancelled()) {
        // A time-out cancels the token as well, and its outcome must not be turned into
        // superseded.
        if (restoreOutcome_ != QueueRestoreOutcome::timeout) {
            restoreOutcome_ = QueueRestoreOutcome::superseded;
        }
        co_return;
    }
    if (saved.rows.isEmpty()) {
        restoreOutcome_ = QueueRestoreOutcome::empty;
        co_return;
    }
    // The split between showing the list and loading it. The first path leaves a pending index
    // behind, which play() takes as the sign to load the sources.
    if (!prepareSources) {
        co_await restoreQueueMetadata(saved, ownershipGeneration);
        co_return;
    }
    co_await restoreQueueWithSources(saved, ownershipGeneration, token.value_or(OperationToken()));
}

QCoro::Task<void> QueuePersistence::restoreQueueMetadata(SavedPlayQueue saved, std::optional<int> ownershipGeneration)
{
    // Without an owner generation the test is skipped; with one, a newer load has taken the queue
    // and the saved list must not be shown over it.
    if (ownershipGeneration && *ownershipGeneration != deps_.loadGeneration()) {
        throw OperationCancelledException();
    }
    deps_.showRestoredQueue(saved);
    // Set before publishing and saving: from here a save with position takes the pending one, as
    // the decks hold nothing of this queue.
    pendingRestoreIndex_ = saved.index;
    pendingRestorePosition_ = saved.position;
    restoreOutcome_ = QueueRestoreOutcome::restored;
    deps_.publishRestoredQueue(saved.index);
    if (saved.drawn) {
        // Written back so that the next start shows the same order.
        co_await persistQueue(QString::fromUtf8("restore shuffle order"), true, true);
    }
}

QCoro::Task<void> QueuePersistence::restoreQueueWithSources(SavedPlayQueue saved,
                                                             std::optional<int> ownershipGeneration,
                                                             OperationToken token)
{
    const QPointer<QueuePersistence> self(this);
    // Up to 64 songs are loaded in one go. From 65 on, the selected song comes first and the rest
    // follows as fill work, so playback does not wait for the long list.
    const bool longQueue = saved.rows.size() > 64;
    std::optional<int> generation;
    std::optional<PreparedQueueItem> prepared;
    QStringList ids;
    for (const auto& row : saved.rows) {
        ids << row.id;
    }
    std::exception_ptr failure;
    try {
        deps_.setShuffleOrder(saved.shuffle, saved.originalOrder);
        if (!longQueue) {
            co_await deps_.replaceQueueAtOnce(saved.rows, saved.index, token, saved.position);
        } else {
            generation = deps_.beginLongRestore(ownershipGeneration, ids);
            prepared = co_await deps_.loadSelectedSong(*generation, saved.rows, saved.index, token, saved.position);
        }
        if (!self) {
            co_return;
        }
        // Reached only after the load succeeded. If it throws, the pending index stays, and the
        // queue still counts as not loaded.
        clearPendingRestore();
        // Each wait is followed by a test of self and then of the token, so a superseded restore
        // does not change loop mode or decks that a newer load is using.
        token.throwIfCancelled();
        if (saved.hasRow) {
            co_await deps_.restoreLoopMode(saved.loopMode);
            if (!self) {
                co_return;
            }
        }
        token.throwIfCancelled();
        // A restore ends paused; starting playback is left to the caller.
        co_await deps_.pauseMainDeck();
        if (!self) {
            co_return;
        }
        token.throwIfCancelled();
    } catch (...) {
        // Stored and sorted further down, because C++ allows no co_await inside a catch block and
        // some of the cases have to wait.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        restoreOutcome_ = QueueRestoreOutcome::restored;
        deferredReason_.reset();
        deps_.publishSnapshot();
        // No prepared song means there is nothing to fill around, so the pending list is dropped
        // at once.
        if (longQueue && !prepared) {
            deps_.clearPendingLogicalIds();
        } else if (longQueue) {
            // Copies for the fill, which runs after this coroutine has ended. The lambda is not a
            // coroutine itself: it passes its captures by value to fillRestoredQueue, whose own
            // frame keeps them.
            const int g = *generation;
            const QList<SongsTableData> rows = saved.rows;
            const int index = saved.index;
            const PreparedQueueItem item = *prepared;
            deps_.mainLane.enqueueFill([this, g, rows, index, item](OperationToken t) -> QCoro::Task<void> {
                return fillRestoredQueue(t, g, rows, index, item);
            });
        }
        if (saved.drawn) {
            // Written back so that the next start shows the same order.
            co_await persistQueue(QString::fromUtf8("restore shuffle order"), true, true);
        }
        co_return;
    }
    // Set only on the long path, where beginLongRestore opened a load that has to be closed after
    // the failure.
    if (generation) {
        deps_.finishQueueLoad(*generation, true);
    }
    // The load's errors are sorted: a missing source waits for a server
    // client, a time-out still shows the queue, anything else fails.
    enum class Kind { unavailable, cancelled, timeout, other } kind = Kind::other;
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const PlaybackSourceUnavailableException& e) {
        kind = Kind::unavailable;
        message = e.message();
    } catch (const OperationCancelledException&) {
        kind = Kind::cancelled;
    } catch (const TimeoutException&) {
        kind = Kind::timeout;
    } catch (const PlaybackLoadTimeoutException&) {
        kind = Kind::timeout;
    } catch (...) {
    }
    if (kind == Kind::cancelled) {
        if (restoreOutcome_ != QueueRestoreOutcome::timeout) {
            restoreOutcome_ = QueueRestoreOutcome::superseded;
        }
        co_return;
    }
    // Some other error can arrive after a cancellation. Throwing here keeps the lines below from
    // clearing the pending list of a newer load.
    token.throwIfCancelled();
    deps_.clearPendingLogicalIds();
    switch (kind) {
    case Kind::unavailable:
        // The outcome that deferredRestoreWanted looks for, so retryDeferredQueueRestore can take
        // it up later.
        restoreOutcome_ = QueueRestoreOutcome::deferredAuth;
        deferredReason_ = message;
        AppLogger::warning(text("Playback queue restore deferred until a playback source is available: ") + message);
        co_return;
    case Kind::timeout:
        // Shows the saved list without loading it. As prepareSources is false, this cannot lead
        // back into this method.
        co_await restoreQueue(ownershipGeneration, false, token);
        if (self) {
            // Showing the list has set the outcome to restored, so the time-out is written after
            // it.
            restoreOutcome_ = QueueRestoreOutcome::timeout;
        }
        co_return;
    // Cancelled has already returned above; it is listed so that the switch names each kind.
    case Kind::cancelled:
    case Kind::other:
        break;
    }
    // The saved rows are kept and the queue stays on show: only an explicit
    // clear deletes the saved queue.
    AppLogger::warning(playbackWarning(
        text("Queue restore failed with an unrecoverable source/setup error; keeping the saved queue. "), failure));
    std::exception_ptr shown;
    try {
        co_await restoreQueue(ownershipGeneration, false, token);
    } catch (...) {
        shown = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (shown) {
        AppLogger::warning(playbackWarning(text("The saved queue could not be shown after the failed restore: "), shown));
    }
    // Written last, over the restored that a successful showing leaves behind.
    restoreOutcome_ = QueueRestoreOutcome::failed;
}

QCoro::Task<void> QueuePersistence::fillRestoredQueue(OperationToken token, int generation,
                                                       QList<SongsTableData> rows, int index,
                                                       PreparedQueueItem prepared)
{
    const QPointer<QueuePersistence> self(this);
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        // The fill waited in the lane, so its load may be superseded before it starts.
        deps_.throwIfSuperseded(token, generation);
        co_await deps_.loadRemainingQueue(generation, rows, index, prepared, token);
    } catch (const OperationCancelledException&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled fill leaves without closing the load, because the state now belongs to whatever
    // replaced it.
    if (!self || cancelled) {
        co_return;
    }
    if (failure) {
        AppLogger::warning(
            playbackWarning(text("Queue restore fill failed; the current item stays playable. "), failure));
    }
    // Reached after a failed fill as well as a complete one, so the load does not stay open when
    // some songs could not be added.
    deps_.finishQueueLoad(generation, false);
}

QCoro::Task<void> QueuePersistence::ensureRestoredQueueLoaded()
{
    if (!pendingRestoreIndex_) {
        co_return;
    }
    // Never from inside main-lane work: this waits for a work queued behind it.
    LaneAction work = [this](OperationToken token) -> QCoro::Task<void> {
        co_await prepareRestoredQueue(token);
    };
    // Errors of the preparation, a cancellation included, come out of this wait and reach the
    // caller.
    auto future = deps_.mainLane.enqueueEdit(std::move(work));
    co_await future.wait();
}

QCoro::Task<void> QueuePersistence::prepareRestoredQueue(std::optional<OperationToken> token)
{
    // Tested again on the lane: when two requests were queued, the first clears the pending index
    // and the second has nothing left to do.
    if (!pendingRestoreIndex_) {
        co_return;
    }
    const QPointer<QueuePersistence> self(this);
    // Without a token from the caller a fresh one is used, so the checks below need no special
    // case.
    const OperationToken work = token.value_or(OperationToken());
    // Waited for before sources are opened; the token is tested afterwards, since the wait leaves
    // time for a newer load.
    co_await deps_.startupCacheMaintenance();
    if (!self) {
        co_return;
    }
    work.throwIfCancelled();
    // Read again: edits to the shown queue were saved meanwhile.
    co_await restoreQueue(std::nullopt, true, work);
}

} // namespace tarlo
