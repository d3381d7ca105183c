#pragma once

#include "common_widgets/now_playing_backdrop.h"
#include "routing/app_shell_state.h"

#include <memory>

namespace tarlo {

class AppGraph;
class DynamicAccentColorCache;

// The shell's warm-up of the blurred now-playing artwork: renders the
// backdrops' source into the shared artwork cache under their key, holding
// the cover's load at background priority until it ends.
QCoro::Task<void> prewarmNowPlayingArtwork(AppGraph* graph, NowPlayingArtworkPrewarm request);

// The size of the cover a tint is read from.
inline constexpr int kNowPlayingTintSize = 768;

// The tint of a cover (or of a station's art, on a host the radio policy
// allows) for the brightness, seeded from its artwork at 768; none without one.
NowPlayingBackdropModel::ResolveTint nowPlayingTintResolver(AppGraph* graph,
                                                            std::shared_ptr<DynamicAccentColorCache> seeds);

// Stores the tint of (art address, cover id) for the brightness in the
// process's tint memory, unless it is known or being found already.
QCoro::Task<void> prewarmNowPlayingTint(NowPlayingBackdropModel::ResolveTint resolve, QString artUrl,
                                        QString coverArtId, bool dark);

} // namespace tarlo
