/*
 * Starts the flush of a queue at the moments when sending is likely to work: once after
 * construction, and on each change from another status to online. Both concrete controllers share
 * this through QueueDispatchController and differ in the service that their flush hook calls. The
 * scrobble one also flushes when a loaded server configuration with a model is announced. The
 * create() functions wire the signals and give the caller ownership, while the services they point
 * to must outlive the controller.
 */
#include "features/player/data/scrobble_dispatch_controller.h"

#include "common/detached_task.h"
#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/server_config_notifier.h"

#include <QPointer>
#include <QTimer>

namespace tarlo {

namespace {

// checking to online counts as a change, online to online does not, so repeated online reports
// start no further flush.
bool becameOnline(ServerReachabilityStatus before, ServerReachabilityStatus now)
{
    return now == ServerReachabilityStatus::online && before != ServerReachabilityStatus::online;
}

} // namespace

// lastStatus_ starts from the given status: a controller made while online flushes once from the
// timer below, not again at the next online report.
QueueDispatchController::QueueDispatchController(QString name, QString label, Inputs inputs, QObject* parent)
    : StateCell(std::move(name), parent)
    , label_(std::move(label))
    , inputs_(std::move(inputs))
    , lastStatus_(inputs_.initialStatus)
{
    // The queue is drained right after start-up, without waiting for a
    // change: once the current event has been handled, as long as the cell lives.
    QPointer<QueueDispatchController> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard) {
            guard->startFlush();
        }
    });
}

QueueDispatchController::~QueueDispatchController()
{
    dispose();
}

void QueueDispatchController::reachabilityChanged(const ServerReachabilityState& state)
{
    const ServerReachabilityStatus before = lastStatus_;
    lastStatus_ = state.status;
    if (becameOnline(before, state.status)) {
        startFlush();
    }
}

// A disposed controller may still receive signals, so the check stands here, on the path shared by
// all triggers.
void QueueDispatchController::startFlush()
{
    if (!isDisposed()) {
        launchDetached(inputs_.flush(), label_);
    }
}

void QueueDispatchController::follow(ServerReachabilityController& reachability, QueueDispatchController* controller)
{
    // The controller is the connection's context object, so Qt drops the connection with it and
    // the captured pointer is not used afterwards.
    connect(&reachability, &ServerReachabilityController::stateChanged, controller,
            [controller](const ServerReachabilityState& state) { controller->reachabilityChanged(state); });
}

ScrobbleDispatchController::ScrobbleDispatchController(Inputs inputs, QObject* parent)
    : QueueDispatchController(QStringLiteral("scrobbleDispatchControllerProvider"), QStringLiteral("Scrobble dispatch"),
                              std::move(inputs), parent)
{
}

void ScrobbleDispatchController::serverConfigurationLoaded()
{
    startFlush();
}

std::unique_ptr<ScrobbleDispatchController> ScrobbleDispatchController::create(Deps deps)
{
    // deps ends with create() while the flush hook lives on in the controller, so the hook
    // captures a pointer to the service itself.
    ScrobbleService* scrobbles = &deps.scrobbles;
    Inputs inputs{
        .initialStatus = deps.reachability.state().status,
        .flush = [scrobbles] { return scrobbles->flushDue(); },
    };
    auto controller = std::make_unique<ScrobbleDispatchController>(std::move(inputs));
    ScrobbleDispatchController* raw = controller.get();
    follow(deps.reachability, raw);
    ServerConfigNotifier* servers = &deps.servers;
    connect(servers, &ServerConfigNotifier::changed, raw, [raw, servers] {
        // changed may also be emitted before loading has finished or without a model; neither
        // starts a flush.
        if (servers->isLoaded() && servers->model()) {
            raw->serverConfigurationLoaded();
        }
    });
    return controller;
}

ListenBrainzFeedbackDispatchController::ListenBrainzFeedbackDispatchController(Inputs inputs, QObject* parent)
    : QueueDispatchController(QStringLiteral("listenBrainzFeedbackDispatchControllerProvider"),
                              QStringLiteral("ListenBrainz feedback dispatch"), std::move(inputs), parent)
{
}

std::unique_ptr<ListenBrainzFeedbackDispatchController> ListenBrainzFeedbackDispatchController::create(Deps deps)
{
    ListenBrainzFeedbackService* feedback = &deps.feedback;
    // The status is read and followed without a wait in between, so the controller starts from the
    // state it then listens to.
    Inputs inputs{
        .initialStatus = deps.reachability.state().status,
        .flush = [feedback] { return feedback->flushQueue(); },
    };
    auto controller = std::make_unique<ListenBrainzFeedbackDispatchController>(std::move(inputs));
    follow(deps.reachability, controller.get());
    return controller;
}

} // namespace tarlo
