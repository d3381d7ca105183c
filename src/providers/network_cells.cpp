/*
 * Rechecks the device's connection and the server's reachability, and lets other code hold back
 * network work while that goes on. Callers of reconcile() share one running pass; runOnce() raises
 * the reconciling flag, runs body() and lowers the flag again. The body asks for connectivity
 * first and for the server last, each within a time limit. The helpers at the end combine the flag
 * with the network type and report when a pass has ended.
 */
#include "providers/network_cells.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/network_connections.h"
#include "common/task_timeout.h"
#include "features/server/domain/network_connection_reader.h"
#include "providers/app_graph.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

void recordReachability(StartupOutcome outcome)
{
    AppLogger::startupEvent(StartupEvent::resumeReachability, {.outcome = outcome});
}

} // namespace

// ---- reconciling state ----

NetworkReconcilingController::NetworkReconcilingController(QObject* parent)
    : StateCell(QStringLiteral("networkReconcilingProvider"), parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kSafetyTimeout);
    // A safety net for a pass that never calls end(): the flag drops by itself, so work that waits
    // for it is not held back for good.
    connect(&timer_, &QTimer::timeout, this, [this] {
        recordReachability(StartupOutcome::timeout);
        end();
    });
    onDispose([this] { timer_.stop(); });
}

NetworkReconcilingController::~NetworkReconcilingController()
{
    // Disposing here, while timer_ still exists, matters because the callback registered above
    // stops that timer.
    dispose();
}

void NetworkReconcilingController::begin()
{
    if (isDisposed()) {
        return;
    }
    // Starting a running timer restarts it, so a second begin() extends the time limit but emits
    // nothing. The flag does not count: after two begin() calls a single end() clears it.
    timer_.start();
    if (!reconciling_.value()) {
        reconciling_.setValue(true);
        emit changed();
    }
}

void NetworkReconcilingController::end()
{
    timer_.stop();
    // An end() that comes after the time limit already cleared the flag changes and emits nothing.
    if (!isDisposed() && reconciling_.value()) {
        reconciling_.setValue(false);
        emit changed();
    }
}

// ---- reconciliation ----

NetworkReconciliation::NetworkReconciliation(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("networkReconciliationProvider"), parent)
    , inputs_(std::move(inputs))
{
    onDispose([this] { inFlight_.reset(); });
}

NetworkReconciliation::~NetworkReconciliation()
{
    dispose();
}

QCoro::Task<NetworkReconciliationResult> NetworkReconciliation::reconcile()
{
    if (isDisposed()) {
        co_return NetworkReconciliationResult{};
    }
    // A copy, so the caller keeps waiting on the same completer even after inFlight_ is reset by
    // the run or by disposal.
    std::optional<Completer<NetworkReconciliationResult>> current = inFlight_;
    if (!current) {
        Completer<NetworkReconciliationResult> pending;
        inFlight_ = pending;
        current = pending;
        std::weak_ptr<void> live = liveToken();
        // The lambda captures nothing and takes its values as parameters. Parameters are stored in
        // the coroutine frame, whereas captures would vanish with the closure at the end of this
        // block.
        auto run = [](NetworkReconciliation* self, std::weak_ptr<void> live,
                      Completer<NetworkReconciliationResult> out) -> QCoro::Task<void> {
            NetworkReconciliationResult result = co_await self->runOnce();
            // The liveness test must come first, since self may be gone. The comparison keeps a
            // run from clearing the entry of a newer one. Resetting before complete() lets a
            // waiter that calls reconcile() again start a new pass instead of getting the old
            // result.
            if (!live.expired() && self->inFlight_ && *self->inFlight_ == out) {
                self->inFlight_.reset();
            }
            out.complete(result);
        };
        launchDetached(run(this, live, pending), QStringLiteral("Network reconciliation"));
    }
    const Completer<NetworkReconciliationResult> pending = *current;
    co_return co_await pending.wait();
}

QCoro::Task<NetworkReconciliationResult> NetworkReconciliation::runOnce()
{
    std::weak_ptr<void> live = liveToken();
    // The reconciling controller can go away while this is suspended, so it is tested again before
    // end().
    QPointer<NetworkReconcilingController> reconciling = inputs_.reconciling;
    if (reconciling) {
        reconciling->begin();
    }
    // The body starts in the next turn, so callers of this turn share it
    // even when every answer is at hand.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    NetworkReconciliationResult result;
    try {
        if (!live.expired()) {
            result = co_await body();
        }
    } catch (...) {
        // The body turns its own failures into a result; this is a last guard.
        result = {};
    }
    // Outside the try block, so the flag is lowered after a failure or a disposal too.
    if (reconciling) {
        reconciling->end();
    }
    co_return result;
}

// A missing reader counts as offline. A time-out is thrown to the caller, and both callers catch
// it.
QCoro::Task<bool> NetworkReconciliation::askConnected()
{
    NetworkConnectionReader* reader = inputs_.connectivity;
    if (!reader) {
        co_return false;
    }
    const ConnectionList list = co_await withTimeout(reader->askAgain(), inputs_.timeouts.connectivity,
                                                     QStringLiteral("Connectivity check"));
    co_return networkTypeForConnections(list) != NetworkType::offline;
}

QCoro::Task<NetworkReconciliationResult> NetworkReconciliation::body()
{
    std::weak_ptr<void> live = liveToken();
    // Taken before anything is asked: a check the controller runs on its own
    // meanwhile makes our own request unnecessary.
    const ReachabilityAccess reachability = inputs_.reachability();
    const std::optional<QDateTime> checkedBefore =
        reachability.hasServer() ? reachability.lastCheckedAt() : std::optional<QDateTime>{};
    const NetworkReconciliationTimeouts timeouts = inputs_.timeouts;

    bool connected = false;
    try {
        // The metered flag is asked again alongside the connectivity.
        const Completer<Unit> meteredAnswer = share(inputs_.askMeteredAgain());
        connected = co_await askConnected();
        if (live.expired()) {
            co_return NetworkReconciliationResult{};
        }
        AppLogger::startupEvent(StartupEvent::resumeConnectivity,
                                {.outcome = connected ? StartupOutcome::online : StartupOutcome::offline});
        // Only the completion counts; the flag's value is not used here. A time-out here goes to
        // the catch block below.
        co_await withTimeout(meteredAnswer.wait(), timeouts.metered, QStringLiteral("Metered flag"));
        if (live.expired()) {
            co_return NetworkReconciliationResult{connected, false};
        }
        if (!reachability.hasServer()) {
            recordReachability(StartupOutcome::offline);
            co_return NetworkReconciliationResult{connected, false};
        }
        // If the last check was at 10:00 before the questions and is at 10:02 now, another check
        // has finished meanwhile and its result is used. If it is still 10:00, a check is
        // requested.
        if (reachability.lastCheckedAt() == checkedBefore) {
            co_await withTimeout(reachability.requestCheck(), timeouts.reachability,
                                 QStringLiteral("Reachability check"));
        }
        if (live.expired()) {
            co_return NetworkReconciliationResult{connected, false};
        }
        const bool reachable = reachability.isOnline();
        recordReachability(reachable ? StartupOutcome::online : StartupOutcome::offline);
        co_return NetworkReconciliationResult{connected, reachable};
    } catch (...) {
        // Any failure is recorded as a time-out, and connected keeps what was learned before it. A
        // connectivity time-out gives false and false; a metered time-out on a connected device
        // gives true and false.
        recordReachability(StartupOutcome::timeout);
    }
    co_return NetworkReconciliationResult{connected, false};
}

// Asks about the device alone: it neither joins a running pass nor raises the reconciling flag,
// and a failure reads as not connected.
QCoro::Task<bool> NetworkReconciliation::checkDeviceConnection()
{
    if (isDisposed()) {
        co_return false;
    }
    try {
        co_return co_await askConnected();
    } catch (...) {
    }
    co_return false;
}

// ---- helpers over the graph ----

bool isNetworkWorkAllowed(AppGraph& graph)
{
    // An online type alone is not enough, since it may be out of date until the running pass ends.
    return graph.networkType().value() != NetworkType::offline && !graph.networkReconciling().isReconciling();
}

QMetaObject::Connection onNetworkReconciliationEnded(AppGraph& graph, QObject* context, std::function<void()> callback)
{
    NetworkReconcilingController& reconciling = graph.networkReconciling();
    // Holds the last state seen, shared because a const lambda cannot change its own copy. It
    // starts from the present state, so a callback registered in the middle of a pass is still
    // called when that pass ends. False to true only updates it; true to false calls back, also
    // when the safety timer ended the pass.
    auto was = std::make_shared<bool>(reconciling.isReconciling());
    return QObject::connect(&reconciling, &StateCell::changed, context,
                            [&reconciling, was, callback = std::move(callback)] {
                                const bool now = reconciling.isReconciling();
                                const bool ended = *was && !now;
                                *was = now;
                                if (ended) {
                                    callback();
                                }
                            });
}

} // namespace tarlo
