#pragma once

#include "common/completer.h"
#include "common/network_type.h"
#include "common/required_hook.h"
#include "common/state_cell.h"

#include <QDateTime>
#include <QProperty>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

class AppGraph;
class NetworkConnectionReader;

struct NetworkReconciliationResult {
    bool connected = false;
    bool serverReachable = false;
    bool operator==(const NetworkReconciliationResult&) const = default;
};

// True while a network reconciliation runs, so that scrobbling, downloads
// and server look-ups hold back. A safety timer ends it after 15 s: a
// reconciliation that hangs must not hold that work for ever.
class NetworkReconcilingController : public StateCell {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSafetyTimeout{15000};

    explicit NetworkReconcilingController(QObject* parent = nullptr);
    ~NetworkReconcilingController() override;

    bool isReconciling() const { return reconciling_.value(); }
    const QProperty<bool>& property() const { return reconciling_; }
    const QTimer& safetyTimer() const { return timer_; }

    // Re-arms the safety timer when already reconciling.
    void begin();
    void end();

private:
    QProperty<bool> reconciling_{false};
    QTimer timer_;
};

// What a reconciliation asks of the server reachability controller; empty
// functions when no server is signed in.
struct ReachabilityAccess {
    std::function<std::optional<QDateTime>()> lastCheckedAt;
    std::function<QCoro::Task<void>()> requestCheck;
    std::function<bool()> isOnline;

    bool hasServer() const { return lastCheckedAt && requestCheck && isOnline; }
};

struct NetworkReconciliationTimeouts {
    std::chrono::milliseconds connectivity{3000};
    std::chrono::milliseconds metered{3000};
    std::chrono::milliseconds reachability{5000};
};

// Re-probes connectivity and the server's reachability on demand (after a
// resume, or when playback asks). Callers during a running reconciliation
// share its result; it never fails towards them.
class NetworkReconciliation : public StateCell {
    Q_OBJECT
public:
    struct Inputs {
        NetworkConnectionReader* connectivity = nullptr;
        NetworkReconcilingController* reconciling = nullptr;
        // Asks the platform's metered flag again; the answer arrives through
        // the metered cell.
        RequiredHook<QCoro::Task<void>()> askMeteredAgain;
        RequiredHook<ReachabilityAccess()> reachability;
        NetworkReconciliationTimeouts timeouts;
    };

    explicit NetworkReconciliation(Inputs inputs, QObject* parent = nullptr);
    ~NetworkReconciliation() override;

    QCoro::Task<NetworkReconciliationResult> reconcile();
    // True when the device has a network; false on any failure, the 3 s
    // time-out included.
    QCoro::Task<bool> checkDeviceConnection();

    bool isRunning() const { return inFlight_.has_value(); }

private:
    QCoro::Task<NetworkReconciliationResult> runOnce();
    QCoro::Task<NetworkReconciliationResult> body();
    QCoro::Task<bool> askConnected();

    Inputs inputs_;
    std::optional<Completer<NetworkReconciliationResult>> inFlight_;
};

// The network type is not offline and no reconciliation runs (read once).
bool isNetworkWorkAllowed(AppGraph& graph);
// Calls `callback` each time the reconciling state goes from true to false.
QMetaObject::Connection onNetworkReconciliationEnded(AppGraph& graph, QObject* context, std::function<void()> callback);

} // namespace tarlo
