#pragma once

#include "features/library/domain/library_sync_state.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace home_sync_logo_enums {
Q_NAMESPACE
// The logo's ring: the sync's progress, a spin, or whole.
enum class HomeSyncRing { determinate, indeterminate, full };
Q_ENUM_NS(HomeSyncRing)
} // namespace home_sync_logo_enums
using home_sync_logo_enums::HomeSyncRing;

// _HomeSyncLogo's ring and label for one sync state.
struct HomeSyncLogoState {
    using Ring = HomeSyncRing;

    bool running = false;
    bool failed = false;
    bool pending = false;
    bool visible = false;
    Ring ring = Ring::full;
    // The determinate ring's value, 0..1.
    double fraction = 0.0;
    std::optional<QString> label;
    // Announced while it changes.
    bool liveRegion = false;
    double strokeWidth = 0.0;
    // The pull's tilt and drop.
    double rotationDegrees = 0.0;
    double offsetY = 0.0;
};

HomeSyncLogoState homeSyncLogoState(const LibrarySyncState& sync, bool refreshPending, double size,
                                    double pullProgress);

} // namespace tarlo
