/*
 * Drives the reachability controller on a fake clock, a fake network and a scripted probe, so that
 * minutes of retries run at once. start() builds a controller over the state shared by the
 * fixture, advance() lets its timers and the delayed answers fire, and the tests then read the
 * status, the active address role and the list of probes. With two addresses the controller asks
 * the probe; with one it uses the ping function. The tests at the end check address order, session
 * key, role choice and network classification without a controller.
 */
#include "fake_reachability_inputs.h"

#include "api/subsonic_exception.h"
#include "common/detached_task.h"
#include "features/server/domain/server_reachability_controller.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QMap>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;
using Status = ServerReachabilityStatus;

// Plain http on loopback against https on a remote host. The difference matters for password
// authentication, where a remote http address is left out of the order.
const QUrl kHome(QStringLiteral("http://127.0.0.1:4040"));
const QUrl kOutside(QStringLiteral("https://music.example.org"));

// The fake probe gives this identity for every address that is up, and the configuration stores
// the same one, so both addresses pass as one server.
ServerFingerprint serverFingerprint()
{
    ServerFingerprint fingerprint;
    fingerprint.type = QStringLiteral("supysonic");
    fingerprint.version = QStringLiteral("1.10.2");
    return fingerprint;
}

// The main address is the home one because alternateIsInternal is false. Tests change a copy of
// this configuration.
ServerTransportConfig twoAddressConfig()
{
    ServerTransportConfig config;
    config.id = 1;
    config.url = kHome;
    config.alternateUrl = kOutside;
    config.alternateIsInternal = false;
    config.username = QStringLiteral("tester");
    config.password = QStringLiteral("pw");
    config.apiVersion = QStringLiteral("1.10.2");
    config.storedFingerprint = serverFingerprint();
    return config;
}

// Answers per address after a delay on the fake clock; records every probe.
struct FakeProbe {
    struct Answer {
        bool up = true;
        std::chrono::milliseconds delay{100};
        // Fails at once, before any task exists.
        bool throws = false;
    };
    // Not owned. It is null until SetUp() points it at the clock of the fixture.
    FakeTimerSource* timers = nullptr;
    // An address without an entry yields a default Answer: up after 100 ms. Tests therefore list
    // only the addresses that are down, slow or throwing.
    QMap<QString, Answer> answers;
    QList<AddressProbeRequest> probes;

    ServerAddressProbe function()
    {
        return [this](AddressProbeRequest request) {
            // Throws from the call itself instead of through a task, which the controller has to
            // catch at a different place. The probe is recorded here because answer(), which
            // records the others, is not reached.
            if (answers.value(request.address.toString()).throws) {
                probes.append(request);
                throw std::runtime_error("probe failed");
            }
            return answer(std::move(request));
        };
    }
    // The request is taken by value so that it lives in the coroutine frame across the wait.
    QCoro::Task<std::optional<ServerFingerprint>> answer(AddressProbeRequest request)
    {
        probes.append(request);
        // Copied at the start, so a test that changes the map while a probe is running affects
        // only later probes.
        const Answer answer = answers.value(request.address.toString());
        const Completer<std::optional<ServerFingerprint>> done;
        // The lambda holds a copy of the completer, and completing the copy ends the wait on the
        // original. An address that is down yields an empty optional rather than an exception.
        auto timer = timers->start(answer.delay, false, [done, answer] {
            done.complete(answer.up ? std::optional(serverFingerprint()) : std::nullopt);
        });
        co_return co_await done.wait();
    }
    QStringList probedAddresses() const
    {
        QStringList out;
        for (const auto& probe : probes) {
            out.append(probe.address.toString());
        }
        return out;
    }
};

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override { probe_.timers = timers_.get(); }

    // May be called several times in a test. The controller is replaced, but the active role, the
    // network and the recorded probes carry over, so loops reset what they depend on.
    void start(std::optional<ServerTransportConfig> config, std::shared_ptr<const PingFunction> ping = {})
    {
        ServerReachabilityController::Inputs inputs{
            .activeAddress = &active_,
            .network = &network_,
            .timers = timers_,
            .probe = probe_.function(),
            .storeFingerprint = [this](ServerFingerprint fingerprint) -> QCoro::Task<void> {
                stored_.append(fingerprint);
                co_return;
            },
            .isInActiveUse = [this] { return inUse_; },
        };
        controller_ = std::make_unique<ServerReachabilityController>(std::move(inputs), std::move(config), std::move(ping));
        // Moves no time, but lets work that is due at once run before the test goes on.
        timers_->advance(0ms);
    }

    void advance(std::chrono::milliseconds by) { timers_->advance(by); }
    const ServerReachabilityState& state() const { return controller_->state(); }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    FakeNetworkReader network_;
    ActiveServerAddress active_;
    FakeProbe probe_;
    QList<ServerFingerprint> stored_;
    bool inUse_ = false;
    // Declared last and so destroyed first, while the clock, network and address it points to
    // still exist.
    std::unique_ptr<ServerReachabilityController> controller_;
};

// Both probes fail after 100 ms, which leaves the status at checking. The quick retry falls within
// the next 3 s and counts as failure 1, and each further 30 s adds one. The banner shows for
// counts 1 to 3 and is gone at 4.
TEST_F(ReachabilityTest, BothAddressesDownGiveGraceThenOfflineWithTheBannerForThreeVerdicts)
{
    probe_.answers[kHome.toString()] = {false};
    probe_.answers[kOutside.toString()] = {false};
    start(twoAddressConfig());
    advance(500ms);
    // The first failure is forgiven once.
    EXPECT_EQ(state().status, Status::checking);
    EXPECT_EQ(state().consecutiveFailureCount, 0);

    advance(3s);
    EXPECT_EQ(state().status, Status::offline);
    EXPECT_EQ(state().consecutiveFailureCount, 1);
    EXPECT_TRUE(state().showRetryBanner);
    EXPECT_EQ(state().lastErrorMessage, QStringLiteral("Could not reach the server."));

    const struct {
        int count;
        bool banner;
    } sequence[] = {{2, true}, {3, true}, {4, false}, {5, false}};
    for (const auto& step : sequence) {
        advance(30s);
        EXPECT_EQ(state().status, Status::offline);
        EXPECT_EQ(state().consecutiveFailureCount, step.count);
        EXPECT_EQ(state().showRetryBanner, step.banner) << step.count;
    }

    // Only the outside address comes back, so going online also moves the role to external. The
    // count returns to 0 and the banner flag to true, ready for the next outage.
    probe_.answers[kOutside.toString()] = {true};
    advance(30s);
    EXPECT_EQ(state().status, Status::online);
    EXPECT_EQ(state().consecutiveFailureCount, 0);
    EXPECT_TRUE(state().showRetryBanner);
    EXPECT_FALSE(state().lastErrorMessage);
    EXPECT_EQ(active_.role(), ServerAddressRole::external);
}

TEST_F(ReachabilityTest, TheHomeAddressGoingDownSwitchesToTheOutsideOne)
{
    start(twoAddressConfig());
    advance(1s);
    ASSERT_EQ(state().status, Status::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);

    probe_.answers[kHome.toString()] = {false};
    // Cleared so that the indexes 0 and 1 below refer to this check and not to the one at the
    // start.
    probe_.probes.clear();
    controller_->maybeRecheckHomeAddress();
    advance(1s);
    // No switch yet, so the dwell counts as elapsed: every role, home first.
    EXPECT_EQ(probe_.probedAddresses(), (QStringList{kHome.toString(), kOutside.toString()}));
    EXPECT_EQ(state().status, Status::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::external);
    EXPECT_EQ(controller_->switchCount(), 1);
    // The outside address is checked against the stored identity; the main one is not.
    EXPECT_FALSE(probe_.probes[0].expected);
    EXPECT_EQ(probe_.probes[1].expected, serverFingerprint());
}

// The outside answer is there at 500 ms and home follows at 2500 ms. The controller must hold the
// early answer back until home has answered or run out of time.
TEST_F(ReachabilityTest, TheEarlierRoleInTheOrderWinsEvenWhenItAnswersLater)
{
    probe_.answers[kHome.toString()] = {true, 2500ms};
    probe_.answers[kOutside.toString()] = {true, 500ms};
    start(twoAddressConfig());
    advance(3s);
    EXPECT_EQ(state().status, Status::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

TEST_F(ReachabilityTest, ASlowOrFailingProbeCountsAsNoAnswer)
{
    // The first case answers after 3500 ms, which is too late, although 2500 ms is accepted in the
    // test above. The second throws at once, and its delay plays no part.
    for (const FakeProbe::Answer& home : {FakeProbe::Answer{true, 3500ms}, FakeProbe::Answer{true, 100ms, true}}) {
        probe_.answers[kHome.toString()] = home;
        // The role outlives the controller and the first round leaves it external, so without this
        // line the second round would start from the wrong address.
        active_.setRole(ServerAddressRole::internal);
        start(twoAddressConfig());
        advance(4s);
        EXPECT_EQ(state().status, Status::online);
        EXPECT_EQ(active_.role(), ServerAddressRole::external);
    }
}

// On mobile data alone a home address is assumed to be out of reach and is not asked, while a VPN
// next to it may lead home. Both cases end online because the outside address answers by default.
TEST_F(ReachabilityTest, CellularWithoutVpnNeverAsksTheHomeAddress)
{
    const struct {
        QList<ConnectionKind> connections;
        bool homeAsked;
    } cases[] = {
        {{ConnectionKind::mobile}, false},
        {{ConnectionKind::mobile, ConnectionKind::vpn}, true},
    };
    for (const auto& c : cases) {
        network_.set(c.connections);
        probe_.probes.clear();
        start(twoAddressConfig());
        advance(1s);
        EXPECT_EQ(probe_.probedAddresses().contains(kHome.toString()), c.homeAsked);
        EXPECT_EQ(state().status, Status::online);
    }
}

// The outside address would answer, but without a stored identity nothing could tell whether it is
// the same server. The controller prefers to go offline.
TEST_F(ReachabilityTest, WithoutAStoredIdentityTheSecondAddressIsNeverProbed)
{
    auto config = twoAddressConfig();
    config.storedFingerprint.reset();
    probe_.answers[kHome.toString()] = {false};
    start(config);
    advance(5s);
    EXPECT_FALSE(probe_.probedAddresses().contains(kOutside.toString()));
    EXPECT_EQ(state().status, Status::offline);
    // The main address answered nothing, so nothing was stored either.
    EXPECT_TRUE(stored_.isEmpty());
}

// The main address needs no stored identity to be probed, and what it reports is passed on for
// storing exactly once.
TEST_F(ReachabilityTest, ANewIdentityOfTheMainAddressIsStored)
{
    auto config = twoAddressConfig();
    config.storedFingerprint.reset();
    start(config);
    advance(1s);
    EXPECT_EQ(state().status, Status::online);
    ASSERT_EQ(stored_.size(), 1);
    EXPECT_EQ(stored_.front(), serverFingerprint());
}

// Both addresses are plain http on remote hosts and the login would send the password, so the
// address order is empty. The empty order still runs through the grace period, hence the wait of 4
// s.
TEST_F(ReachabilityTest, LegacyAuthenticationWithOnlyInsecureRemoteAddressesGoesOfflineWithoutProbing)
{
    auto config = twoAddressConfig();
    config.url = QUrl(QStringLiteral("http://music.example.org"));
    config.alternateUrl = QUrl(QStringLiteral("http://203.0.113.7:4040"));
    config.useLegacyAuth = true;
    start(config);
    advance(4s);
    EXPECT_TRUE(probe_.probes.isEmpty());
    EXPECT_EQ(state().status, Status::offline);
}

TEST_F(ReachabilityTest, OnTheOutsideAddressWithinTheDwellOnlyItIsAskedAndAFollowUpIsScheduled)
{
    probe_.answers[kHome.toString()] = {false};
    start(twoAddressConfig());
    advance(1s);
    ASSERT_EQ(active_.role(), ServerAddressRole::external);
    probe_.answers[kHome.toString()] = {true};
    probe_.probes.clear();

    advance(10s);
    // Started detached because the check waits for answers that come only when the test moves the
    // clock; waiting for it here would block.
    launchDetached(controller_->requestCheck(), QStringLiteral("test check"));
    advance(1s);
    EXPECT_EQ(probe_.probedAddresses(), QStringList{kOutside.toString()});
    EXPECT_EQ(active_.role(), ServerAddressRole::external);

    // The follow-up at the end of the 120 s dwell asks home again.
    probe_.probes.clear();
    // The switch happened about 0.1 s after the start, and the clock stands at 12 s. Another 110 s
    // brings it to 122 s, past the end of the dwell with room for the probe to answer.
    advance(110s);
    EXPECT_TRUE(probe_.probedAddresses().contains(kHome.toString()));
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

// Starts with a VPN so that the home address is asked and fails, which brings about the switch.
// Only 1 s of the dwell has passed when wifi appears, so the return home is due to the change of
// network.
TEST_F(ReachabilityTest, JoiningWifiMakesTheDwellCountAsElapsed)
{
    network_.set(QList<ConnectionKind>{ConnectionKind::mobile, ConnectionKind::vpn});
    probe_.answers[kHome.toString()] = {false};
    start(twoAddressConfig());
    advance(1s);
    ASSERT_EQ(active_.role(), ServerAddressRole::external);
    probe_.answers[kHome.toString()] = {true};
    network_.set(QList<ConnectionKind>{ConnectionKind::wifi});
    advance(1s);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

// A second report 4 s after the first is dropped, while one after exactly 5 s starts a new check.
// That gives 2 and 4 probes.
TEST_F(ReachabilityTest, TransportFailureReportsAreSpacedByFiveSeconds)
{
    const struct {
        std::chrono::milliseconds gap;
        int checks;
    } cases[] = {{4s, 1}, {5s, 2}};
    for (const auto& c : cases) {
        start(twoAddressConfig());
        advance(1s);
        ASSERT_EQ(state().status, Status::online);
        probe_.probes.clear();
        controller_->maybeRecheckHomeAddress();
        advance(c.gap);
        controller_->maybeRecheckHomeAddress();
        advance(1s);
        // Online on home with the dwell elapsed: both roles per check.
        EXPECT_EQ(probe_.probes.size(), 2 * c.checks) << c.gap.count();
    }
}

// With one address the ping function decides, and the type of its exception selects the text.
// Unknown exceptions are reported like a refused connection. Each case passes through the forgiven
// failure at 1 s before it is offline at 4 s.
TEST_F(ReachabilityTest, OneAddressPingFailuresAndTheirTexts)
{
    const struct {
        std::function<void()> raise;
        QString text;
    } cases[] = {
        {[] { throw SubsonicConnectionException(QStringLiteral("refused")); }, QStringLiteral("Could not reach the server.")},
        {[] { throw SubsonicAuthException(QStringLiteral("wrong"), 40); }, QStringLiteral("Authentication failed.")},
        {[] { throw SubsonicNotFoundException(QStringLiteral("gone"), 70); }, QStringLiteral("Server request failed.")},
        {[] { throw std::runtime_error("other"); }, QStringLiteral("Could not reach the server.")},
    };
    for (const auto& c : cases) {
        auto raise = c.raise;
        auto ping = std::make_shared<const PingFunction>([raise]() -> QCoro::Task<void> {
            raise();
            // Makes the lambda a coroutine, so what raise() throws arrives through the task and
            // not from the call itself.
            co_return;
        });
        auto config = twoAddressConfig();
        config.alternateUrl.reset();
        start(config, ping);
        advance(1s);
        EXPECT_EQ(state().status, Status::checking);
        advance(3s);
        EXPECT_EQ(state().status, Status::offline);
        EXPECT_EQ(state().lastErrorMessage, c.text);
    }
}

// A new session would start with a count of 0 and a forgiven failure. The count going from 1 to 2
// shows that changing the second address continues the old one.
TEST_F(ReachabilityTest, ASecondAddressChangeKeepsTheSessionAndForcesAHomeCheck)
{
    probe_.answers[kHome.toString()] = {false};
    probe_.answers[kOutside.toString()] = {false};
    start(twoAddressConfig());
    advance(4s);
    ASSERT_EQ(state().consecutiveFailureCount, 1);

    auto config = twoAddressConfig();
    config.alternateUrl = QUrl(QStringLiteral("https://other.example.org"));
    // Needed because an address without an entry answers as up, which would turn the status to
    // online.
    probe_.answers[config.alternateUrl->toString()] = {false};
    probe_.probes.clear();
    controller_->setConfig(config);
    advance(1s);
    EXPECT_EQ(state().consecutiveFailureCount, 2);
    EXPECT_TRUE(probe_.probedAddresses().contains(kHome.toString()));

    // Removing the configuration returns the state to its defaults and leaves no timer behind that
    // could fire for the old addresses.
    controller_->setConfig(std::nullopt);
    EXPECT_EQ(state(), ServerReachabilityState{});
    EXPECT_EQ(timers_->pendingCount(), 0);
}

// For 300 s the player is idle and no probe is sent, although home is up again. The flag is read
// when the recheck is due, so setting it later takes effect without a restart.
TEST_F(ReachabilityTest, TheHomeRecheckRunsOnlyWhileThePlayerIsInUse)
{
    probe_.answers[kHome.toString()] = {false};
    start(twoAddressConfig());
    advance(1s);
    ASSERT_EQ(active_.role(), ServerAddressRole::external);
    probe_.answers[kHome.toString()] = {true};
    probe_.probes.clear();
    advance(300s);
    EXPECT_TRUE(probe_.probes.isEmpty());
    inUse_ = true;
    advance(300s);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

TEST_F(ReachabilityTest, RecheckNowIgnoresTheDwellAndAsksHomeFirst)
{
    probe_.answers[kHome.toString()] = {false};
    start(twoAddressConfig());
    advance(1s);
    ASSERT_EQ(active_.role(), ServerAddressRole::external);
    probe_.answers[kHome.toString()] = {true};
    advance(10s);
    bool done = false;
    // The controller and the flag are passed as parameters because those are copied into the
    // coroutine frame. Captures would live in the temporary closure, which is gone before the task
    // resumes.
    launchDetached(
        [](ServerReachabilityController* controller, bool* finished) -> QCoro::Task<void> {
            co_await controller->recheckNow();
            *finished = true;
        }(controller_.get(), &done),
        QStringLiteral("test recheck"));
    advance(1s);
    EXPECT_TRUE(done);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
    // One switch to the outside address at the start and one back home, only about 11 s into the
    // dwell.
    EXPECT_EQ(controller_->switchCount(), 2);
}

// Without a ping function the status stays at checking and no failure is counted. The first client
// then uses up the forgiven failure, and its replacement takes effect at the retry.
TEST_F(ReachabilityTest, OneAddressWaitsForAClientAndUsesTheRebuiltOne)
{
    auto config = twoAddressConfig();
    config.alternateUrl.reset();
    start(config);
    advance(1s);
    EXPECT_EQ(state().status, Status::checking);

    int oldCalls = 0;
    auto failing = std::make_shared<const PingFunction>([&oldCalls]() -> QCoro::Task<void> {
        ++oldCalls;
        throw SubsonicConnectionException(QStringLiteral("refused"));
        // Not reached, but it makes the lambda a coroutine, so the exception comes out of the
        // task.
        co_return;
    });
    auto working = std::make_shared<const PingFunction>([]() -> QCoro::Task<void> { co_return; });
    // A client that comes while the status is not online is checked at once.
    controller_->setPingFunction(failing);
    advance(1s);
    EXPECT_EQ(oldCalls, 1);
    EXPECT_EQ(state().status, Status::checking);
    // A replaced client is used by the quick retry.
    controller_->setPingFunction(working);
    advance(0ms);
    EXPECT_EQ(state().status, Status::checking);
    advance(3s);
    EXPECT_EQ(state().status, Status::online);
}

// The main address is external when the alternate is internal, and a network where home may not
// come first swaps the two. With two addresses and password authentication, remote http ones are
// dropped: local with insecure leaves only internal. A single address is kept as it is, as the
// first case shows.
TEST(ServerAddressOrderTest, OrdersForNetworkAndAuthentication)
{
    const QUrl local(QStringLiteral("http://127.0.0.1:4040"));
    const QUrl insecure(QStringLiteral("http://music.example.org"));
    const QUrl secure(QStringLiteral("https://music.example.org"));
    using R = ServerAddressRole;
    const struct {
        QUrl url;
        std::optional<QUrl> alternate;
        bool alternateIsInternal;
        bool legacy;
        NetworkType network;
        bool homeMayComeFirst;
        QList<R> order;
    } cases[] = {
        {insecure, std::nullopt, false, true, NetworkType::wifi, true, {R::internal}},
        {insecure, std::nullopt, true, false, NetworkType::wifi, true, {R::external}},
        {local, secure, false, false, NetworkType::wifi, true, {R::internal, R::external}},
        {local, secure, false, false, NetworkType::cellular, false, {R::external, R::internal}},
        {local, secure, false, false, NetworkType::cellular, true, {R::internal, R::external}},
        {local, insecure, false, true, NetworkType::wifi, true, {R::internal}},
        {insecure, local, true, true, NetworkType::wifi, true, {R::internal}},
        // Nothing safe is left: no address at all, never the unfiltered order.
        {insecure, QUrl(QStringLiteral("http://203.0.113.7")), false, true, NetworkType::wifi, true, {}},
    };
    for (const auto& c : cases) {
        ServerTransportConfig config;
        config.url = c.url;
        config.alternateUrl = c.alternate;
        config.alternateIsInternal = c.alternateIsInternal;
        config.useLegacyAuth = c.legacy;
        EXPECT_EQ(config.addressOrder(c.network, c.homeMayComeFirst), c.order) << c.url.toString().toStdString();
    }
}

// The key is made of the main address, the user name, the second address and its role. A change of
// API version or authentication type leaves the key alone, so the role set by hand stays.
TEST(ActiveServerAddressTest, StartsOnTheMainAddressRoleAndResetsOnlyWithTheSessionKey)
{
    ActiveServerAddress active;
    active.updateConfig(std::nullopt);
    EXPECT_EQ(active.role(), ServerAddressRole::internal);
    EXPECT_FALSE(active.sessionKey());

    auto config = twoAddressConfig();
    config.alternateIsInternal = true;
    active.updateConfig(config);
    EXPECT_EQ(active.role(), ServerAddressRole::external);
    EXPECT_EQ(active.sessionKey(),
              QStringLiteral("http://127.0.0.1:4040|tester|https://music.example.org|true"));

    active.setRole(ServerAddressRole::internal);
    config.apiVersion = QStringLiteral("1.16.1");
    config.useLegacyAuth = true;
    active.updateConfig(config);
    EXPECT_EQ(active.role(), ServerAddressRole::internal);

    // The user name is part of the key, so this starts a new session and the role returns to that
    // of the main address, which is external here.
    config.username = QStringLiteral("someone");
    active.updateConfig(config);
    EXPECT_EQ(active.role(), ServerAddressRole::external);
}

TEST(SecondAddressRoleChooserTest, ChoicesAndCallback)
{
    const auto choices = secondAddressRoleChoices();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].value, SecondAddressIsHome::home);
    EXPECT_EQ(choices[0].key, QStringLiteral("secondAddressRoleHome"));
    EXPECT_EQ(choices[1].title, QStringLiteral("Outside address"));

    SecondAddressRoleChooser chooser;
    QList<bool> chosen;
    chooser.setState(std::nullopt, {});
    EXPECT_FALSE(chooser.enabled());
    // Ignored because the chooser is disabled: the list at the end holds only the later choice of
    // outside, which is reported as false.
    chooser.select(SecondAddressIsHome::home);
    chooser.setState(true, [&](bool isHome) { chosen.append(isHome); });
    EXPECT_TRUE(chooser.enabled());
    chooser.select(SecondAddressIsHome::unset);
    chooser.select(SecondAddressIsHome::outside);
    EXPECT_EQ(chosen, QList<bool>{false});
    // A selection only calls the callback. The shown value stays at home until the owner passes a
    // new one through setState().
    EXPECT_EQ(chooser.isHome(), SecondAddressIsHome::home);
}

// An unknown list is not the same as an empty one: the first gives other, the second offline. Wifi
// wins over mobile when both are present, and a VPN keeps the type cellular but ends cellular
// only.
TEST(ConnectionListTest, NetworkTypeAndCellularOnly)
{
    using K = ConnectionKind;
    const struct {
        ConnectionList list;
        NetworkType type;
        bool cellularOnly;
    } cases[] = {
        {std::nullopt, NetworkType::other, false},
        {QList<K>{}, NetworkType::offline, false},
        {QList<K>{K::none}, NetworkType::offline, false},
        {QList<K>{K::ethernet}, NetworkType::wifi, false},
        {QList<K>{K::mobile, K::wifi}, NetworkType::wifi, false},
        {QList<K>{K::mobile}, NetworkType::cellular, true},
        {QList<K>{K::mobile, K::vpn}, NetworkType::cellular, false},
        {QList<K>{K::vpn}, NetworkType::other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(networkTypeForConnections(c.list), c.type);
        EXPECT_EQ(isCellularOnly(c.type, c.list), c.cellularOnly);
    }
    // With the type known to be cellular and the list unknown, there is no sign of a VPN, so it
    // counts as cellular only.
    EXPECT_TRUE(isCellularOnly(NetworkType::cellular, std::nullopt));
}

} // namespace
} // namespace tarlo::test
