#pragma once

#include "features/player/domain/playback_types.h"

#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class PlaybackClock;

// Navigation: the index the user asked for, the navigation in flight and its
// counts, the transport cue numbers, and the restart the deck will echo.
class PlaybackNavigation {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
    };

    explicit PlaybackNavigation(Deps deps);

    PlaybackNavigationIntent& intent() { return intent_; }
    const PlaybackNavigationIntent& intent() const { return intent_; }

    // A navigation of `generation` starts; one still in flight counts as
    // superseded.
    void begin(int generation);
    bool inFlight() const { return inFlight_.has_value(); }
    // The navigation of `generation` ended, unless a newer one took its place.
    void end(int generation);
    void countCompleted() { ++completed_; }
    void countTimeout() { ++timeouts_; }
    int superseded() const { return superseded_; }
    int completed() const { return completed_; }
    int timeouts() const { return timeouts_; }
    // How long the wanted index has waited; none while nothing waits.
    QVariant pendingAgeMs() const;

    int nextCueId() { return ++cueCounter_; }

    // A restart of a finished song at `windowIndex`: the deck's completed
    // state for it is an echo of the old end while the transport stays
    // `transportGeneration`.
    void markRestart(int windowIndex, int transportGeneration) { restartMarker_ = {windowIndex, transportGeneration}; }
    void clearRestartMarker() { restartMarker_.reset(); }
    const std::optional<std::pair<int, int>>& restartMarker() const { return restartMarker_; }

private:
    Deps deps_;
    PlaybackNavigationIntent intent_;
    std::optional<int> inFlight_;
    std::optional<qint64> startedMs_;
    int superseded_ = 0;
    int completed_ = 0;
    int timeouts_ = 0;
    int cueCounter_ = 0;
    std::optional<std::pair<int, int>> restartMarker_;
};

} // namespace tarlo
