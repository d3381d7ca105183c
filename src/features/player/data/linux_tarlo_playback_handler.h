/*
 * Defines the handler that Linux code talks to, as a thin layer over an engine it owns. Calls go
 * straight down to the engine, and state is read back from it on demand, so there is no second
 * copy to keep in step. Signals travel the other way and are re-emitted by the handler. The
 * desktop bridge sits on top as a client of the same handler, so its commands take the same path
 * as those from the UI. Handlers are normally obtained through the init function and given up
 * through one of the dispose functions, which keep the shared memo correct.
 */
#pragma once

#include "common/completer.h"
#include "features/player/data/tarlo_audio_handler.h"

#include <functional>
#include <memory>

namespace tarlo {

// The desktop media-control bridge the Linux handler starts and stops. The
// bridge itself is a playback service of its own; the handler only needs
// these two calls.
class TarloMprisBridge {
public:
    // Virtual because the handler deletes the bridge through a pointer to this base class.
    virtual ~TarloMprisBridge();
    // Not awaited; the bridge logs its own failure.
    virtual void start() = 0;
    // Safe to call twice.
    virtual QCoro::Task<void> dispose() = 0;
};

using TarloMprisBridgeFactory = std::function<std::unique_ptr<TarloMprisBridge>(TarloPlaybackHandler& handler)>;

// What the rest of the program holds on Linux: forwards every operation to
// the engine and in addition runs the MPRIS bridge.
class LinuxTarloPlaybackHandler : public TarloPlaybackHandler {
    Q_OBJECT
public:
    // Takes ownership of the engine, which must not be null: it is used at once and by every
    // forwarded call. An empty factory, or one that returns null, gives a handler without desktop
    // controls. The factory is called during construction only and is not kept.
    LinuxTarloPlaybackHandler(std::unique_ptr<TarloAudioHandler> engine, const TarloMprisBridgeFactory& bridge);
    ~LinuxTarloPlaybackHandler() override;

    // Gives access to the concrete engine type beyond the shared interface. Ownership stays here,
    // so the reference is good only while this handler lives.
    TarloAudioHandler& engine() { return *engine_; }

    // This and the forwards below are plain functions, not coroutines: they hand back the engine's
    // own task. That adds no extra coroutine frame, and an exception or result reaches the caller
    // exactly as the engine produced it.
    QCoro::Task<void> ready() override { return engine_->ready(); }
    QCoro::Task<void> play() override { return engine_->play(); }
    QCoro::Task<void> pause() override { return engine_->pause(); }
    QCoro::Task<void> stop() override { return engine_->stop(); }
    QCoro::Task<void> skipToNext() override { return engine_->skipToNext(); }
    QCoro::Task<void> skipToPrevious() override { return engine_->skipToPrevious(); }
    // The index is not checked here; a negative one or one past the end reaches the engine as it
    // is. The same holds for the move, remove and merge calls below.
    QCoro::Task<void> skipToQueueItem(int index) override { return engine_->skipToQueueItem(index); }
    QCoro::Task<void> setRepeatMode(RepeatModeValue mode) override { return engine_->setRepeatMode(mode); }
    QCoro::Task<void> setShuffleMode(ShuffleModeValue mode) override { return engine_->setShuffleMode(mode); }
    // Arguments taken by value are moved on, so a queue of many entries is passed through both
    // layers without being copied again.
    QCoro::Task<void> replaceQueue(QStringList ids, ReplaceQueueOptions options) override
    {
        return engine_->replaceQueue(std::move(ids), std::move(options));
    }
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        return engine_->replaceQueueWithData(std::move(rows), std::move(options));
    }
    QCoro::Task<void> clearQueue() override { return engine_->clearQueue(); }
    QCoro::Task<void> playRadioStation(std::optional<QString> homePageUrl, QString stationId, QString stationName,
                                       QString streamUrl) override
    {
        return engine_->playRadioStation(std::move(homePageUrl), std::move(stationId), std::move(stationName),
                                         std::move(streamUrl));
    }
    QCoro::Task<void> stopRadio() override { return engine_->stopRadio(); }
    QCoro::Task<void> previewSeek(Micros position) override { return engine_->previewSeek(position); }
    // Returns no task, unlike previewSeek, so a caller has nothing to await.
    void cancelSeekPreview() override { engine_->cancelSeekPreview(); }
    void refreshRadioNowPlaying() override { engine_->refreshRadioNowPlaying(); }
    // Synchronous, so the number is ready when the call returns. The handler keeps no record of
    // it.
    int markSelectionLoading(QString songId, bool isExternal, SongsTableData row) override
    {
        return engine_->markSelectionLoading(std::move(songId), isExternal, std::move(row));
    }
    bool isSelectionTraceCurrent(int sequence) const override { return engine_->isSelectionTraceCurrent(sequence); }
    void recordSelectionTraceStep(int sequence, QString stage) override
    {
        engine_->recordSelectionTraceStep(sequence, std::move(stage));
    }
    QCoro::Task<void> applySongIdentityAliases(QHash<QString, QString> aliases) override
    {
        return engine_->applySongIdentityAliases(std::move(aliases));
    }
    QCoro::Task<void> moveQueueItem(int from, int to) override { return engine_->moveQueueItem(from, to); }
    QCoro::Task<void> removeQueueItemAt(int index) override { return engine_->removeQueueItemAt(index); }
    QCoro::Task<void> playNext(QStringList ids) override { return engine_->playNext(std::move(ids)); }
    // The callback is only handed on; whether and when it runs is up to the engine.
    QCoro::Task<void> addToQueue(QStringList ids, bool expandMatchFlows, std::function<void()> onStart) override
    {
        return engine_->addToQueue(std::move(ids), expandMatchFlows, std::move(onStart));
    }
    QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun> runs) override
    {
        return engine_->insertQueueRuns(std::move(runs));
    }
    // The random source goes down with the rows, so the caller decides how picks are made and can
    // pass a fixed sequence for a repeatable result.
    QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                    std::function<int(int)> random) override
    {
        return engine_->mergeUpcoming(std::move(rows), insertIndex, std::move(random));
    }
    QCoro::Task<void> retainCurrentQueueItem(QString songId) override
    {
        return engine_->retainCurrentQueueItem(std::move(songId));
    }
    QCoro::Task<void> refreshQueueMetadata() override { return engine_->refreshQueueMetadata(); }
    QCoro::Task<void> setVolume(double volume) override { return engine_->setVolume(volume); }
    QCoro::Task<void> setSongLiked(QString songId, bool liked) override
    {
        return engine_->setSongLiked(std::move(songId), liked);
    }
    QCoro::Task<void> toggleCurrentLiked() override { return engine_->toggleCurrentLiked(); }
    QCoro::Task<void> seek(Micros position) override { return engine_->seek(position); }
    QCoro::Task<void> setSpeed(double speed) override { return engine_->setSpeed(speed); }
    QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments adjustments) override
    {
        return engine_->setPlaybackAdjustments(adjustments);
    }
    PlaybackAdjustmentCapabilities adjustmentCapabilities() const override { return engine_->adjustmentCapabilities(); }
    QCoro::Task<void> applyEqualizer(EqConfiguration configuration) override
    {
        return engine_->applyEqualizer(std::move(configuration));
    }
    EqCapabilities equalizerCapabilities() const override { return engine_->equalizerCapabilities(); }
    QCoro::Task<void> refreshEqualizerState() override { return engine_->refreshEqualizerState(); }
    EqApplicationState equalizerApplicationState() const override { return engine_->equalizerApplicationState(); }
    QCoro::Task<void> reloadPlaybackSettings() override { return engine_->reloadPlaybackSettings(); }
    bool supportsReplayGainBoost() const override { return engine_->supportsReplayGainBoost(); }
    bool supportsLimiter() const override { return engine_->supportsLimiter(); }
    QCoro::Task<void> retryDeferredQueueRestore() override { return engine_->retryDeferredQueueRestore(); }
    void integrationPolicyChanged() override { engine_->integrationPolicyChanged(); }
    // Asks the engine on each call. A slot reacting to a relayed signal can therefore read the
    // state here and see what the engine holds at that moment.
    PlaybackSnapshot playbackSnapshot() const override { return engine_->playbackSnapshot(); }
    PlaybackAdjustments playbackAdjustments() const override { return engine_->playbackAdjustments(); }
    // Empty when the engine reports no current item, so callers must test it before use.
    std::optional<PlaybackQueueItem> currentQueueItem() const override { return engine_->currentQueueItem(); }
    PlaybackBufferState bufferState() const override { return engine_->bufferState(); }
    QSet<QString> protectedCacheSongIds() override { return engine_->protectedCacheSongIds(); }
    std::optional<ReplayGainDecision> currentReplayGainDecision() override
    {
        return engine_->currentReplayGainDecision();
    }
    // Covers the engine only; the handler adds nothing about the bridge.
    QVariantMap diagnostics() override { return engine_->diagnostics(); }

    // The bridge first, then the engine.
    QCoro::Task<void> dispose() override;
    // Reverses the order of dispose(): the engine goes first, and the bridge's disposal is started
    // but not awaited.
    void disposeNow() override;

private:
    // Declared before the bridge so that it is destroyed after it. The bridge refers to this
    // handler, whose calls all need the engine, so swapping these two members would leave a bridge
    // in destruction with no engine behind it.
    std::unique_ptr<TarloAudioHandler> engine_;
    // Null when the handler runs without desktop controls; test it before each use.
    std::unique_ptr<TarloMprisBridge> mprisBridge_;
};

// Builds at most one engine while the memo entry is live; every caller gets
// the same handler, whatever inputs it passed.
QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> initTarloAudioHandler(TarloAudioHandlerInputs inputs,
                                                                          TarloMprisBridgeFactory bridge = {});
// The next build makes a new engine.
void releaseAudioHandlerInitCache();
// Forget the memo of this handler, then start its disposal.
void disposeTarloPlaybackHandler(TarloPlaybackHandler& handler);
// The shared pointer is taken by value so that the coroutine frame keeps the handler alive until
// disposal ends, even if the caller drops its own. It must not be null.
QCoro::Task<void> disposeTarloPlaybackHandlerAsync(std::shared_ptr<TarloPlaybackHandler> handler);

} // namespace tarlo
