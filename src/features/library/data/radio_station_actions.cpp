#include "features/library/data/radio_station_actions.h"

#include "api/subsonic_api_client.h"
#include "database/daos/local_radio_station_dao.h"

namespace tarlo {

RadioStationActions::RadioStationActions(LocalRadioStationDao& localStations, std::shared_ptr<SubsonicApiClient> client,
                                         std::function<void()> onServerStationsChanged)
    : localStations_(localStations)
    , client_(std::move(client))
    , onServerStationsChanged_(std::move(onServerStationsChanged))
{
}

RadioStationActions::~RadioStationActions() = default;

SubsonicApiClient& RadioStationActions::requireApi() const
{
    if (!client_) {
        throw NoServerConnectionException();
    }
    return *client_;
}

QCoro::Task<void> RadioStationActions::deleteStation(InternetRadioStation station, bool isLocal)
{
    if (isLocal) {
        co_await localStations_.deleteStation(station.id);
        co_return;
    }
    // Held for the request: a new client may replace this one meanwhile.
    const std::shared_ptr<SubsonicApiClient> client = client_;
    requireApi();
    co_await client->deleteInternetRadioStation(station.id);
    if (onServerStationsChanged_) {
        onServerStationsChanged_();
    }
}

} // namespace tarlo
