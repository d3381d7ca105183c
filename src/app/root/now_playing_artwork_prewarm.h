#pragma once

#include "routing/app_shell_state.h"

namespace tarlo {

class AppGraph;

// The shell's warm-up of the blurred now-playing artwork: renders the
// backdrops' source into the shared artwork cache under their key, holding
// the cover's load at background priority until it ends.
QCoro::Task<void> prewarmNowPlayingArtwork(AppGraph* graph, NowPlayingArtworkPrewarm request);

} // namespace tarlo
