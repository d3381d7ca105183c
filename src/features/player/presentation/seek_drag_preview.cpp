/*
 * Delays a drag's preview with a single-shot timer and remembers weakly which handler started it,
 * so that it can be ended later.
 */
#include "features/player/presentation/seek_drag_preview.h"

#include "common/detached_task.h"
#include "features/player/data/tarlo_playback_handler_contract.h"

namespace tarlo {

SeekDragPreview::SeekDragPreview(std::function<std::shared_ptr<TarloPlaybackHandler>()> handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kDelay);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Asked for at the timeout, as there may be no handler yet. Milliseconds become
        // microseconds: 1500 gives 1500000.
        const auto handler = handler_ ? handler_() : nullptr;
        previewing_ = handler;
        if (handler) {
            launchDetached(handler->previewSeek(Micros(position_ * 1000)), QStringLiteral("Seek preview"));
        }
    });
}

SeekDragPreview::~SeekDragPreview()
{
    dispose();
}

void SeekDragPreview::schedule(qint64 positionMs)
{
    position_ = positionMs;
    // Restarts a running timer, so only the last value is previewed.
    timer_.start();
}

void SeekDragPreview::cancel()
{
    timer_.stop();
    // Forgetting the handler keeps a later dispose() from ending the preview.
    previewing_.reset();
}

void SeekDragPreview::dispose()
{
    timer_.stop();
    if (const auto handler = previewing_.lock()) {
        handler->cancelSeekPreview();
    }
    previewing_.reset();
}

} // namespace tarlo
