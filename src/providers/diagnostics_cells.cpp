/*
 * Seeds three diagnostics cells from the harness through their controllers, gives the cells to the
 * graph and keeps plain pointers to them, so these accessors must not be used after the graph is
 * gone.
 */
#include "providers/diagnostics_cells.h"

#include "providers/app_graph.h"

#include <QPointer>

namespace tarlo {

DiagnosticsCells::DiagnosticsCells(AppGraph& graph, const DiagnosticsHarness& harness)
    : syncController_(harness.syncOverrides)
    , nowPlayingController_(harness.desktopNowPlaying)
    , motionController_(harness.transportMotion)
    , presentation_(harness.presentation)
{
    sync_ = graph.add(std::make_unique<ValueCell<SyncDiagnosticsOverrides>>(
        QStringLiteral("syncDiagnosticsOverridesProvider"), syncController_.value()));
    nowPlaying_ = graph.add(std::make_unique<ValueCell<std::optional<bool>>>(
        QStringLiteral("desktopNowPlayingDiagnosticsProvider"), nowPlayingController_.value()));
    motion_ = graph.add(std::make_unique<ValueCell<std::optional<TransportMotionPresentationFixture>>>(
        QStringLiteral("transportMotionPresentationFixtureProvider"), motionController_.value()));
}

std::function<void()> DiagnosticsCells::appReadyCallback() const
{
    if (!presentation_) {
        return {};
    }
    // The controller is not owned here and may be destroyed before the callback is called; the
    // QPointer then reads as null and the call does nothing.
    QPointer<DiagnosticsPresentationController> controller = presentation_;
    return [controller] {
        if (controller) {
            controller->markAppReady();
        }
    };
}

} // namespace tarlo
