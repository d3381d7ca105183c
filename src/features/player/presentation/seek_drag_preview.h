#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tarlo {

class TarloPlaybackHandler;

// The seek preview of a drag: 250 ms after the last value the handler
// previews that place. The player bar, the Mini Player and the now-playing
// seek bar keep one each.
class SeekDragPreview : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDelay{250};
    explicit SeekDragPreview(std::function<std::shared_ptr<TarloPlaybackHandler>()> handler,
                             QObject* parent = nullptr);
    ~SeekDragPreview() override;
    void schedule(qint64 positionMs);
    // Stops the timer; a preview already started is left to the seek.
    void cancel();
    // Stops the timer and ends a started preview.
    void dispose();
    bool pending() const { return timer_.isActive(); }

private:
    std::function<std::shared_ptr<TarloPlaybackHandler>()> handler_;
    std::weak_ptr<TarloPlaybackHandler> previewing_;
    QTimer timer_;
    qint64 position_ = 0;
};

} // namespace tarlo
