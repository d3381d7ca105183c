#pragma once

#include "common/required_hook.h"
#include "features/server/domain/server_reachability_controller.h"
#include "common/state_cell.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class ListenBrainzFeedbackService;
class ScrobbleService;
class ServerConfigNotifier;

// scrobbleDispatchControllerProvider: drains the scrobble queue right after
// it is made, whenever the server becomes reachable again and whenever a
// server configuration loads. The flushes start without waiting; the
// service keeps one flush at a time and its own failures.
class ScrobbleDispatchController : public StateCell {
    Q_OBJECT
public:
    struct Inputs {
        ServerReachabilityStatus initialStatus = ServerReachabilityStatus::checking;
        // The service's flushDue with its defaults.
        RequiredHook<QCoro::Task<void>()> flush;
    };

    // What create() follows and flushes; every reference outlives the controller.
    struct Deps {
        ScrobbleService& scrobbles;
        ServerReachabilityController& reachability;
        ServerConfigNotifier& servers;
    };

    explicit ScrobbleDispatchController(Inputs inputs, QObject* parent = nullptr);
    ~ScrobbleDispatchController() override;

    // Made over the reachability, the server configuration and the service,
    // and listening to them.
    static std::unique_ptr<ScrobbleDispatchController> create(Deps deps);

    void reachabilityChanged(const ServerReachabilityState& state);
    // A server configuration has loaded (a sign-in or a new server).
    void serverConfigurationLoaded();

private:
    void startFlush();

    Inputs inputs_;
    ServerReachabilityStatus lastStatus_;
};

// listenBrainzFeedbackDispatchControllerProvider: the same for the queued
// love and hate feedback, on reachability only.
class ListenBrainzFeedbackDispatchController : public StateCell {
    Q_OBJECT
public:
    struct Inputs {
        ServerReachabilityStatus initialStatus = ServerReachabilityStatus::checking;
        // The service's flushQueue.
        RequiredHook<QCoro::Task<void>()> flush;
    };

    struct Deps {
        ListenBrainzFeedbackService& feedback;
        ServerReachabilityController& reachability;
    };

    explicit ListenBrainzFeedbackDispatchController(Inputs inputs, QObject* parent = nullptr);
    ~ListenBrainzFeedbackDispatchController() override;

    static std::unique_ptr<ListenBrainzFeedbackDispatchController> create(Deps deps);

    void reachabilityChanged(const ServerReachabilityState& state);

private:
    void startFlush();

    Inputs inputs_;
    ServerReachabilityStatus lastStatus_;
};

} // namespace tarlo
