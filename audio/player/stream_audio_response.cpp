/*
 * Plays a list of in-memory chunks into the event loop, one per turn: pump() queues a zero-delay
 * timer whose callback emits one chunk and pumps again, until an empty list ends the stream with
 * done or failed.
 */
#include "audio/player/stream_audio_response.h"

#include <QTimer>

namespace tarlo {

BufferedByteStream::BufferedByteStream(QList<QByteArray> chunks, std::optional<QString> failAtEnd)
    : chunks_(std::move(chunks))
    , failAtEnd_(std::move(failAtEnd))
{
}

void BufferedByteStream::listen()
{
    listened_ = true;
    pump();
}

void BufferedByteStream::pause() { paused_ = true; }

void BufferedByteStream::resume()
{
    paused_ = false;
    pump();
}

void BufferedByteStream::cancel()
{
    cancelled_ = true;
    chunks_.clear();
}

void BufferedByteStream::pump()
{
    // Keeps at most one timer pending, so pause() followed by resume() cannot double the pace.
    if (scheduled_ || paused_ || cancelled_ || !listened_) {
        return;
    }
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        // pause() or cancel() may have run since the timer was queued.
        if (paused_ || cancelled_) {
            return;
        }
        if (chunks_.isEmpty()) {
            // Makes a later resume() do nothing, so the end is signalled once.
            cancelled_ = true;
            if (failAtEnd_) {
                emit failed(*failAtEnd_);
            } else {
                emit done();
            }
            return;
        }
        emit data(chunks_.takeFirst());
        pump();
    });
}

} // namespace tarlo
