/*
 * Serialises the override set to ordered JSON, tallies container cells from observer callbacks,
 * and latches the application's ready state with one signal.
 */
#include "common/diagnostics_overrides.h"

namespace tarlo {

namespace {

template <typename T>
OrderedJson optionalJson(const std::optional<T>& value)
{
    // Tests presence, not truth: a held false or 0 is written as itself, and null stands only for
    // an empty optional.
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace

OrderedJson SyncDiagnosticsOverrides::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // The enum goes out under its name, so it cannot pass through optionalJson.
    json["networkType"] = networkType ? OrderedJson(networkTypeName(*networkType).toStdString())
                                      : OrderedJson(nullptr);
    json["nativeMetered"] = optionalJson(nativeMetered);
    json["backgroundSyncUnmeteredOnly"] = optionalJson(backgroundSyncUnmeteredOnly);
    json["automaticSyncAllowed"] = optionalJson(automaticSyncAllowed);
    json["interactiveHydrationAllowed"] = optionalJson(interactiveHydrationAllowed);
    json["meteredBudgetBytes"] = optionalJson(meteredBudgetBytes);
    json["requestReporting"] = requestReporting;
    json["cachedListenBrainzPresentation"] = cachedListenBrainzPresentation;
    json["forceSearchRemoteFailure"] = forceSearchRemoteFailure;
    json["radioPresentationFixture"] = radioPresentationFixture;
    json["artistTopTracksPresentationFixture"] = artistTopTracksPresentationFixture;
    return json;
}

void DiagnosticsProviderCounter::didAddCell(const QString&)
{
    ++live_;
    ++added_;
}

void DiagnosticsProviderCounter::didDisposeCell(const QString&)
{
    // Each callback moves two counters, which keeps live_ equal to added_ minus disposed_.
    --live_;
    ++disposed_;
}

void DiagnosticsPresentationController::markAppReady()
{
    // Later calls stop here, so appReady is emitted at most once per object.
    if (ready_) {
        return;
    }
    ready_ = true;
    emit appReady();
}

} // namespace tarlo
