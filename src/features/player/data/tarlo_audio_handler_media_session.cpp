// The seek and speed commands the desktop controls send.
#include "features/player/data/tarlo_audio_handler.h"

#include <QPointer>

#include <cmath>

namespace tarlo {

QCoro::Task<void> TarloAudioHandler::seek(Micros position)
{
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || disposed_) {
        co_return;
    }
    co_await player_->seek(std::max(position, Micros(0)), std::nullopt);
    if (self && !disposed_) {
        publishSnapshot();
    }
}

QCoro::Task<void> TarloAudioHandler::setSpeed(double speed)
{
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || disposed_ || !std::isfinite(speed) || speed <= 0.0) {
        co_return;
    }
    co_await player_->setSpeed(speed);
    if (!self || disposed_) {
        co_return;
    }
    if (secondDeck_) {
        co_await secondDeck_->setSpeed(speed);
        if (!self || disposed_) {
            co_return;
        }
    }
    PlaybackAdjustments next = adjustments_;
    next.speed = speed;
    if (!(next == adjustments_)) {
        adjustments_ = next;
        emit playbackAdjustmentsChanged(adjustments_);
    }
}

} // namespace tarlo
