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

// Drains one queue of outside calls right after it is made and whenever the
// server becomes reachable again. The flushes start without waiting; the
// service keeps one flush at a time and its own failures.
class QueueDispatchController : public StateCell {
    Q_OBJECT
public:
    struct Inputs {
        ServerReachabilityStatus initialStatus = ServerReachabilityStatus::checking;
        // The service's flush with its defaults.
        RequiredHook<QCoro::Task<void>()> flush;
    };

    ~QueueDispatchController() override;

    void reachabilityChanged(const ServerReachabilityState& state);

protected:
    // `name` names the cell, `label` the flush in the log.
    QueueDispatchController(QString name, QString label, Inputs inputs, QObject* parent);
    void startFlush();
    // Follows the reachability for the controller made over it.
    static void follow(ServerReachabilityController& reachability, QueueDispatchController* controller);

private:
    QString label_;
    Inputs inputs_;
    ServerReachabilityStatus lastStatus_;
};

// scrobbleDispatchControllerProvider: the scrobble queue, also drained
// whenever a server configuration loads.
class ScrobbleDispatchController : public QueueDispatchController {
    Q_OBJECT
public:
    // What create() follows and flushes; every reference outlives the controller.
    struct Deps {
        ScrobbleService& scrobbles;
        ServerReachabilityController& reachability;
        ServerConfigNotifier& servers;
    };

    explicit ScrobbleDispatchController(Inputs inputs, QObject* parent = nullptr);

    // Made over the reachability, the server configuration and the service,
    // and listening to them.
    static std::unique_ptr<ScrobbleDispatchController> create(Deps deps);

    // A server configuration has loaded (a sign-in or a new server).
    void serverConfigurationLoaded();
};

// listenBrainzFeedbackDispatchControllerProvider: the queued love and hate
// feedback, on reachability only.
class ListenBrainzFeedbackDispatchController : public QueueDispatchController {
    Q_OBJECT
public:
    struct Deps {
        ListenBrainzFeedbackService& feedback;
        ServerReachabilityController& reachability;
    };

    explicit ListenBrainzFeedbackDispatchController(Inputs inputs, QObject* parent = nullptr);

    static std::unique_ptr<ListenBrainzFeedbackDispatchController> create(Deps deps);
};

} // namespace tarlo
