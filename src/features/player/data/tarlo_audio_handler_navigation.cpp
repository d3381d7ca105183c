// Navigation's record: the wanted index, the navigation in flight and its
// counts.
#include "features/player/data/tarlo_audio_handler_navigation.h"
#include "features/player/data/playback_clock.h"

namespace tarlo {

PlaybackNavigation::PlaybackNavigation(Deps deps)
    : deps_(std::move(deps))
{
}

void PlaybackNavigation::begin(int generation)
{
    if (inFlight_) {
        ++superseded_;
    }
    inFlight_ = generation;
    startedMs_ = deps_.clock->nowMs();
}

void PlaybackNavigation::end(int generation)
{
    if (inFlight_ == generation) {
        inFlight_.reset();
    }
}

QVariant PlaybackNavigation::pendingAgeMs() const
{
    return intent_.active() && startedMs_ ? QVariant(deps_.clock->nowMs() - *startedMs_) : QVariant();
}

} // namespace tarlo
