#pragma once

#include "api/subsonic_api_client.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/server_reachability_controller.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The Subsonic client of the signed-in server on the address in use. It is
// built again, the old one closed without force, whenever the configuration
// or the active address changes, so that a switch by the reachability
// controller takes effect on the next request.
class ActiveServerClient : public QObject {
    Q_OBJECT
public:
    // `options`: the settings every client is built with; the addresses and
    // the transport-failure report are set here.
    explicit ActiveServerClient(ActiveServerAddress& active, SubsonicApiClientOptions options = {},
                                QObject* parent = nullptr);
    ~ActiveServerClient() override;

    // Before the reachability controller's setConfig: the active address
    // resets here, and one client is built for both changes.
    void setConfig(std::optional<ServerTransportConfig> config);
    // New client settings (the network type changed): the client is built
    // again with them when there is one.
    void setOptions(SubsonicApiClientOptions options);
    // Told of every transport failure of the current client.
    void setTransportFailureHandler(std::function<void()> handler) { onTransportFailure_ = std::move(handler); }

    // None without a configuration, or when legacy authentication would
    // send the password in the clear to another machine.
    std::shared_ptr<SubsonicApiClient> client() const { return client_; }
    // The current client's ping for the reachability controller; a new
    // function with every new client, none without one.
    std::shared_ptr<const PingFunction> ping() const { return ping_; }
    // Sign-out: closes the client with force, ending the requests in flight.
    void cancelRequests();

signals:
    void clientChanged();

private:
    void rebuild();

    ActiveServerAddress& active_;
    SubsonicApiClientOptions options_;
    std::optional<ServerTransportConfig> config_;
    bool updatingConfig_ = false;
    std::function<void()> onTransportFailure_;
    std::shared_ptr<SubsonicApiClient> client_;
    std::shared_ptr<const PingFunction> ping_;
};

// The controller hears of the client's transport failures and gets each
// new client's ping.
void connectReachability(ActiveServerClient& client, ServerReachabilityController& controller);

// The reachability controller's probe: the address probe with the
// request's limits.
ServerAddressProbe serverAddressProbe();

} // namespace tarlo
