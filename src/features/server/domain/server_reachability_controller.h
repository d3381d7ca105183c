#pragma once

#include "common/completer.h"
#include "common/network_connections.h"
#include "common/required_hook.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/server/domain/server_address_role.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

namespace ServerReachabilityStatuses {
Q_NAMESPACE
enum class ServerReachabilityStatus { checking, online, offline };
Q_ENUM_NS(ServerReachabilityStatus)
} // namespace ServerReachabilityStatuses

using ServerReachabilityStatuses::ServerReachabilityStatus;

struct ServerReachabilityState {
    ServerReachabilityStatus status = ServerReachabilityStatus::checking;
    std::optional<QDateTime> lastCheckedAt;
    std::optional<QDateTime> lastOnlineAt;
    std::optional<QString> lastErrorMessage;
    int consecutiveFailureCount = 0;
    bool showRetryBanner = true;

    bool operator==(const ServerReachabilityState&) const = default;

    struct Changes {
        std::optional<QDateTime> lastCheckedAt;
        std::optional<QDateTime> lastOnlineAt;
        std::optional<QString> lastErrorMessage;
        std::optional<int> consecutiveFailureCount;
        std::optional<bool> showRetryBanner;
        bool clearErrorMessage = false;
    };
    // Fields not given are kept.
    ServerReachabilityState copyWith(ServerReachabilityStatus newStatus, const Changes& changes) const;
};

// What one probe of an address is asked.
struct AddressProbeRequest {
    QUrl address;
    SubsonicAuthConfig auth;
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds receiveTimeout;
    std::optional<ServerFingerprint> expected;
};

// The server address probe: the fingerprint when the address answered as
// the expected server and accepted the credentials, else none.
using ServerAddressProbe = std::function<QCoro::Task<std::optional<ServerFingerprint>>(AddressProbeRequest)>;
// The Subsonic client's ping; fails when the server cannot be used.
using PingFunction = std::function<QCoro::Task<void>()>;
using FingerprintStore = std::function<QCoro::Task<void>(ServerFingerprint)>;

struct ReachabilityTuning {
    std::chrono::milliseconds retryInterval{std::chrono::seconds(30)};
    std::chrono::milliseconds quickRetryInterval{std::chrono::seconds(3)};
    int visibleRetryLimit = 3;
    std::chrono::milliseconds homeRecheckInterval{std::chrono::seconds(300)};
    std::chrono::milliseconds dwell{std::chrono::seconds(120)};
    std::chrono::milliseconds homeFollowUpDelay{std::chrono::seconds(15)};
};

// "Could not reach the server." / "Authentication failed." / "Server request failed."
QString reachabilityFailureText(const std::exception_ptr& failure);

// Judges whether the signed-in server answers and, with two addresses,
// which one the client uses. Everything lives in memory.
class ServerReachabilityController : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        ActiveServerAddress* activeAddress = nullptr; // required
        NetworkConnectionReader* network = nullptr;  // none: connections unknown
        std::shared_ptr<ReachabilityTimerSource> timers;
        ServerAddressProbe probe;
        FingerprintStore storeFingerprint;
        // A foreground library sync runs, or playback plays, loads or buffers.
        RequiredHook<bool()> isInActiveUse;
        ReachabilityTuning tuning;
    };

    ServerReachabilityController(Inputs inputs, std::optional<ServerTransportConfig> config,
                                 std::shared_ptr<const PingFunction> ping, QObject* parent = nullptr);
    ~ServerReachabilityController() override;

    const ServerReachabilityState& state() const { return state_; }
    int switchCount() const { return switchCount_; }
    bool isChecking() const { return checking_; }

    // The signed-in configuration changed or went away.
    void setConfig(std::optional<ServerTransportConfig> config);
    // The client was rebuilt (or removed); identity is the pointer.
    void setPingFunction(std::shared_ptr<const PingFunction> ping);

    // Joins the running check or starts one; with a second address a home
    // check is due.
    QCoro::Task<void> requestCheck();
    // Before a manual sync: waits for a running check, then checks with no dwell.
    QCoro::Task<void> recheckNow();
    // The client's report of a transport failure.
    void maybeRecheckHomeAddress();

signals:
    void stateChanged(const ServerReachabilityState& state);

private:
    struct Winner {
        ServerAddressRole role;
        ServerFingerprint fingerprint;
    };

    void startCheck();
    QCoro::Task<void> checkReachability();
    QCoro::Task<bool> chooseAddress(ServerTransportConfig config, QString sessionKey);
    QCoro::Task<std::optional<ServerFingerprint>> ask(ServerTransportConfig config, ServerAddressRole role);
    void onNetworkChanged();
    void publish(ServerReachabilityState state);
    void scheduleQuickRetry();
    void scheduleRetry();
    void scheduleFollowUp(std::chrono::milliseconds delay);
    void updateHomeRecheckTimer();
    void cancelTimers();
    void inNextTurn(std::function<void()> fn);
    bool isCellularOnlyNow() const;
    QDateTime now() const { return inputs_.timers->now(); }

    Inputs inputs_;
    ServerReachabilityState state_;
    std::optional<ServerTransportConfig> config_;
    std::shared_ptr<const PingFunction> ping_;
    ConnectionList connections_;

    bool hasServer_ = false;
    QString sessionKey_;
    QString addressKey_;
    bool checking_ = false;
    std::optional<Completer<Unit>> inFlight_;
    bool rerunRequested_ = false;
    bool graceUsed_ = false;
    bool homeCheckDue_ = false;
    bool transportFailed_ = false;
    std::optional<QDateTime> lastSwitchAt_;
    std::optional<QDateTime> networkJoinedAt_;
    int switchCount_ = 0;
    std::optional<std::chrono::milliseconds> dwellOverride_;
    std::optional<QDateTime> lastTransportFailureAt_;
    std::unique_ptr<ScheduledTimer> retryTimer_;
    std::unique_ptr<ScheduledTimer> homeRecheckTimer_;
    std::unique_ptr<ScheduledTimer> followUpTimer_;
};

} // namespace tarlo
