/*
 * Keeps an online, offline or checking verdict on the signed-in server and, when it has two
 * addresses, picks the one in use. Config changes, network changes, failure reports and timers
 * lead to startCheck, and checkReachability lets only one check run at a time, turning later
 * requests into a rerun. With one address the verdict comes from the client's ping; with two,
 * chooseAddress probes the roles through ask and sets the shared active address. Results leave
 * through publish. Config and ping can be replaced while a check waits, so each check works on
 * copies and compares the session key before it acts on an answer.
 */
#include "features/server/domain/server_reachability_controller.h"

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"

#include <QMap>
#include <QMetaObject>
#include <QStringList>

#include <utility>

namespace tarlo {

using namespace std::chrono_literals;

namespace {

// ask uses the receive timeout a second time as the limit for the whole probe, so a home address
// gets 3 seconds in total and an outside one 8.
constexpr auto kHomeConnectTimeout = 2s;
constexpr auto kHomeReceiveTimeout = 3s;
constexpr auto kOutsideConnectTimeout = 5s;
constexpr auto kOutsideReceiveTimeout = 8s;
constexpr auto kTransportFailureSpacing = 5s;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString roleNames(const QList<ServerAddressRole>& roles)
{
    QStringList names;
    for (ServerAddressRole role : roles) {
        names.append(serverAddressRoleName(role));
    }
    return names.join(QLatin1Char(','));
}

// A change in one of these parts starts a new session in setConfig, which resets the counters and
// the grace. Differences elsewhere in the config do not.
QString sessionKeyOf(const ServerTransportConfig& config)
{
    return QStringList{config.url.toString(), config.username, config.apiVersion, boolText(config.useLegacyAuth)}
        .join(QLatin1Char('|'));
}

// Kept apart from the session key so that a changed second address asks for a new check without
// resetting the verdict. With no second address and a false role flag the key is "null|false".
QString addressKeyOf(const ServerTransportConfig& config)
{
    return QStringList{config.alternateUrl ? config.alternateUrl->toString() : QStringLiteral("null"),
                       boolText(config.alternateIsInternal)}
        .join(QLatin1Char('|'));
}

} // namespace

// An unset optional means "keep", so it cannot also mean "erase"; that is why the error text has
// its own clear flag, which wins over a new text given with it.
ServerReachabilityState ServerReachabilityState::copyWith(ServerReachabilityStatus newStatus,
                                                          const Changes& changes) const
{
    ServerReachabilityState next = *this;
    next.status = newStatus;
    if (changes.lastCheckedAt) {
        next.lastCheckedAt = changes.lastCheckedAt;
    }
    if (changes.lastOnlineAt) {
        next.lastOnlineAt = changes.lastOnlineAt;
    }
    if (changes.clearErrorMessage) {
        next.lastErrorMessage.reset();
    } else if (changes.lastErrorMessage) {
        next.lastErrorMessage = changes.lastErrorMessage;
    }
    if (changes.consecutiveFailureCount) {
        next.consecutiveFailureCount = *changes.consecutiveFailureCount;
    }
    if (changes.showRetryBanner) {
        next.showRetryBanner = *changes.showRetryBanner;
    }
    return next;
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, and an unknown
// type gets the same text as a connection failure.
QString reachabilityFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SubsonicConnectionException&) {
        return QStringLiteral("Could not reach the server.");
    } catch (const SubsonicAuthException&) {
        return QStringLiteral("Authentication failed.");
    } catch (const SubsonicApiException&) {
        return QStringLiteral("Server request failed.");
    } catch (...) {
        return QStringLiteral("Could not reach the server.");
    }
}

ServerReachabilityController::ServerReachabilityController(Inputs inputs, std::optional<ServerTransportConfig> config,
                                                           std::shared_ptr<const PingFunction> ping, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , ping_(std::move(ping))
{
    // Must be settled before anything else runs, because now() and the schedule methods use the
    // timer source without testing it.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    if (inputs_.network) {
        connections_ = inputs_.network->connections();
        connect(inputs_.network, &NetworkConnectionReader::connectionsChanged, this,
                &ServerReachabilityController::onNetworkChanged);
    }
    config_ = std::move(config);
    inputs_.activeAddress->updateConfig(config_);
    if (config_) {
        hasServer_ = true;
        sessionKey_ = sessionKeyOf(*config_);
        addressKey_ = addressKeyOf(*config_);
        // Queued, so the first check starts after the constructor has returned and the owner can
        // connect to stateChanged first.
        inNextTurn([this] { startCheck(); });
    }
}

ServerReachabilityController::~ServerReachabilityController()
{
    cancelTimers();
}

// The controller is the context object, so Qt drops the queued call if the controller is destroyed
// before its turn.
void ServerReachabilityController::inNextTurn(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// QCoro tasks run at once up to their first suspension, so when this returns inFlight_ is already
// set if the check is waiting. requestCheck relies on that.
void ServerReachabilityController::startCheck()
{
    launchDetached(checkReachability(), QStringLiteral("Server reachability check"));
}

// Equal states emit nothing. The new state is stored before the signal, so a slot that calls
// state() sees the same value it was handed.
void ServerReachabilityController::publish(ServerReachabilityState state)
{
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged(state_);
}

bool ServerReachabilityController::isCellularOnlyNow() const
{
    return isCellularOnly(networkTypeForConnections(connections_), connections_);
}

// Tells three cases apart: no config clears everything, the same session with another second
// address only asks for a check, and a new session starts over with the status checking.
void ServerReachabilityController::setConfig(std::optional<ServerTransportConfig> config)
{
    inputs_.activeAddress->updateConfig(config);
    if (!config) {
        const bool had = config_.has_value();
        config_.reset();
        hasServer_ = false;
        graceUsed_ = false;
        sessionKey_.clear();
        addressKey_.clear();
        homeCheckDue_ = false;
        transportFailed_ = false;
        lastSwitchAt_.reset();
        networkJoinedAt_.reset();
        switchCount_ = 0;
        dwellOverride_.reset();
        cancelTimers();
        if (had || state_ != ServerReachabilityState{}) {
            publish(ServerReachabilityState{});
        }
        return;
    }
    const QString sessionKey = sessionKeyOf(*config);
    const QString addressKey = addressKeyOf(*config);
    const bool sameSession = hasServer_ && sessionKey == sessionKey_;
    config_ = std::move(config);
    // config_ has been replaced by now, so later checks use its new fields, but nothing that calls
    // for a check has changed.
    if (sameSession && addressKey == addressKey_) {
        return;
    }
    if (sameSession) {
        // Only the second address or its role changed: keep the session.
        addressKey_ = addressKey;
        // The due flag makes an online controller look beyond its active address, and clearing the
        // switch time below lifts the dwell, so the new address can win at once.
        homeCheckDue_ = true;
        lastSwitchAt_.reset();
        networkJoinedAt_.reset();
        inNextTurn([this] {
            updateHomeRecheckTimer();
            launchDetached(requestCheck(), QStringLiteral("Server reachability check"));
        });
        return;
    }
    sessionKey_ = sessionKey;
    addressKey_ = addressKey;
    lastSwitchAt_.reset();
    networkJoinedAt_.reset();
    switchCount_ = 0;
    dwellOverride_.reset();
    homeCheckDue_ = false;
    transportFailed_ = false;
    hasServer_ = true;
    graceUsed_ = false;
    // A check of the old session may still be waiting. It finds the session key changed and gives
    // no verdict, while the start below is noted as a rerun.
    cancelTimers();
    publish(state_.copyWith(ServerReachabilityStatus::checking,
                            {.consecutiveFailureCount = 0, .showRetryBanner = true, .clearErrorMessage = true}));
    if (config_->hasSecondAddress()) {
        inNextTurn([this] { startCheck(); });
    } else {
        startCheck();
    }
}

// Only the step from no ping to a ping starts a check, and not while online. A swapped ping is
// noticed by a running single-address check, which compares the pointers.
void ServerReachabilityController::setPingFunction(std::shared_ptr<const PingFunction> ping)
{
    const bool becameAvailable = !ping_ && ping;
    ping_ = std::move(ping);
    if (becameAvailable && hasServer_ && state_.status != ServerReachabilityStatus::online) {
        startCheck();
    }
}

QCoro::Task<void> ServerReachabilityController::requestCheck()
{
    if (config_ && config_->hasSecondAddress()) {
        // Set even when a check is running: that check has already taken its flags, so this one
        // makes checkReachability run again at its end.
        homeCheckDue_ = true;
    }
    if (!inFlight_) {
        startCheck();
    }
    // Still empty when the start ended at once, for example with no server or no ping; then there
    // is nothing to wait for.
    if (inFlight_) {
        // A copy is awaited because checkReachability resets the member before it completes the
        // shared result. The wait covers this check, not a rerun after it.
        const Completer<Unit> running = *inFlight_;
        co_await running.wait();
    }
}

QCoro::Task<void> ServerReachabilityController::recheckNow()
{
    // A loop, because a finished check may start its rerun straight away and fill inFlight_ again.
    while (inFlight_) {
        const Completer<Unit> running = *inFlight_;
        co_await guardedAwait(this, running.wait());
    }
    if (config_ && config_->hasSecondAddress()) {
        // Set only when no check is running, since the next chooseAddress takes the override and
        // clears it; a rerun would otherwise use it up.
        dwellOverride_ = 0ms;
    } else {
        dwellOverride_.reset();
    }
    co_await guardedAwait(this, requestCheck());
}

void ServerReachabilityController::maybeRecheckHomeAddress()
{
    if (!hasServer_ || !config_ || !config_->hasSecondAddress()
        || state_.status != ServerReachabilityStatus::online) {
        return;
    }
    const QDateTime at = now();
    // Measured from the last accepted report, not the last received one: with reports at 0, 3 and
    // 6 seconds, the one at 3 is dropped and the one at 6 is accepted.
    if (lastTransportFailureAt_ && lastTransportFailureAt_->msecsTo(at) < std::chrono::milliseconds(kTransportFailureSpacing).count()) {
        return;
    }
    lastTransportFailureAt_ = at;
    // If a check is already running, the flag stays set and causes a rerun when that check ends.
    transportFailed_ = true;
    if (!inFlight_) {
        startCheck();
    }
}

void ServerReachabilityController::onNetworkChanged()
{
    // Saved before the overwrite, because joining is judged by comparing the old list with the new
    // one.
    const ConnectionList previous = connections_;
    connections_ = inputs_.network->connections();
    if (!hasServer_ || !connections_) {
        return;
    }
    const bool joinedLocalNetwork = hasLocalNetwork(connections_) && !hasLocalNetwork(previous);
    inNextTurn([this, joinedLocalNetwork] {
        if (joinedLocalNetwork && !isCellularOnlyNow()) {
            // A join later than the last address switch ends the dwell early in chooseAddress, so
            // the home address can be chosen soon after coming home.
            networkJoinedAt_ = now();
        }
        launchDetached(requestCheck(), QStringLiteral("Server reachability check"));
    });
    if (config_ && config_->hasSecondAddress()) {
        // Books a second home check after the one queued above. A further network change replaces
        // this timer, so the delay counts from the latest change.
        scheduleFollowUp(inputs_.tuning.homeFollowUpDelay);
    }
}

// A check ends in one of three ways: success, a failure that counts towards offline, or no verdict
// because the session or ping it asked about is gone.
QCoro::Task<void> ServerReachabilityController::checkReachability()
{
    if (!hasServer_) {
        co_return;
    }
    // However many requests arrive during a check, they add up to one rerun.
    if (checking_) {
        rerunRequested_ = true;
        co_return;
    }
    const std::optional<ServerTransportConfig> twoAddress =
        config_ && config_->hasSecondAddress() ? config_ : std::nullopt;
    const std::shared_ptr<const PingFunction> ping = ping_;
    // One address can only be judged by the ping. Without it the status stays checking until
    // setPingFunction delivers one and starts the check.
    if (!twoAddress && !ping) {
        publish(state_.copyWith(ServerReachabilityStatus::checking, {.clearErrorMessage = true}));
        co_return;
    }
    // This check takes the place of a pending quick retry. While offline the repeating timer is
    // kept, so its rhythm goes on through further failures.
    if (state_.status != ServerReachabilityStatus::offline) {
        retryTimer_.reset();
    }
    const QString sessionKey = sessionKey_;
    checking_ = true;
    // Held as a local as well as in inFlight_, so waiters can be released even after the
    // controller is gone.
    const Completer<Unit> done;
    inFlight_ = done;

    bool succeeded = false;
    bool ended = false; // ended without a verdict
    bool pingChanged = false;
    std::exception_ptr failure;
    try {
        if (twoAddress) {
            succeeded = co_await guardedAwait(this, chooseAddress(*twoAddress, sessionKey));
            // False means the answer was outdated. Silence from the addresses arrives as an
            // exception instead and counts as a failure.
            ended = !succeeded;
        } else {
            std::exception_ptr pingFailure;
            try {
                co_await guardedAwait(this, (*ping)());
            } catch (const ContextGoneException&) {
                throw;
            } catch (...) {
                // Only stored here, because C++ does not allow co_await inside a handler and the
                // replacement ping below has to be awaited.
                pingFailure = std::current_exception();
            }
            // A failure counts only for the session that was asked. If the ping is still the same
            // object, its failure stands.
            if (pingFailure && sessionKey == sessionKey_) {
                const std::shared_ptr<const PingFunction> current = ping_;
                if (current == ping) {
                    std::rethrow_exception(pingFailure);
                }
                if (!current) {
                    ended = true;
                } else {
                    // The client was rebuilt meanwhile: its ping decides.
                    co_await guardedAwait(this, (*current)());
                }
            } else if (pingFailure) {
                ended = true;
            }
            if (!ended) {
                succeeded = sessionKey == sessionKey_;
                ended = !succeeded;
            }
        }
    } catch (const ContextGoneException&) {
        // The controller no longer exists at this point, so only locals may be touched before the
        // exception goes on.
        done.complete();
        throw;
    } catch (...) {
        failure = std::current_exception();
        // True when the client was replaced during the check and the new ping failed too; this
        // leads to a quick retry that neither spends the grace nor changes the state.
        pingChanged = !twoAddress && ping_ != ping;
    }

    if (succeeded) {
        graceUsed_ = false;
        const QDateTime at = now();
        publish(state_.copyWith(ServerReachabilityStatus::online, {.lastCheckedAt = at,
                                                                   .lastOnlineAt = at,
                                                                   .consecutiveFailureCount = 0,
                                                                   .showRetryBanner = true,
                                                                   .clearErrorMessage = true}));
        retryTimer_.reset();
        updateHomeRecheckTimer();
    } else if (failure && !ended && hasServer_ && sessionKey == sessionKey_) {
        if (pingChanged) {
            scheduleQuickRetry();
        } else if (state_.status != ServerReachabilityStatus::offline && !graceUsed_) {
            // The first failure after a success or a new session is forgiven: the status goes to
            // checking and a quick retry follows. With the default tuning a second failure about 3
            // seconds later means offline with a count of 1.
            graceUsed_ = true;
            publish(state_.copyWith(ServerReachabilityStatus::checking,
                                    {.lastCheckedAt = now(), .clearErrorMessage = true}));
            scheduleQuickRetry();
        } else {
            // With the default limit of 3, failures 1 to 3 show the banner and the fourth hides
            // it. Checks go on regardless.
            const int count = state_.consecutiveFailureCount + 1;
            publish(state_.copyWith(ServerReachabilityStatus::offline,
                                    {.lastCheckedAt = now(),
                                     .lastErrorMessage = reachabilityFailureText(failure),
                                     .consecutiveFailureCount = count,
                                     .showRetryBanner = count <= inputs_.tuning.visibleRetryLimit}));
            scheduleRetry();
        }
    }

    // Both are cleared before the waiters are released, so that the loop in recheckNow finds no
    // check running when it resumes.
    checking_ = false;
    inFlight_.reset();
    done.complete();
    // chooseAddress takes these flags when it starts, so one that is set now was raised during the
    // check and still needs its own round.
    if ((homeCheckDue_ || transportFailed_) && config_ && config_->hasSecondAddress()) {
        rerunRequested_ = true;
    }
    if (rerunRequested_ && hasServer_) {
        rerunRequested_ = false;
        startCheck();
    }
}

QCoro::Task<std::optional<ServerFingerprint>> ServerReachabilityController::ask(ServerTransportConfig config,
                                                                               ServerAddressRole role)
{
    const ServerAddressRole primary = config.primaryRole();
    if (role != primary && !config.storedFingerprint) {
        // Without a known identity the other address could be any server.
        co_return std::nullopt;
    }
    const bool home = role == ServerAddressRole::internal;
    // The primary address is asked without an expected identity, so its answer can renew the
    // stored one. The other address has to match the stored fingerprint.
    AddressProbeRequest request{
        .address = config.urlForRole(role),
        .auth = config.authConfig(),
        .connectTimeout = home ? kHomeConnectTimeout : kOutsideConnectTimeout,
        .receiveTimeout = home ? kHomeReceiveTimeout : kOutsideReceiveTimeout,
        .expected = role == primary ? std::nullopt : config.storedFingerprint,
    };
    // Probe and timer both report here, and the first to do so ends the wait. The timer handle is
    // kept in a local so that it lives as long as the wait.
    const Completer<std::optional<ServerFingerprint>> answer;
    const auto limit = inputs_.timers->start(request.receiveTimeout, false, [answer] { answer.complete(std::nullopt); });
    // Any failure of the probe, even one thrown before its first wait, is no answer.
    [](ServerAddressProbe probe, AddressProbeRequest asked,
       Completer<std::optional<ServerFingerprint>> out) -> QCoro::Task<void> {
        // Works only on its parameters, which are copied into the coroutine, because ask may have
        // returned on the time limit while the probe is still waiting.
        try {
            std::optional<ServerFingerprint> fingerprint;
            if (probe) {
                // Not inside a conditional expression: g++ 12 mishandles co_await there.
                fingerprint = co_await probe(std::move(asked));
            }
            out.complete(std::move(fingerprint));
        } catch (...) {
            out.complete(std::nullopt);
        }
    }(inputs_.probe, request, answer);
    co_return co_await answer.wait();
}

// Returns true once an address is settled, false when config or session changed during the wait,
// and throws when no address answered.
QCoro::Task<bool> ServerReachabilityController::chooseAddress(ServerTransportConfig config, QString sessionKey)
{
    const ServerAddressRole active = inputs_.activeAddress->role();
    const NetworkType networkType = networkTypeForConnections(connections_);
    const bool cellularOnly = isCellularOnly(networkType, connections_);
    QList<ServerAddressRole> candidates = config.addressOrder(networkType, !cellularOnly);
    // On cellular alone the home role is not asked at all, whatever the flags say.
    if (cellularOnly) {
        candidates.removeAll(ServerAddressRole::internal);
    }
    // Taken and cleared before the first wait, so a request that arrives during the probes sets
    // them afresh and is not lost.
    const bool homeDue = std::exchange(homeCheckDue_, false);
    const bool transportFailed = std::exchange(transportFailed_, false);
    const std::chrono::milliseconds dwell = dwellOverride_.value_or(inputs_.tuning.dwell);
    dwellOverride_.reset();
    const QDateTime startedAt = now();
    const qint64 sinceSwitch = lastSwitchAt_ ? lastSwitchAt_->msecsTo(startedAt) : 0;
    // The dwell holds back a return to a better-placed address after a switch. With 120 seconds, a
    // check 90 seconds after the switch is still inside it and one at 120 is past it. Without an
    // earlier switch it counts as elapsed.
    const bool dwellElapsed = !lastSwitchAt_ || (networkJoinedAt_ && *networkJoinedAt_ > *lastSwitchAt_)
                              || sinceSwitch >= dwell.count();

    QList<ServerAddressRole> asked = candidates;
    if (state_.status == ServerReachabilityStatus::online && candidates.contains(active)
        && (!homeDue || (active == ServerAddressRole::external && !dwellElapsed))
        && (!transportFailed || !dwellElapsed)) {
        // While online, a routine check asks just the active address. After a transport failure
        // within the dwell the others are asked too, but listed behind it, so they win only if the
        // active one stays silent. In the remaining cases the full preferred order stands.
        asked = {active};
        if (transportFailed) {
            for (ServerAddressRole role : candidates) {
                if (role != active) {
                    asked.append(role);
                }
            }
        }
    }
    // A home check held back by the dwell is booked for its end: 90 seconds into 120, it comes 30
    // seconds later. A follow-up already pending is left alone.
    if (homeDue && active == ServerAddressRole::external && candidates.contains(ServerAddressRole::internal)
        && !dwellElapsed && !followUpTimer_) {
        scheduleFollowUp(std::chrono::milliseconds(dwell.count() - sinceSwitch));
    }

    QStringList results;
    QList<ServerAddressRole> allAsked;
    std::optional<Winner> winner;
    // All roles of a round are asked at once; the first in list order that
    // answered wins, whichever answered sooner.
    auto firstReachable = [&](const QList<ServerAddressRole>& roles) -> QCoro::Task<std::optional<Winner>> {
        QList<Completer<std::optional<ServerFingerprint>>> answers;
        for (ServerAddressRole role : roles) {
            answers.append(share(ask(config, role)));
            allAsked.append(role);
        }
        // A slow role early in the list delays the result until it answers or hits its own limit.
        // If home stays silent, an outside answer after 0.2 seconds wins only after up to 3
        // seconds.
        for (qsizetype i = 0; i < roles.size(); ++i) {
            const auto fingerprint = co_await answers[i].wait();
            results.append(serverAddressRoleName(roles[i]) + (fingerprint ? QStringLiteral(":ok") : QStringLiteral(":miss")));
            if (fingerprint) {
                co_return Winner{roles[i], *fingerprint};
            }
        }
        co_return std::nullopt;
    };
    winner = co_await guardedAwait(this, firstReachable(asked));
    // Candidates left out of the first round get their chance within the same check, so a silent
    // active address alone does not count as a failure.
    if (!winner) {
        QList<ServerAddressRole> rest;
        for (ServerAddressRole role : candidates) {
            if (!asked.contains(role)) {
                rest.append(role);
            }
        }
        if (!rest.isEmpty()) {
            winner = co_await guardedAwait(this, firstReachable(rest));
        }
    }

    AppLogger::info(QStringLiteral("Address check: network=%1 cellularOnly=%2 active=%3 homeDue=%4 "
                                   "transportFailed=%5 dwellElapsed=%6 order=%7 asked=%8 results=%9 winner=%10")
                        .arg(networkTypeName(networkType), boolText(cellularOnly), serverAddressRoleName(active),
                             boolText(homeDue), boolText(transportFailed), boolText(dwellElapsed),
                             roleNames(candidates), roleNames(allAsked), results.join(QLatin1Char(',')))
                        .arg(winner ? serverAddressRoleName(winner->role) : QStringLiteral("none")));

    // Has to come before the throw and the role change below, so an outdated round neither counts
    // as a failure nor switches the address.
    if (!hasServer_ || sessionKey != sessionKey_ || !config_ || !config_->hasSecondAddress()) {
        rerunRequested_ = true;
        co_return false;
    }
    // The session can stay the same while the address behind the winning role was edited; the
    // answer then belongs to the old address.
    if (winner && config_->urlForRole(winner->role) != config.urlForRole(winner->role)) {
        rerunRequested_ = true;
        co_return false;
    }
    if (!winner) {
        throw SubsonicConnectionException(QStringLiteral("No server address answered."));
    }
    // Only the primary address can teach a new identity; the other one was already compared with
    // the stored fingerprint. Unchanged values are not written again.
    if (winner->role == config.primaryRole() && canIdentifyServer(winner->fingerprint)
        && winner->fingerprint != config.storedFingerprint && inputs_.storeFingerprint) {
        // Not awaited: the check does not wait for the database.
        launchDetached(
            [](QCoro::Task<void> store) -> QCoro::Task<void> {
                // A failed write is only logged, and the address choice stands.
                try {
                    co_await std::move(store);
                } catch (...) {
                    AppLogger::warning(QStringLiteral("Could not store the server fingerprint."));
                }
            }(inputs_.storeFingerprint(winner->fingerprint)),
            QStringLiteral("Storing the server fingerprint"));
    }
    // The time is stamped only on a real change of role, so repeated wins by the same address do
    // not prolong the dwell.
    if (winner->role != active) {
        inputs_.activeAddress->setRole(winner->role);
        lastSwitchAt_ = now();
        ++switchCount_;
        AppLogger::info(QStringLiteral("Address switch: %1 -> %2")
                            .arg(serverAddressRoleName(active), serverAddressRoleName(winner->role)));
    }
    co_return true;
}

void ServerReachabilityController::scheduleQuickRetry()
{
    retryTimer_ = inputs_.timers->start(inputs_.tuning.quickRetryInterval, false, [this] {
        // Cleared first, because scheduleRetry does nothing while a timer is set and could then
        // not start the repeating one if this check fails.
        retryTimer_.reset();
        startCheck();
    });
}

void ServerReachabilityController::scheduleRetry()
{
    // Later failures while offline keep the running timer instead of pushing the next attempt
    // back.
    if (retryTimer_) {
        return;
    }
    retryTimer_ = inputs_.timers->start(inputs_.tuning.retryInterval, true, [this] { startCheck(); });
}

void ServerReachabilityController::scheduleFollowUp(std::chrono::milliseconds delay)
{
    followUpTimer_ = inputs_.timers->start(delay, false, [this] {
        // Cleared before the check, since chooseAddress books a new follow-up only when none is
        // pending.
        followUpTimer_.reset();
        homeCheckDue_ = true;
        startCheck();
    });
}

// Runs after each successful check. The timer exists only while the outside address of a
// two-address server is in use, so a switch to home stops it here.
void ServerReachabilityController::updateHomeRecheckTimer()
{
    if (!(hasServer_ && config_ && config_->hasSecondAddress()
          && inputs_.activeAddress->role() == ServerAddressRole::external)) {
        homeRecheckTimer_.reset();
        return;
    }
    // Left running, as a restart on each success could put off the home check again and again.
    if (homeRecheckTimer_) {
        return;
    }
    homeRecheckTimer_ = inputs_.timers->start(inputs_.tuning.homeRecheckInterval, true, [this] {
        const bool inUse = inputs_.isInActiveUse();
        // Out of active use or on cellular alone this tick passes without a check; the timer
        // repeats, so the next tick decides anew.
        if (inUse && !isCellularOnlyNow()) {
            homeCheckDue_ = true;
            startCheck();
        }
    });
}

// The timer callbacks use this controller, so the destructor calls this as well as setConfig when
// a session ends.
void ServerReachabilityController::cancelTimers()
{
    retryTimer_.reset();
    homeRecheckTimer_.reset();
    followUpTimer_.reset();
}

} // namespace tarlo
