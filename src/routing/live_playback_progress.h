#pragma once

#include "features/player/domain/playback_types.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

class PlaybackStateCells;

// What the thin live progress line shows: moving without a value, or a
// fraction 0..1.
struct LiveProgressLine {
    bool indeterminate = false;
    double value = 0.0;
    bool operator==(const LiveProgressLine&) const = default;
};

// live: a stream without a usable duration; it moves while loading or
// buffering and is empty otherwise. Else position over duration in whole
// milliseconds, the streamed position winning over the snapshot's.
LiveProgressLine liveProgressLineFor(const PlaybackSnapshot& snapshot, std::optional<Micros> streamedPosition,
                                     bool live);

// The line's state over the playback cells; it announces a change
// only when what the line shows changes.
class LivePlaybackProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
    Q_PROPERTY(double value READ value NOTIFY changed)

public:
    struct Deps {
        PlaybackStateCells& playbackState;
    };

    explicit LivePlaybackProgress(Deps deps, QObject* parent = nullptr);

    bool live() const { return live_; }
    void setLive(bool live);
    bool indeterminate() const { return line_.indeterminate; }
    double value() const { return line_.value; }

signals:
    void liveChanged();
    void changed();

private:
    void update();

    Deps deps_;
    bool live_ = false;
    LiveProgressLine line_;
};

} // namespace tarlo
