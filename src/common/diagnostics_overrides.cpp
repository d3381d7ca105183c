#include "common/diagnostics_overrides.h"

namespace tarlo {

namespace {

template <typename T>
nlohmann::ordered_json optionalJson(const std::optional<T>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json SyncDiagnosticsOverrides::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["networkType"] = networkType ? nlohmann::ordered_json(networkTypeName(*networkType).toStdString())
                                      : nlohmann::ordered_json(nullptr);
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
    --live_;
    ++disposed_;
}

void DiagnosticsPresentationController::markAppReady()
{
    if (ready_) {
        return;
    }
    ready_ = true;
    emit appReady();
}

} // namespace tarlo
