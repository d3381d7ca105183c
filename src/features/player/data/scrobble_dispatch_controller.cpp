#include "features/player/data/scrobble_dispatch_controller.h"

#include "common/detached_task.h"
#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/server_config_notifier.h"

#include <QPointer>
#include <QTimer>

namespace tarlo {

namespace {

// Once the current event has been handled, as long as the cell lives.
template <typename Cell>
void afterCurrentEvent(Cell* cell, void (Cell::*start)())
{
    QPointer<Cell> guard(cell);
    QTimer::singleShot(0, cell, [guard, start] {
        if (guard && !guard->isDisposed()) {
            (guard.data()->*start)();
        }
    });
}

bool becameOnline(ServerReachabilityStatus before, ServerReachabilityStatus now)
{
    return now == ServerReachabilityStatus::online && before != ServerReachabilityStatus::online;
}

} // namespace

ScrobbleDispatchController::ScrobbleDispatchController(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("scrobbleDispatchControllerProvider"), parent)
    , inputs_(std::move(inputs))
    , lastStatus_(inputs_.initialStatus)
{
    // The queue is drained right after start-up, without waiting for a change.
    afterCurrentEvent(this, &ScrobbleDispatchController::startFlush);
}

ScrobbleDispatchController::~ScrobbleDispatchController()
{
    dispose();
}

void ScrobbleDispatchController::reachabilityChanged(const ServerReachabilityState& state)
{
    const ServerReachabilityStatus before = lastStatus_;
    lastStatus_ = state.status;
    if (becameOnline(before, state.status)) {
        startFlush();
    }
}

void ScrobbleDispatchController::serverConfigurationLoaded()
{
    startFlush();
}

void ScrobbleDispatchController::startFlush()
{
    if (!isDisposed()) {
        launchDetached(inputs_.flush(), QStringLiteral("Scrobble dispatch"));
    }
}

std::unique_ptr<ScrobbleDispatchController> ScrobbleDispatchController::create(Deps deps)
{
    ScrobbleService* scrobbles = &deps.scrobbles;
    Inputs inputs{
        .initialStatus = deps.reachability.state().status,
        .flush = [scrobbles] { return scrobbles->flushDue(); },
    };
    auto controller = std::make_unique<ScrobbleDispatchController>(std::move(inputs));
    ScrobbleDispatchController* raw = controller.get();
    connect(&deps.reachability, &ServerReachabilityController::stateChanged, raw,
            [raw](const ServerReachabilityState& state) { raw->reachabilityChanged(state); });
    ServerConfigNotifier* servers = &deps.servers;
    connect(servers, &ServerConfigNotifier::changed, raw, [raw, servers] {
        if (servers->isLoaded() && servers->model()) {
            raw->serverConfigurationLoaded();
        }
    });
    return controller;
}

ListenBrainzFeedbackDispatchController::ListenBrainzFeedbackDispatchController(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("listenBrainzFeedbackDispatchControllerProvider"), parent)
    , inputs_(std::move(inputs))
    , lastStatus_(inputs_.initialStatus)
{
    afterCurrentEvent(this, &ListenBrainzFeedbackDispatchController::startFlush);
}

ListenBrainzFeedbackDispatchController::~ListenBrainzFeedbackDispatchController()
{
    dispose();
}

void ListenBrainzFeedbackDispatchController::reachabilityChanged(const ServerReachabilityState& state)
{
    const ServerReachabilityStatus before = lastStatus_;
    lastStatus_ = state.status;
    if (becameOnline(before, state.status)) {
        startFlush();
    }
}

void ListenBrainzFeedbackDispatchController::startFlush()
{
    if (!isDisposed()) {
        launchDetached(inputs_.flush(), QStringLiteral("ListenBrainz feedback dispatch"));
    }
}

std::unique_ptr<ListenBrainzFeedbackDispatchController> ListenBrainzFeedbackDispatchController::create(Deps deps)
{
    ListenBrainzFeedbackService* feedback = &deps.feedback;
    Inputs inputs{
        .initialStatus = deps.reachability.state().status,
        .flush = [feedback] { return feedback->flushQueue(); },
    };
    auto controller = std::make_unique<ListenBrainzFeedbackDispatchController>(std::move(inputs));
    ListenBrainzFeedbackDispatchController* raw = controller.get();
    connect(&deps.reachability, &ServerReachabilityController::stateChanged, raw,
            [raw](const ServerReachabilityState& state) { raw->reachabilityChanged(state); });
    return controller;
}

} // namespace tarlo
