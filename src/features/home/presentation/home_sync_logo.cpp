/*
 * Works out the whole look of the sync logo from the sync state, a pending refresh, the logo's
 * size and the pull, keeping nothing between calls. Running, failed and pending exclude each
 * other, in that order of precedence.
 */
#include "features/home/presentation/home_sync_logo.h"

#include <algorithm>

namespace tarlo {

HomeSyncLogoState homeSyncLogoState(const LibrarySyncState& sync, bool refreshPending, double size,
                                    double pullProgress)
{
    HomeSyncLogoState s;
    const qint64 processed = sync.processed.value_or(0);
    const qint64 total = sync.total.value_or(0);
    s.running = sync.status == LibrarySyncStatus::running;
    // Without a positive total there is nothing to divide by, so the ring spins instead.
    const bool determinate = s.running && !sync.fastPathActive && total > 0;
    // A busy database is not the user's failure to see.
    s.failed = !s.running && sync.status == LibrarySyncStatus::failed && !sync.isDatabaseBusyFailure();
    s.pending = refreshPending && !s.running && !s.failed;
    s.visible = s.running || s.failed || s.pending;
    if (determinate) {
        s.ring = HomeSyncLogoState::Ring::determinate;
        // 50 of 200 gives 0.25; a processed count above the total stops at 1.
        s.fraction = std::clamp(double(processed) / double(total), 0.0, 1.0);
        s.label = QStringLiteral("Syncing library metadata (%1/%2)").arg(processed).arg(total);
    } else if (s.running || s.pending) {
        s.ring = HomeSyncLogoState::Ring::indeterminate;
        s.label = QStringLiteral("Syncing library metadata...");
    } else if (s.failed) {
        s.label = QStringLiteral("Last sync failed");
    }
    s.liveRegion = s.running;
    // Size 60 gives 3.3, size 100 is capped at 5.2.
    s.strokeWidth = std::clamp(size * 0.055, 2.2, 5.2);
    const double pull = std::clamp(pullProgress, 0.0, 1.0);
    s.rotationDegrees = pull * 7.0;
    s.offsetY = 0.1 * size * pull;
    return s;
}

} // namespace tarlo
