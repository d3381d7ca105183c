#pragma once

#include "app/root/tarlo_app_state.h"

namespace tarlo {

class AppGraph;

// The root view's state over the graph, in the order its parts are first
// read; the graph must outlive the state.
TarloAppState::Deps tarloAppStateDepsOf(AppGraph& graph);

} // namespace tarlo
