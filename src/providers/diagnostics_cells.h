#pragma once

#include "common/diagnostics_overrides.h"
#include "common/value_cell.h"

#include <functional>
#include <optional>

namespace tarlo {

class AppGraph;

// What a diagnostics or test harness puts in place of the defaults. The
// program as shipped gives none of these.
struct DiagnosticsHarness {
    SyncDiagnosticsOverrides syncOverrides;
    std::optional<bool> desktopNowPlaying;
    std::optional<TransportMotionPresentationFixture> transportMotion;
    // Told when the application is ready; none as shipped.
    DiagnosticsPresentationController* presentation = nullptr;
};

// The three diagnostics cells. Their notifiers offer no operation that
// changes them, so with the defaults every consumer behaves as without them.
class DiagnosticsCells {
public:
    DiagnosticsCells(AppGraph& graph, const DiagnosticsHarness& harness);

    ValueCell<SyncDiagnosticsOverrides>& syncDiagnosticsOverrides() { return *sync_; }
    ValueCell<std::optional<bool>>& desktopNowPlayingDiagnostics() { return *nowPlaying_; }
    ValueCell<std::optional<TransportMotionPresentationFixture>>& transportMotionPresentationFixture()
    {
        return *motion_;
    }
    // The shell's lyrics toggle puts the now-playing override back to none.
    void clearDesktopNowPlayingDiagnostics() { nowPlaying_->setValue(std::nullopt); }

    // The root view's ready callback: the harness controller's markAppReady,
    // or none without a controller.
    std::function<void()> appReadyCallback() const;

private:
    SyncDiagnosticsOverridesController syncController_;
    DesktopNowPlayingDiagnosticsController nowPlayingController_;
    TransportMotionPresentationController motionController_;
    DiagnosticsPresentationController* presentation_ = nullptr;
    ValueCell<SyncDiagnosticsOverrides>* sync_ = nullptr;
    ValueCell<std::optional<bool>>* nowPlaying_ = nullptr;
    ValueCell<std::optional<TransportMotionPresentationFixture>>* motion_ = nullptr;
};

} // namespace tarlo
