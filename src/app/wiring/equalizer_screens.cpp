#include "app/wiring/equalizer_screens.h"

#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"

namespace tarlo {

EqQuickControlsModel::Inputs eqQuickControlsInputsOf(AppGraph& graph, std::function<void()> openEqualizer)
{
    AppGraph* g = &graph;
    return EqQuickControlsModel::Inputs{
        .controller = [g]() -> EqController& { return g->equalizer(); },
        .capabilities = [g] { return g->equalizerCapabilities(); },
        .engineSource = &graph.audioHandlerState(),
        .openEqualizer = std::move(openEqualizer),
    };
}

} // namespace tarlo
