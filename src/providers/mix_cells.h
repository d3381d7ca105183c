#pragma once

#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "features/player/domain/playback_types.h"

#include <memory>

namespace tarlo {

class AppGraph;
class PlaybackClock;

// The mixes' cells: recommendationSessionProvider (the coordinator) and
// instantMixProvider. Made on first use; they live as long as the graph and
// follow the playback snapshot, the queue replacement epoch and the
// server client.
class MixCells {
public:
    explicit MixCells(AppGraph& graph);
    ~MixCells();

    RecommendationSessionCoordinator& recommendationSession() { return *coordinator_; }
    InstantMixNotifier& instantMix() { return *instantMix_; }

private:
    class QueuePort;

    AppGraph& graph_;
    std::unique_ptr<PlaybackClock> clock_;
    std::unique_ptr<QueuePort> queuePort_;
    std::unique_ptr<RecommendationSessionCoordinator> coordinator_;
    std::unique_ptr<InstantMixNotifier> instantMix_;
    PlaybackSnapshot lastSnapshot_;
};

} // namespace tarlo
