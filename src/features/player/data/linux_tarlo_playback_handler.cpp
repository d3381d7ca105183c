/*
 * Wraps the audio engine for Linux, relays its signals, runs the optional MPRIS bridge beside it
 * and keeps one process-wide memo of the built handler. The init function fills that memo and
 * later callers get the same handler from it. Both dispose functions at the end clear the memo
 * before they shut the handler down, so a build asked for during shutdown gets a fresh engine. The
 * memo has no lock and belongs to the UI event loop.
 */
#include "features/player/data/linux_tarlo_playback_handler.h"

namespace tarlo {

TarloMprisBridge::~TarloMprisBridge() = default;

LinuxTarloPlaybackHandler::LinuxTarloPlaybackHandler(std::unique_ptr<TarloAudioHandler> engine,
                                                     const TarloMprisBridgeFactory& bridge)
    : engine_(std::move(engine))
{
    TarloAudioHandler* e = engine_.get();
    // Signal-to-signal connections: listeners attach to this handler and never need the engine. A
    // signal added to the interface needs its own line here, or nobody listening on Linux will
    // hear it.
    connect(e, &TarloPlaybackHandler::snapshotChanged, this, &TarloPlaybackHandler::snapshotChanged);
    connect(e, &TarloPlaybackHandler::positionChanged, this, &TarloPlaybackHandler::positionChanged);
    connect(e, &TarloPlaybackHandler::bufferStateChanged, this, &TarloPlaybackHandler::bufferStateChanged);
    connect(e, &TarloPlaybackHandler::transportVisualCue, this, &TarloPlaybackHandler::transportVisualCue);
    connect(e, &TarloPlaybackHandler::queueSongsDropped, this, &TarloPlaybackHandler::queueSongsDropped);
    connect(e, &TarloPlaybackHandler::selectionDropped, this, &TarloPlaybackHandler::selectionDropped);
    connect(e, &TarloPlaybackHandler::currentQueueItemChanged, this, &TarloPlaybackHandler::currentQueueItemChanged);
    connect(e, &TarloPlaybackHandler::mediaQueueChanged, this, &TarloPlaybackHandler::mediaQueueChanged);
    connect(e, &TarloPlaybackHandler::playbackAdjustmentsChanged, this,
            &TarloPlaybackHandler::playbackAdjustmentsChanged);
    connect(e, &TarloPlaybackHandler::equalizerStateChanged, this, &TarloPlaybackHandler::equalizerStateChanged);
    connect(e, &TarloPlaybackHandler::radioStreamFailed, this, &TarloPlaybackHandler::radioStreamFailed);
    if (bridge) {
        // The bridge gets a reference to a handler still under construction. That works because
        // the engine is already owned and its signals are wired, so forwarded calls and relayed
        // signals work from start() on.
        mprisBridge_ = bridge(*this);
        if (mprisBridge_) {
            mprisBridge_->start();
        }
    }
}

LinuxTarloPlaybackHandler::~LinuxTarloPlaybackHandler() = default;

QCoro::Task<void> LinuxTarloPlaybackHandler::dispose()
{
    if (mprisBridge_) {
        co_await mprisBridge_->dispose();
    }
    co_await engine_->dispose();
}

void LinuxTarloPlaybackHandler::disposeNow()
{
    // Shuts the engine down synchronously, without waiting for the bridge's asynchronous disposal.
    engine_->disposeNow();
    if (mprisBridge_) {
        // The pointer is a parameter, not a capture: parameters are copied into the coroutine
        // frame, while captures would die with the temporary lambda at the end of this statement.
        // Nobody waits for the task.
        [](TarloMprisBridge* bridge) -> QCoro::Task<void> { co_await bridge->dispose(); }(mprisBridge_.get());
    }
}

namespace {
struct InitCacheEntry {
    Completer<std::shared_ptr<TarloPlaybackHandler>> future;
    TarloPlaybackHandler* handler = nullptr;
    bool released = false;
};

// One slot for the process, touched only from the UI event loop.
std::shared_ptr<InitCacheEntry>& initSlot()
{
    static std::shared_ptr<InitCacheEntry> slot;
    return slot;
}

void forgetMemoFor(const TarloPlaybackHandler* handler)
{
    // Clears the slot only for its own handler: with A in the slot, disposing of B leaves it alone
    // and disposing of A empties it. An entry without a recorded handler matches too.
    auto& slot = initSlot();
    if (slot && (slot->handler == nullptr || slot->handler == handler)) {
        slot->released = true;
        slot.reset();
    }
}
} // namespace

QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> initTarloAudioHandler(TarloAudioHandlerInputs inputs,
                                                                          TarloMprisBridgeFactory bridge)
{
    auto& slot = initSlot();
    if (!slot || slot->released) {
        auto entry = std::make_shared<InitCacheEntry>();
        std::shared_ptr<TarloPlaybackHandler> handler = std::make_shared<LinuxTarloPlaybackHandler>(
            std::make_unique<TarloAudioHandler>(std::move(inputs)), bridge);
        entry->handler = handler.get();
        entry->future.complete(handler);
        // Stored last, with its future already completed. If building the engine throws, the slot
        // is unchanged and the next call tries again.
        slot = entry;
    }
    auto future = slot->future;
    co_return co_await future.wait();
}

void releaseAudioHandlerInitCache()
{
    auto& slot = initSlot();
    if (slot) {
        slot->released = true;
        slot.reset();
    }
}

void disposeTarloPlaybackHandler(TarloPlaybackHandler& handler)
{
    // The memo shares ownership of the handler, so the caller must hold its own share for the
    // reference to stay valid past this line.
    forgetMemoFor(&handler);
    handler.disposeNow();
}

QCoro::Task<void> disposeTarloPlaybackHandlerAsync(std::shared_ptr<TarloPlaybackHandler> handler)
{
    forgetMemoFor(handler.get());
    co_await handler->dispose();
}

} // namespace tarlo
