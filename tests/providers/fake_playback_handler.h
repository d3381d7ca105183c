/*
 * Stands in for the playback handler in tests that need one to hold but no sound. The base fake
 * finishes its coroutines without suspending and answers queries with empty values; a few calls
 * leave a trace in public fields, and two can be told to fail. The derived handler replaces three
 * of the empty answers with state that the test sets, and signals each change made through its
 * publish methods.
 */
#pragma once

// A playback handler that does nothing but count what it was asked, for the
// cells that hold handlers.

#include "common/completer.h"
#include "features/player/data/tarlo_playback_handler_contract.h"

#include <stdexcept>

namespace tarlo::test {

class FakePlaybackHandler : public TarloPlaybackHandler {
public:
    // The rethrow happens inside a coroutine, so the exception is kept in the task and reaches
    // whoever awaits it, not the caller of ready() itself.
    QCoro::Task<void> ready() override
    {
        if (readyError) {
            std::rethrow_exception(readyError);
        }
        co_return;
    }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> stop() override
    {
        // Counted before the failure, so a stop that throws is in the count too.
        ++stops;
        if (failStop) {
            throw std::runtime_error("the deck did not answer");
        }
        co_return;
    }
    QCoro::Task<void> skipToNext() override { co_return; }
    QCoro::Task<void> skipToPrevious() override { co_return; }
    QCoro::Task<void> skipToQueueItem(int) override { co_return; }
    QCoro::Task<void> setRepeatMode(RepeatModeValue) override { co_return; }
    QCoro::Task<void> setShuffleMode(ShuffleModeValue) override { co_return; }
    QCoro::Task<void> replaceQueue(QStringList, ReplaceQueueOptions) override { co_return; }
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData>, ReplaceQueueOptions) override { co_return; }
    QCoro::Task<void> clearQueue() override { co_return; }
    QCoro::Task<void> playRadioStation(std::optional<QString>, QString, QString, QString) override { co_return; }
    QCoro::Task<void> stopRadio() override { co_return; }
    void refreshRadioNowPlaying() override {}
    QCoro::Task<void> previewSeek(Micros) override { co_return; }
    void cancelSeekPreview() override {}
    // Trace 0 is handed out and no trace is ever reported as current, so code that checks before
    // recording a step takes its stale path.
    int markSelectionLoading(QString, bool, SongsTableData) override { return 0; }
    bool isSelectionTraceCurrent(int) const override { return false; }
    void recordSelectionTraceStep(int, QString) override {}
    QCoro::Task<void> applySongIdentityAliases(QHash<QString, QString> moved) override
    {
        // Recorded before the callback runs, so the callback already finds its own hand-over at
        // the end of the list. One call adds one entry, even when the map is empty.
        aliasHandOvers << moved;
        if (onAliasHandOver) {
            onAliasHandOver(moved);
        }
        co_return;
    }
    QCoro::Task<void> moveQueueItem(int, int) override { co_return; }
    QCoro::Task<void> removeQueueItemAt(int) override { co_return; }
    QCoro::Task<void> playNext(QStringList) override { co_return; }
    QCoro::Task<void> addToQueue(QStringList, bool, std::function<void()>) override { co_return; }
    QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun>) override { co_return QueueBatchEditResult{}; }
    QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData>, int, std::function<int(int)>) override
    {
        co_return QueueBatchEditResult{};
    }
    QCoro::Task<void> retainCurrentQueueItem(QString) override { co_return; }
    QCoro::Task<void> refreshQueueMetadata() override
    {
        ++metadataRefreshes;
        co_return;
    }
    QCoro::Task<void> setSongLiked(QString, bool) override { co_return; }
    QCoro::Task<void> toggleCurrentLiked() override { co_return; }
    QCoro::Task<void> setVolume(double value) override
    {
        volume = value;
        co_return;
    }
    QCoro::Task<void> seek(Micros) override { co_return; }
    QCoro::Task<void> setSpeed(double) override { co_return; }
    QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments) override { co_return; }
    PlaybackAdjustmentCapabilities adjustmentCapabilities() const override { return {}; }
    QCoro::Task<void> applyEqualizer(EqConfiguration) override { co_return; }
    EqCapabilities equalizerCapabilities() const override { return {}; }
    QCoro::Task<void> refreshEqualizerState() override { co_return; }
    EqApplicationState equalizerApplicationState() const override { return {}; }
    QCoro::Task<void> reloadPlaybackSettings() override
    {
        ++reloads;
        co_return;
    }
    QCoro::Task<void> retryDeferredQueueRestore() override { co_return; }
    PlaybackSnapshot playbackSnapshot() const override { return {}; }
    PlaybackAdjustments playbackAdjustments() const override { return {}; }
    std::optional<PlaybackQueueItem> currentQueueItem() const override { return std::nullopt; }
    PlaybackBufferState bufferState() const override { return {}; }
    QSet<QString> protectedCacheSongIds() override { return {}; }
    std::optional<ReplayGainDecision> currentReplayGainDecision() override { return std::nullopt; }
    QVariantMap diagnostics() override { return {}; }
    // Shares its counter with disposeNow(): a handler ended once by either way shows 1, and one
    // ended by both shows 2.
    QCoro::Task<void> dispose() override
    {
        ++disposals;
        co_return;
    }
    void disposeNow() override { ++disposals; }

    // Null means ready() succeeds. A test stores an exception here, for instance with
    // std::make_exception_ptr, before ready() is called.
    std::exception_ptr readyError;
    bool failStop = false;
    int stops = 0;
    int reloads = 0;
    int disposals = 0;
    // Starts below any real volume, so a test can tell that setVolume() has not been called from a
    // volume set to 0.
    double volume = -1;
    QList<QHash<QString, QString>> aliasHandOvers;
    std::function<void(const QHash<QString, QString>&)> onAliasHandOver;
    int metadataRefreshes = 0;
};

// A handler whose published state the test sets and emits.
class PublishingHandler : public FakePlaybackHandler {
public:
    // These three getters read the fields below directly, so a test can also assign a field to
    // change the state without a signal.
    PlaybackSnapshot playbackSnapshot() const override { return snapshot; }
    std::optional<PlaybackQueueItem> currentQueueItem() const override { return item; }
    PlaybackBufferState bufferState() const override { return buffer; }
    void publish(PlaybackSnapshot next)
    {
        // Stored before the signal goes out, so a slot that calls playbackSnapshot() gets the same
        // value as its argument. The member is emitted because next has been moved from.
        snapshot = std::move(next);
        emit snapshotChanged(snapshot);
    }
    void publishItem(std::optional<PlaybackQueueItem> next)
    {
        // An empty optional is published like any other value and says that nothing is current.
        item = std::move(next);
        emit currentQueueItemChanged(item);
    }
    void publishBuffer(PlaybackBufferState next)
    {
        buffer = std::move(next);
        emit bufferStateChanged(buffer);
    }
    PlaybackSnapshot snapshot;
    std::optional<PlaybackQueueItem> item;
    PlaybackBufferState buffer;
};

} // namespace tarlo::test
