#pragma once

#include "api/models/browse_models.h"
#include "api/server_create_recovery.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

class LocalRadioStationDao;
class SubsonicApiClient;

inline constexpr char kNoServerConnectionMessage[] = "No server connection available";

// Fails an action that needs the server while none is connected.
class NoServerConnectionException : public std::logic_error {
public:
    NoServerConnectionException() : std::logic_error(kNoServerConnectionMessage) {}
};

// The radio tab's station actions: stations saved on this device and those
// the server keeps for everyone.
class RadioStationActions {
public:
    RadioStationActions(LocalRadioStationDao& localStations, std::shared_ptr<SubsonicApiClient> client,
                        std::function<void()> onServerStationsChanged);
    ~RadioStationActions();

    // A local station's row goes (its list watches the table); a server
    // station is deleted there and the server list is read again.
    QCoro::Task<void> deleteStation(InternetRadioStation station, bool isLocal);
    // The client; NoServerConnectionException without one.
    SubsonicApiClient& requireApi() const;

    ServerCreateRecovery<InternetRadioStation>& createRecovery() { return createRecovery_; }

private:
    LocalRadioStationDao& localStations_;
    std::shared_ptr<SubsonicApiClient> client_;
    std::function<void()> onServerStationsChanged_;
    ServerCreateRecovery<InternetRadioStation> createRecovery_;
};

} // namespace tarlo
