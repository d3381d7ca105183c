#pragma once

#include "routing/app_shell_state.h"

#include <memory>

namespace tarlo {

class AppGraph;
class CoverArtImageHub;
class DynamicAccentColorCache;

// The shell's wires to the cover-art services and the now-playing
// warm-ups. The hub and the graph must outlive the shell.
AppShellPorts shellPortsOf(AppGraph& graph, CoverArtImageHub& images, std::shared_ptr<DynamicAccentColorCache> accents);

} // namespace tarlo
