// The saved play queue: the persistence lane, the save triggers and the
// restore at start-up.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/startup_timeline.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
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

QCoro::Task<void> TarloAudioHandler::persistQueue(QString reason, bool includePosition, bool includeQueueItems)
{
    // An empty queue is never written: clearing the queue deletes it instead.
    if (!inputs_.playQueueDao || windowItems_.isEmpty()) {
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
    if (!includeQueueItems) {
        auto save = [dao, index, positionMs, repeat, shuffle]() -> QCoro::Task<void> {
            co_await dao->saveQueueState(index, positionMs, repeat, shuffle);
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
    auto save = [dao, index, places, positionMs, repeat, shuffle, ids]() -> QCoro::Task<void> {
        co_await dao->saveQueue(index, places, positionMs, repeat, shuffle, ids);
    };
    co_await runOnPersistenceLane(save, reason);
}

QCoro::Task<void> TarloAudioHandler::persistWholeQueue(QString label)
{
    if (disposed_) {
        co_return;
    }
    co_await persistQueue(label, true, true);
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
        places.emplace();
        for (qint64 p : mergeUnshuffledOrder(ids, *originalOrder_).places) {
            places->append(p);
        }
    }
    PlayQueueDao* dao = inputs_.playQueueDao;
    const QPointer<TarloAudioHandler> self(this);
    auto save = [this, self, dao, ids, currentIndex, generation, repeat, shuffle, positionMs,
                 places]() -> QCoro::Task<void> {
        if (!self || generation != loadGeneration_) {
            co_return;
        }
        co_await dao->saveQueue(currentIndex, places, positionMs, repeat, shuffle, ids);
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
        if (isLoading_ || pendingLogicalIds_) {
            // The load saves the queue it builds.
            queuePersistReason_.reset();
            queuePersistFirstMs_.reset();
            return;
        }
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

QCoro::Task<void> TarloAudioHandler::runStartupQueueRestore()
{
    const QPointer<TarloAudioHandler> self(this);
    try {
        co_await ready_->wait();
    } catch (...) {
        AppLogger::startupEvent(StartupEvent::queueRestoreEnd, {.outcome = StartupOutcome::failure});
        AppLogger::warning(QString::fromUtf8("Startup queue metadata unavailable: ") + typeNameOf(std::current_exception()));
        co_return;
    }
    if (!self || disposed_ || loadGeneration_ != 0 || isLoading_ || queueCommands_ != 0 || !inputs_.playQueueDao) {
        co_return;
    }
    const qint64 startedMs = clock_->nowMs();
    AppLogger::startupEvent(StartupEvent::queueRestoreStart);
    try {
        co_await restoreSavedQueue();
    } catch (...) {
        AppLogger::startupEvent(StartupEvent::queueRestoreEnd, {.outcome = StartupOutcome::failure});
        if (self) {
            AppLogger::warning(QString::fromUtf8("Startup queue metadata unavailable: ")
                               + typeNameOf(std::current_exception()));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    const bool restored = queueRestoreOutcome_ == QLatin1String("restored");
    AppLogger::startupEvent(StartupEvent::queueRestoreEnd,
                            {.elapsedMs = clock_->nowMs() - startedMs,
                             .outcome = restored ? StartupOutcome::success : StartupOutcome::unavailable});
}

QCoro::Task<void> TarloAudioHandler::restoreSavedQueue()
{
    const int generation = ++loadGenerationCounter_;
    loadGeneration_ = generation;
    queueRestoreOutcome_ = QStringLiteral("loading");
    const QPointer<TarloAudioHandler> self(this);
    auto work = share(restoreQueueMetadata(generation));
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
        // The saved queue stays; a late restore no longer applies.
        queueRestoreOutcome_ = QStringLiteral("timeout");
        if (generation == loadGeneration_) {
            loadGeneration_ = ++loadGenerationCounter_;
        }
        AppLogger::warning(QString::fromUtf8("Queue restore timed out; keeping the saved queue."));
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
        // The saved rows are kept: only an explicit clear deletes them, so a
        // passing fault at start-up cannot cost the user the queue.
        queueRestoreOutcome_ = QStringLiteral("failed");
        AppLogger::error(playbackWarning(QString::fromUtf8("Queue restore failed; keeping the saved queue. "),
                                         std::current_exception()));
    }
}

QCoro::Task<void> TarloAudioHandler::restoreQueueMetadata(int generation)
{
    const QPointer<TarloAudioHandler> self(this);
    const int commands = queueCommands_;
    PlayQueueDao* dao = inputs_.playQueueDao;
    const auto state = co_await dao->getQueueState();
    if (!self) {
        co_return;
    }
    const auto entries = co_await dao->getQueueEntries();
    if (!self) {
        co_return;
    }
    if (generation != loadGeneration_ || commands != queueCommands_) {
        throw OperationCancelledException();
    }
    if (entries.isEmpty()) {
        queueRestoreOutcome_ = QStringLiteral("empty");
        co_return;
    }
    const int count = int(entries.size());
    const int index = std::clamp(int(state && state->currentIndex ? *state->currentIndex : 0), 0, count - 1);
    const bool shuffle = state && state->shuffleMode == ShuffleMode::all;
    QList<SongsTableData> rows;
    QStringList savedIds;
    for (const auto& e : entries) {
        rows << e.song;
        savedIds << e.song.id;
    }
    originalOrder_.reset();
    bool drawn = false;
    if (shuffle) {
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
            originalOrder_ = unshuffled;
        } else {
            originalOrder_ = savedIds;
            QList<SongsTableData> rest = rows.mid(index + 1);
            for (int i = int(rest.size()) - 1; i > 0; --i) {
                const int j = std::uniform_int_distribution<int>(0, i)(random_);
                std::swap(rest[i], rest[j]);
            }
            rows = rows.mid(0, index + 1) + rest;
            drawn = true;
        }
    }
    shuffleEnabled_ = shuffle;
    loopMode_ = state ? loopModeOf(state->repeatMode) : LoopMode::off;
    restoredLoopMode_ = loopMode_;
    QList<PlaybackQueueItem> items;
    for (const auto& row : rows) {
        rememberSongRow(row);
        items << toQueueItem(row);
    }
    deferredHead_.clear();
    deferredTail_.clear();
    windowItems_.assign(items);
    restoredRows_ = rows;
    pendingRestoreIndex_ = index;
    pendingRestorePosition_ = Micros(std::max<qint64>(0, state ? state->positionMs : 0) * 1000);
    queueRestoreOutcome_ = QStringLiteral("restored");
    publishMediaQueue();
    setMediaItem(items[index]);
    publishSnapshot();
    if (drawn) {
        // Written back so that the next start shows the same order.
        co_await persistQueue(QString::fromUtf8("restore shuffle order"), true, true);
    }
}

QCoro::Task<void> TarloAudioHandler::prepareRestoredQueue()
{
    if (!pendingRestoreIndex_) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    const int index = *pendingRestoreIndex_;
    const Micros position = pendingRestorePosition_;
    const QList<SongsTableData> rows = restoredRows_;
    const LoopMode loop = restoredLoopMode_;
    const bool shuffle = shuffleEnabled_;
    const auto order = originalOrder_;
    pendingRestoreIndex_.reset();
    pendingRestorePosition_ = Micros(0);
    ReplaceQueueOptions options;
    options.autoPlay = false;
    options.expandMatchFlows = false;
    options.startIndex = index;
    if (shuffle && order) {
        options.originalOrder = order;
    }
    co_await replaceQueueWithData(rows, options);
    if (!self) {
        co_return;
    }
    if (position > Micros(0) && player_->currentIndex()) {
        co_await player_->seek(position, std::nullopt);
        if (!self) {
            co_return;
        }
    }
    loopMode_ = loop;
    shuffleEnabled_ = shuffle;
    if (shuffle && order) {
        originalOrder_ = order;
    }
    co_await applyLoopMode();
    if (!self) {
        co_return;
    }
    queueRestoreOutcome_ = QStringLiteral("restored");
    publishSnapshot();
    co_await persistQueue(QString::fromUtf8("queue restore"), true, false);
}

} // namespace tarlo
