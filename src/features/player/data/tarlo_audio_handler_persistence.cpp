// The saved play queue: the persistence lane, the save triggers and the
// restore at start-up.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/startup_timeline.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"
#include "database/daos/play_queue_dao.h"
#include "features/player/domain/unshuffled_order.h"

#include <QElapsedTimer>

#include <algorithm>
#include <numeric>

namespace tarlo {

namespace {

constexpr auto kPositionPersistPeriod = std::chrono::milliseconds(15'000);
constexpr qint64 kSlowPersistenceMs = 500;
constexpr int kSlowPersistenceKept = 8;

QString text(const char* s) { return QString::fromUtf8(s); }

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

RepeatMode TarloAudioHandler::persistedRepeatMode() const
{
    switch (loopMode_) {
    case LoopMode::all: return RepeatMode::all;
    case LoopMode::one: return RepeatMode::one;
    case LoopMode::off: break;
    }
    return RepeatMode::off;
}

ShuffleMode TarloAudioHandler::persistedShuffleMode() const
{
    return shuffleEnabled_ ? ShuffleMode::all : ShuffleMode::off;
}

// ---------------------------------------------------------------- the lane

QCoro::Task<void> TarloAudioHandler::runOnPersistenceLane(std::function<QCoro::Task<void>()> work, QString reason)
{
    const QPointer<TarloAudioHandler> self(this);
    QElapsedTimer submitted;
    submitted.start();
    auto body = [this, self, work = std::move(work), reason, submitted]() -> QCoro::Task<void> {
        const qint64 waited = submitted.elapsed();
        QElapsedTimer ran;
        ran.start();
        try {
            co_await work();
        } catch (...) {
            AppLogger::warning(playbackWarning(
                QString::fromUtf8("Playback state persistence failed during ") + reason + QString::fromUtf8(". "),
                std::current_exception()));
        }
        if (!self) {
            co_return;
        }
        const qint64 ranMs = ran.elapsed();
        ++persistenceOperations_;
        persistenceRunMs_ += ranMs;
        persistenceByContext_[reason] += 1;
        if (ranMs >= kSlowPersistenceMs) {
            slowPersistence_.append(QVariantMap{{QStringLiteral("context"), reason},
                                                {QStringLiteral("waitedMs"), waited},
                                                {QStringLiteral("ranMs"), ranMs}});
            while (slowPersistence_.size() > kSlowPersistenceKept) {
                slowPersistence_.removeFirst();
            }
        }
    };
    try {
        co_await persistenceLane_.run(body);
    } catch (...) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Playback persistence lane failed: "), std::current_exception()));
    }
}

// ---------------------------------------------------------------- saves

QCoro::Task<void> TarloAudioHandler::persistQueue(QString reason, bool includePosition, bool includeQueueItems,
                                                 std::function<void()> onSaveStart)
{
    // An empty queue is never written: clearing the queue deletes it instead.
    // A station is no queue: the saved one waits for the radio to stop.
    if (!inputs_.playQueueDao || windowItems_.isEmpty() || radioPlayingHook()) {
        co_return;
    }
    const RepeatMode repeat = persistedRepeatMode();
    const ShuffleMode shuffle = persistedShuffleMode();
    Micros position = lastSnapshot_.position;
    if (includePosition) {
        position = pendingRestoreIndex_ ? pendingRestorePosition_ : currentPosition();
    }
    const qint64 positionMs = std::max<qint64>(0, position.count() / 1000);
    const std::optional<qint64> index = currentLogicalIndex();
    PlayQueueDao* dao = inputs_.playQueueDao;
    const QPointer<TarloAudioHandler> self(this);
    if (!includeQueueItems) {
        const QStringList logical = index ? logicalQueueSongIds() : QStringList();
        auto save = [this, self, dao, index, logical, positionMs, repeat, shuffle]() -> QCoro::Task<void> {
            // The saved list lacks the songs the last full save left out; the
            // index counts in that list, read once the saves before this one ran.
            std::optional<qint64> stored = index;
            if (self && stored && !unsavedSongIds_.isEmpty()) {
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
    const QStringList ids = pendingLogicalIds_ ? *pendingLogicalIds_ : logicalQueueSongIds();
    std::optional<QList<std::optional<qint64>>> places;
    if (shuffleEnabled_ && originalOrder_) {
        const UnshuffledOrder merged = mergeUnshuffledOrder(ids, *originalOrder_);
        places.emplace();
        for (qint64 p : merged.places) {
            places->append(p);
        }
        originalOrder_ = merged.ids;
    }
    auto save = [this, self, onSaveStart, dao, index, places, positionMs, repeat, shuffle, ids]() -> QCoro::Task<void> {
        if (onSaveStart) {
            onSaveStart();
        }
        const auto result = co_await dao->saveQueue(index, places, positionMs, repeat, shuffle, ids);
        if (self) {
            unsavedSongIds_ = QSet<QString>(result.unknownSongIds.begin(), result.unknownSongIds.end());
        }
    };
    co_await runOnPersistenceLane(save, reason);
}

QCoro::Task<void> TarloAudioHandler::persistWholeQueue(QString label, std::function<void()> onSaveStart)
{
    if (disposed_) {
        co_return;
    }
    co_await persistQueue(label, true, true, std::move(onSaveStart));
}

QCoro::Task<void> TarloAudioHandler::persistQueueSelection(QString label, QStringList ids, int currentIndex,
                                                           int generation)
{
    if (!inputs_.playQueueDao) {
        co_return;
    }
    const RepeatMode repeat = persistedRepeatMode();
    const ShuffleMode shuffle = persistedShuffleMode();
    const qint64 positionMs = std::max<qint64>(0, currentPosition().count() / 1000);
    std::optional<QList<std::optional<qint64>>> places;
    if (shuffleEnabled_ && originalOrder_) {
        const UnshuffledOrder merged = mergeUnshuffledOrder(ids, *originalOrder_);
        places.emplace();
        for (qint64 p : merged.places) {
            places->append(p);
        }
        // The next merge starts from the places written now; a stale call
        // leaves a newer queue's order alone.
        if (generation == loadGeneration_) {
            originalOrder_ = merged.ids;
        }
    }
    PlayQueueDao* dao = inputs_.playQueueDao;
    const QPointer<TarloAudioHandler> self(this);
    auto save = [this, self, dao, ids, currentIndex, generation, repeat, shuffle, positionMs,
                 places]() -> QCoro::Task<void> {
        if (!self || generation != loadGeneration_) {
            co_return;
        }
        const auto result = co_await dao->saveQueue(currentIndex, places, positionMs, repeat, shuffle, ids);
        if (self) {
            unsavedSongIds_ = QSet<QString>(result.unknownSongIds.begin(), result.unknownSongIds.end());
        }
    };
    co_await runOnPersistenceLane(save, label);
}

void TarloAudioHandler::schedulePersistence(const QString& reason)
{
    persistReason_ = reason;
    const QPointer<TarloAudioHandler> self(this);
    persistDebounce_->start(std::chrono::milliseconds(250), [this, self] {
        if (!self || disposed_) {
            return;
        }
        launchDetached(persistQueue(persistReason_.value_or(QString()), true, false), QString::fromUtf8("Queue state save"));
    });
}

void TarloAudioHandler::persistQueueStateNow(const QString& reason)
{
    if (disposed_) {
        return;
    }
    launchDetached(persistQueue(reason, false, false), QString::fromUtf8("Queue mode save"));
}

void TarloAudioHandler::scheduleQueuePersistence(const QString& reason)
{
    queuePersistReason_ = reason;
    const qint64 now = clock_->nowMs();
    if (!queuePersistFirstMs_) {
        queuePersistFirstMs_ = now;
    }
    const qint64 delay = std::min<qint64>(300, std::max<qint64>(0, *queuePersistFirstMs_ + 2000 - now));
    const QPointer<TarloAudioHandler> self(this);
    queuePersistDebounce_->start(std::chrono::milliseconds(delay), [this, self] {
        if (!self || disposed_) {
            return;
        }
        // Also during a load: only starting a new queue drops a pending save,
        // and a save during a fill writes the whole pending list.
        launchDetached(flushQueuePersistence(), QString::fromUtf8("Queue save"));
    });
}

QCoro::Task<void> TarloAudioHandler::flushQueuePersistence()
{
    queuePersistDebounce_->cancel();
    const auto reason = queuePersistReason_;
    queuePersistReason_.reset();
    queuePersistFirstMs_.reset();
    if (reason) {
        co_await persistQueue(*reason, true, true);
    }
}

void TarloAudioHandler::armPositionPersistTimer()
{
    const QPointer<TarloAudioHandler> self(this);
    positionPersistTimer_->start(kPositionPersistPeriod, [this, self] {
        if (!self || disposed_) {
            return;
        }
        launchDetached(persistQueue(QString::fromUtf8("periodic position timer"), true, false),
                       QString::fromUtf8("Periodic position save"));
        armPositionPersistTimer();
    });
}

// ---------------------------------------------------------------- restore

QCoro::Task<void> TarloAudioHandler::startupQueueRestore()
{
    if (startupRestore_) {
        co_await startupRestore_->wait();
    }
}

bool TarloAudioHandler::startupRestoreWanted() const
{
    return !disposed_ && loadGeneration_ == 0 && !isLoading_ && inputs_.playQueueDao;
}

QCoro::Task<void> TarloAudioHandler::runStartupQueueRestore()
{
    const QPointer<TarloAudioHandler> self(this);
    auto failed = [self] {
        AppLogger::startupEvent(StartupEvent::queueRestoreEnd, {.outcome = StartupOutcome::failure});
        if (self) {
            AppLogger::warning(QString::fromUtf8("Startup queue metadata unavailable: ")
                               + typeNameOf(std::current_exception()));
        }
    };
    try {
        co_await ready_->wait();
    } catch (...) {
        failed();
        co_return;
    }
    if (!self || !startupRestoreWanted()) {
        co_return;
    }
    // As edit work, so that a queue edit made meanwhile waits for the shown
    // queue and a queue load supersedes it.
    LaneAction work = [this, self](OperationToken token) -> QCoro::Task<void> {
        if (!startupRestoreWanted()) {
            co_return;
        }
        const qint64 startedMs = clock_->nowMs();
        AppLogger::startupEvent(StartupEvent::queueRestoreStart);
        co_await restoreSavedQueue(token, false);
        if (!self) {
            co_return;
        }
        const bool restored = queueRestoreOutcome_ == QLatin1String("restored");
        AppLogger::startupEvent(StartupEvent::queueRestoreEnd,
                                {.elapsedMs = clock_->nowMs() - startedMs,
                                 .outcome = restored ? StartupOutcome::success : StartupOutcome::unavailable});
    };
    try {
        auto future = mainLane_.enqueueEdit(std::move(work));
        co_await future.wait();
    } catch (...) {
        failed();
    }
}

QCoro::Task<void> TarloAudioHandler::restoreSavedQueue(OperationToken token, bool prepareSources)
{
    const int generation = ++loadGenerationCounter_;
    loadGeneration_ = generation;
    queueRestoreOutcome_ = QStringLiteral("loading");
    const QPointer<TarloAudioHandler> self(this);
    auto work = share(restoreQueue(generation, prepareSources, token));
    Completer<Unit> settled;
    auto timer = clock_->createTimer();
    bool timedOut = false;
    timer->start(timeouts_.restoreLimit, [settled, &timedOut] {
        if (!settled.isCompleted()) {
            timedOut = true;
            settled.complete();
        }
    });
    auto watch = [work, settled]() -> QCoro::Task<void> {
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
        queueRestoreOutcome_ = QStringLiteral("timeout");
        const auto limit = std::make_exception_ptr(TimeoutException(timeouts_.restoreLimit, text("saved queue restore")));
        // A newer load owns the decks by now: they are left to it.
        if (generation == loadGeneration_) {
            finishQueueLoad(generation);
            loadGeneration_ = ++loadGenerationCounter_;
            std::exception_ptr cleanup;
            try {
                co_await recoverPlayers(generation, text("saved queue restore"));
                if (self) {
                    co_await clearQueueOnDecks(false, loadGeneration_);
                }
            } catch (...) {
                cleanup = std::current_exception();
            }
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
        co_await work.wait();
    } catch (const OperationCancelledException&) {
        if (self && queueRestoreOutcome_ != QLatin1String("timeout")) {
            queueRestoreOutcome_ = QStringLiteral("superseded");
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        if (token.isCancelled()) {
            queueRestoreOutcome_ = QStringLiteral("superseded");
            co_return;
        }
        // The saved rows are kept: only an explicit clear deletes them, so a
        // passing fault at start-up cannot cost the user the queue.
        queueRestoreOutcome_ = QStringLiteral("failed");
        AppLogger::error(playbackWarning(QString::fromUtf8("Queue restore failed; keeping the saved queue. "),
                                         std::current_exception()));
    }
}

QCoro::Task<void> TarloAudioHandler::restoreSavedQueueIfEmpty(OperationToken token, QString reason)
{
    const QPointer<TarloAudioHandler> self(this);
    if (!windowItems_.isEmpty() || radioStation_ || token.isCancelled()) {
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

bool TarloAudioHandler::deferredRestoreWanted(bool checkResume) const
{
    return queueRestoreOutcome_ == QLatin1String("deferred_auth") && !disposed_ && !radioStation_
           && windowItems_.isEmpty() && !isLoading_ && (!checkResume || !emptyQueueResume_);
}

QCoro::Task<void> TarloAudioHandler::retryDeferredQueueRestore()
{
    if (deferredRestoreRetry_) {
        const Completer<Unit> running = *deferredRestoreRetry_;
        co_await running.wait();
        co_return;
    }
    // Held here: a retry with nothing to do ends, and lets go of its slot,
    // before launchDetached returns.
    const Completer<Unit> done;
    deferredRestoreRetry_ = done;
    launchDetached(runDeferredQueueRestoreRetry(++deferredRestoreRetryCounter_, done),
                   text("Deferred queue restore retry"));
    co_await done.wait();
}

QCoro::Task<void> TarloAudioHandler::runDeferredQueueRestoreRetry(int retry, Completer<Unit> done)
{
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    try {
        co_await awaitReady();
        if (self && deferredRestoreWanted(true)) {
            LaneAction work = [this](OperationToken token) -> QCoro::Task<void> {
                if (token.isCancelled() || !deferredRestoreWanted(false)) {
                    co_return;
                }
                AppLogger::info(text("Retrying the deferred startup queue restore."));
                ++queueRestoreRetries_;
                co_await restoreSavedQueue(token, false);
            };
            auto future = mainLane_.enqueueEdit(std::move(work));
            co_await future.wait();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && deferredRestoreRetryCounter_ == retry) {
        deferredRestoreRetry_.reset();
    }
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete();
    }
}

QCoro::Task<SavedPlayQueue> TarloAudioHandler::readSavedQueue()
{
    const QPointer<TarloAudioHandler> self(this);
    PlayQueueDao* dao = inputs_.playQueueDao;
    const auto state = co_await dao->getQueueState();
    if (!self) {
        throw OperationCancelledException();
    }
    const auto entries = co_await dao->getQueueEntries();
    if (!self) {
        throw OperationCancelledException();
    }
    SavedPlayQueue saved;
    saved.hasRow = state.has_value();
    if (entries.isEmpty()) {
        co_return saved;
    }
    const int count = int(entries.size());
    saved.index = std::clamp(int(state && state->currentIndex ? *state->currentIndex : 0), 0, count - 1);
    saved.shuffle = state && state->shuffleMode == ShuffleMode::all;
    saved.loopMode = state ? loopModeOf(state->repeatMode) : LoopMode::off;
    saved.position = Micros(std::max<qint64>(0, state ? state->positionMs : 0) * 1000);
    QStringList savedIds;
    for (const auto& e : entries) {
        saved.rows << e.song;
        savedIds << e.song.id;
    }
    if (saved.shuffle) {
        const bool allPlaced = std::all_of(entries.begin(), entries.end(),
                                           [](const PlayQueueEntry& e) { return e.originalOrder.has_value(); });
        if (allPlaced) {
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
            saved.originalOrder = savedIds;
            QList<SongsTableData> rest = saved.rows.mid(saved.index + 1);
            for (int i = int(rest.size()) - 1; i > 0; --i) {
                const int j = std::uniform_int_distribution<int>(0, i)(random_);
                std::swap(rest[i], rest[j]);
            }
            saved.rows = saved.rows.mid(0, saved.index + 1) + rest;
            saved.drawn = true;
        }
    }
    co_return saved;
}

QCoro::Task<void> TarloAudioHandler::restoreQueue(std::optional<int> ownershipGeneration, bool prepareSources,
                                                  std::optional<OperationToken> token)
{
    const QPointer<TarloAudioHandler> self(this);
    const SavedPlayQueue saved = co_await readSavedQueue();
    if (!self) {
        co_return;
    }
    if (token && token->isCancelled()) {
        if (queueRestoreOutcome_ != QLatin1String("timeout")) {
            queueRestoreOutcome_ = QStringLiteral("superseded");
        }
        co_return;
    }
    if (saved.rows.isEmpty()) {
        queueRestoreOutcome_ = QStringLiteral("empty");
        co_return;
    }
    if (!prepareSources) {
        co_await restoreQueueMetadata(saved, ownershipGeneration);
        co_return;
    }
    co_await restoreQueueWithSources(saved, ownershipGeneration, token.value_or(OperationToken()));
}

QCoro::Task<void> TarloAudioHandler::restoreQueueMetadata(SavedPlayQueue saved, std::optional<int> ownershipGeneration)
{
    if (ownershipGeneration && *ownershipGeneration != loadGeneration_) {
        throw OperationCancelledException();
    }
    originalOrder_ = saved.originalOrder;
    shuffleEnabled_ = saved.shuffle;
    loopMode_ = saved.loopMode;
    QList<PlaybackQueueItem> items;
    for (const auto& row : saved.rows) {
        rememberSongRow(row);
        items << toQueueItem(row);
    }
    deferredHead_.clear();
    deferredTail_.clear();
    windowItems_.assign(items);
    pendingRestoreIndex_ = saved.index;
    pendingRestorePosition_ = saved.position;
    queueRestoreOutcome_ = QStringLiteral("restored");
    publishMediaQueue();
    setMediaItem(items[saved.index]);
    publishSnapshot();
    if (saved.drawn) {
        // Written back so that the next start shows the same order.
        co_await persistQueue(QString::fromUtf8("restore shuffle order"), true, true);
    }
}

QCoro::Task<void> TarloAudioHandler::restoreQueueWithSources(SavedPlayQueue saved,
                                                             std::optional<int> ownershipGeneration,
                                                             OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    const bool longQueue = saved.rows.size() > 64;
    std::optional<int> generation;
    std::optional<PreparedQueueItem> prepared;
    QStringList ids;
    for (const auto& row : saved.rows) {
        ids << row.id;
    }
    std::exception_ptr failure;
    try {
        shuffleEnabled_ = saved.shuffle;
        originalOrder_ = saved.originalOrder;
        if (!longQueue) {
            co_await replaceQueueAtOnce(saved.rows, false, false, saved.index, token, saved.position, true, false);
        } else {
            generation = ownershipGeneration ? *ownershipGeneration : ++loadGenerationCounter_;
            loadGeneration_ = *generation;
            pendingLogicalIds_ = ids;
            prepared = co_await loadSelectedSong(false, *generation, saved.rows, saved.index, token, saved.position);
        }
        if (!self) {
            co_return;
        }
        pendingRestoreIndex_.reset();
        pendingRestorePosition_ = Micros(0);
        token.throwIfCancelled();
        if (saved.hasRow) {
            loopMode_ = saved.loopMode;
            co_await applyLoopMode();
            if (!self) {
                co_return;
            }
        }
        token.throwIfCancelled();
        co_await deckCall(player_.get(), [&] { return player_->pause(); }, QString::fromUtf8("saved queue restore pause"));
        if (!self) {
            co_return;
        }
        token.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        queueRestoreOutcome_ = QStringLiteral("restored");
        queueRestoreDeferredReason_.reset();
        publishSnapshot();
        if (longQueue && !prepared) {
            pendingLogicalIds_.reset();
        } else if (longQueue) {
            const int g = *generation;
            const QList<SongsTableData> rows = saved.rows;
            const int index = saved.index;
            const PreparedQueueItem item = *prepared;
            mainLane_.enqueueFill([this, g, rows, index, item](OperationToken t) -> QCoro::Task<void> {
                return fillRestoredQueue(t, g, rows, index, item);
            });
        }
        if (saved.drawn) {
            // Written back so that the next start shows the same order.
            co_await persistQueue(QString::fromUtf8("restore shuffle order"), true, true);
        }
        co_return;
    }
    if (generation) {
        finishQueueLoad(*generation, true);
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
        if (queueRestoreOutcome_ != QLatin1String("timeout")) {
            queueRestoreOutcome_ = QStringLiteral("superseded");
        }
        co_return;
    }
    token.throwIfCancelled();
    pendingLogicalIds_.reset();
    switch (kind) {
    case Kind::unavailable:
        queueRestoreOutcome_ = QStringLiteral("deferred_auth");
        queueRestoreDeferredReason_ = message;
        AppLogger::warning(text("Playback queue restore deferred until a playback source is available: ") + message);
        co_return;
    case Kind::timeout:
        co_await restoreQueue(ownershipGeneration, false, token);
        if (self) {
            queueRestoreOutcome_ = QStringLiteral("timeout");
        }
        co_return;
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
    queueRestoreOutcome_ = QStringLiteral("failed");
}

QCoro::Task<void> TarloAudioHandler::fillRestoredQueue(OperationToken token, int generation,
                                                       QList<SongsTableData> rows, int index,
                                                       PreparedQueueItem prepared)
{
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        throwIfSuperseded(token, generation);
        co_await loadRemainingQueue(rows.size() > window_.windowingThreshold, generation, false, rows, index, prepared,
                                    token);
    } catch (const OperationCancelledException&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || cancelled) {
        co_return;
    }
    if (failure) {
        AppLogger::warning(
            playbackWarning(text("Queue restore fill failed; the current item stays playable. "), failure));
    }
    finishQueueLoad(generation);
}

QCoro::Task<void> TarloAudioHandler::ensureRestoredQueueLoaded()
{
    if (!pendingRestoreIndex_) {
        co_return;
    }
    // Never from inside main-lane work: this waits for a work queued behind it.
    LaneAction work = [this](OperationToken token) -> QCoro::Task<void> {
        co_await prepareRestoredQueue(token);
    };
    auto future = mainLane_.enqueueEdit(std::move(work));
    co_await future.wait();
}

QCoro::Task<void> TarloAudioHandler::prepareRestoredQueue(std::optional<OperationToken> token)
{
    if (!pendingRestoreIndex_) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    const OperationToken work = token.value_or(OperationToken());
    co_await startupCacheMaintenance();
    if (!self) {
        co_return;
    }
    work.throwIfCancelled();
    // Read again: edits to the shown queue were saved meanwhile.
    co_await restoreQueue(std::nullopt, true, work);
}

} // namespace tarlo
