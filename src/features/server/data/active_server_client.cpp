/*
 * Keeps one API client matched to the server configuration, the client options and the active
 * address role. A change of any of them leads to rebuild(), which closes the old client, makes a
 * new one with its ping function where that is allowed, and announces it. The free functions tie
 * this to the reachability controller: failures and pings go to it, and the role it works with
 * comes back through the shared active address.
 */
#include "features/server/data/active_server_client.h"

#include "database/rules/server_config_rules.h"
#include "features/server/data/server_address_probe.h"

#include <QPointer>

namespace tarlo {

ActiveServerClient::ActiveServerClient(ActiveServerAddress& active, SubsonicApiClientOptions options, QObject* parent)
    : QObject(parent)
    , active_(active)
    , options_(std::move(options))
{
    connect(&active_, &ActiveServerAddress::roleChanged, this, [this] {
        if (!updatingConfig_) {
            rebuild();
        }
    });
}

// client() hands out shared pointers, so the client may outlive this object; it is closed here
// rather than just released.
ActiveServerClient::~ActiveServerClient()
{
    if (client_) {
        client_->close();
    }
}

void ActiveServerClient::setConfig(std::optional<ServerTransportConfig> config)
{
    // An equal configuration keeps the present client: nothing is closed and clientChanged is not
    // emitted.
    if (config == config_) {
        return;
    }
    config_ = std::move(config);
    // The active address resets itself on a new session key first; one
    // rebuild follows for both changes.
    updatingConfig_ = true;
    // roleChanged may fire inside this call; the flag makes the constructor's handler ignore it.
    active_.updateConfig(config_);
    updatingConfig_ = false;
    rebuild();
}

void ActiveServerClient::setOptions(SubsonicApiClientOptions options)
{
    // Options set without a configuration wait for the next rebuild. They are not compared, so
    // setting equal ones also replaces the client.
    options_ = std::move(options);
    if (config_) {
        rebuild();
    }
}

void ActiveServerClient::cancelRequests()
{
    // Unlike a rebuild, this leaves `client_` and `ping_` set and emits nothing.
    if (client_) {
        client_->close(true);
    }
}

void ActiveServerClient::rebuild()
{
    if (client_) {
        // Requests already under way may finish; no new ones start on it.
        client_->close();
    }
    // Cleared before the checks below, so a missing configuration or a refused address leaves both
    // null.
    client_.reset();
    ping_.reset();
    if (config_) {
        const QString address = config_->urlForRole(active_.role()).toString();
        if (!(config_->useLegacyAuth && isInsecureRemoteHttp(address))) {
            // A copy, so that the per-client addresses and callback do not end up in the shared
            // settings.
            SubsonicApiClientOptions options = options_;
            options.identityUrl = config_->url.toString();
            options.serverUrls = QStringList{config_->url.toString()};
            if (config_->hasSecondAddress()) {
                options.serverUrls.append(config_->alternateUrl->toString());
            }
            // The handler is looked up when a failure happens, so one set after the client was
            // built is still called. The QPointer covers a client that outlives this object.
            options.onTransportFailure = [self = QPointer<ActiveServerClient>(this)] {
                if (self && self->onTransportFailure_) {
                    self->onTransportFailure_();
                }
            };
            client_ = std::make_shared<SubsonicApiClient>(config_->authConfig(), address, std::move(options));
            // Weak, because a controller holding on to an old ping function would otherwise keep a
            // replaced client alive.
            std::weak_ptr<SubsonicApiClient> weak = client_;
            ping_ = std::make_shared<const PingFunction>([weak]() -> QCoro::Task<void> {
                // Held for the call: a rebuild meanwhile does not free it.
                const std::shared_ptr<SubsonicApiClient> client = weak.lock();
                if (!client) {
                    throw SubsonicConnectionException(QStringLiteral("The server client was replaced."));
                }
                co_await client->ping();
            });
        }
    }
    // Also emitted when no client was built, so that listeners drop the old one; ping() is null
    // then.
    emit clientChanged();
}

void connectReachability(ActiveServerClient& client, ServerReachabilityController& controller)
{
    // There is one handler slot, so this replaces a handler set earlier.
    client.setTransportFailureHandler([target = QPointer<ServerReachabilityController>(&controller)] {
        if (target) {
            target->maybeRecheckHomeAddress();
        }
    });
    QObject::connect(&client, &ActiveServerClient::clientChanged, &controller,
                     [&client, &controller] { controller.setPingFunction(client.ping()); });
    // The signal only reports later changes; a client that already exists is handed over here.
    controller.setPingFunction(client.ping());
}

ServerAddressProbe serverAddressProbe()
{
    return [](AddressProbeRequest request) {
        return probeServerAddress(request.address.toString(), request.auth,
                                  AddressProbeTimeouts{request.connectTimeout, request.receiveTimeout},
                                  request.expected);
    };
}

} // namespace tarlo
