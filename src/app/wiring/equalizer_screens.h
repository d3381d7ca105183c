#pragma once

#include "features/equalizer/presentation/eq_quick_controls.h"

#include <functional>

namespace tarlo {

class AppGraph;

// The quick equalizer controls over the graph's controller (made on first
// use) and its engine; `openEqualizer` opens the equalizer page. The graph
// must outlive the controls.
EqQuickControlsModel::Inputs eqQuickControlsInputsOf(AppGraph& graph, std::function<void()> openEqualizer);

} // namespace tarlo
