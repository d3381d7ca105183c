/*
 * Runs the reachability controller and the API client against two live Supysonic instances and
 * checks when they move from the first address to the second. The controller and the client share
 * active_: its role says which address is in use, and the client's base URL has to follow it.
 * Tests stop one or both instances, then either ask for a check or let a failed request start one.
 * The remaining cases cover addresses that answer but must not be used: one that refuses the login
 * and one that belongs to another server.
 */
#include "api/subsonic_api_client.h"
#include "common/detached_task.h"
#include "fake_reachability_inputs.h"
#include "features/server/data/active_server_client.h"
#include "features/server/domain/server_reachability_controller.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <qcoro/qcoronetworkreply.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Leaves the deletion to the event loop, as Qt asks for replies, also when a failed assertion
// leaves SetUp() early.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Two instances of the same server on 127.0.0.1: home and outside, each on its own port.
class ServerSwitchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FAIL() returns from SetUp(), and the test body is then skipped, so no test runs with
        // only one instance up.
        for (SupysonicServer* server : {&home_, &outside_}) {
            QString error;
            if (!server->start(&error)) {
                FAIL() << "supysonic did not start: " << error.toStdString();
            }
        }
        // This ping names no user; the reply only has to say what kind of server answers.
        QNetworkRequest request(withQuery(QUrl(home_.baseUrl().toString() + QStringLiteral("/rest/ping.view")),
                                          {{QStringLiteral("v"), QStringLiteral("1.10.2")},
                                           {QStringLiteral("c"), QString::fromLatin1(kSubsonicClientName)},
                                           {QStringLiteral("f"), QStringLiteral("json")}}));
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_.get(request));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        identity_ = SubsonicApiClient::readServerFingerprint(
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("subsonic-response")).toObject());
        // config() stores this identity as the known server, so a test must not start with one
        // that cannot tell servers apart.
        ASSERT_TRUE(canIdentifyServer(identity_));
    }

    // Identity, user name and password are all taken from home_, yet they serve for both
    // addresses. That works because the two instances are alike and accept the same login.
    ServerTransportConfig config() const
    {
        ServerTransportConfig config;
        config.id = 1;
        config.url = home_.baseUrl();
        config.alternateUrl = outside_.baseUrl();
        config.username = home_.username();
        config.password = home_.password();
        config.apiVersion = QStringLiteral("1.10.2");
        // The only scheme supysonic speaks; plain http is acceptable on loopback.
        config.useLegacyAuth = true;
        config.storedFingerprint = identity_;
        return config;
    }

    // Without a timer source the controller gets a null one, and the tests wait in real time. The
    // controller keeps a pointer to active_ and is connected to client_; as a local of the test
    // body it is gone before those members are.
    std::unique_ptr<ServerReachabilityController> makeController(ServerTransportConfig transport,
                                                                 std::shared_ptr<ReachabilityTimerSource> timers = {})
    {
        ServerReachabilityController::Inputs inputs{
            .activeAddress = &active_,
            .timers = std::move(timers),
            .probe = serverAddressProbe(),
            .isInActiveUse = [] { return false; },
        };
        // The config has to be set first, because ping() is taken from the client in the next
        // statement and handed to the controller.
        client_.setConfig(transport);
        auto controller = std::make_unique<ServerReachabilityController>(std::move(inputs), transport, client_.ping());
        connectReachability(client_, *controller);
        return controller;
    }

    SupysonicServer home_;
    SupysonicServer outside_;
    QNetworkAccessManager network_;
    ServerFingerprint identity_;
    // Declared before client_, which is constructed from it and destroyed before it.
    ActiveServerAddress active_;
    ActiveServerClient client_{active_};
};

TEST_F(ServerSwitchingTest, StoppingTheHomeInstanceSwitchesToTheOutsideOne)
{
    auto controller = makeController(config());
    // The 15 s are only an upper limit; the wait ends as soon as the status is online.
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::online; }, 15s));
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
    ASSERT_TRUE(client_.client());
    // Both instances share one host, so the port alone tells which of them the client talks to.
    EXPECT_EQ(client_.client()->baseUrl().port(), home_.baseUrl().port());

    home_.stop();
    // runTask() returns when the check has ended, so the switch can be tested without polling.
    runTask(controller->requestCheck());
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::external);
    EXPECT_EQ(controller->switchCount(), 1);
    // The client was rebuilt for the outside address and answers there.
    ASSERT_TRUE(client_.client());
    EXPECT_EQ(client_.client()->baseUrl().port(), outside_.baseUrl().port());
    EXPECT_NO_THROW(runTask((*client_.ping())()));
}

TEST_F(ServerSwitchingTest, AFailedRequestOfTheClientMovesItToTheOutsideInstance)
{
    auto controller = makeController(config());
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::online; }, 15s));

    home_.stop();
    // No check is asked for: the client's own transport failure starts it.
    EXPECT_ANY_THROW(runTask((*client_.ping())()));
    // The failed ping is not repeated elsewhere, it throws. The switch comes from the check that
    // follows it, hence the polling.
    ASSERT_TRUE(waitUntil([&] { return active_.role() == ServerAddressRole::external; }, 20s));
    EXPECT_EQ(client_.client()->baseUrl().port(), outside_.baseUrl().port());
    EXPECT_NO_THROW(runTask((*client_.ping())()));
}

TEST_F(ServerSwitchingTest, BothInstancesDownGiveTheRetryAndOfflineSequence)
{
    auto timers = std::make_shared<FakeTimerSource>();
    auto controller = makeController(config(), timers);
    // Timers on the fake clock; the network answers in real time.
    auto advance = [&](std::chrono::milliseconds by) {
        // Moving the clock may start a check, whose answer takes real time. The closing zero step
        // lets timers that are due at once run after that answer. A failed assertion here leaves
        // the lambda only, not the test.
        timers->advance(by);
        ASSERT_TRUE(waitUntil([&] { return !controller->isChecking(); }, 15s));
        timers->advance(0ms);
    };
    advance(0ms);
    ASSERT_EQ(controller->state().status, ServerReachabilityStatus::online);

    home_.stop();
    outside_.stop();
    // Detached, so the test goes on and moves the clock itself.
    launchDetached(controller->requestCheck(), QStringLiteral("test check"));
    advance(0ms);
    // One failed check is not yet offline: the status stays at checking until the retry, 3 s
    // later, has failed too.
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::checking);
    advance(3s);
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::offline);
    EXPECT_EQ(controller->state().lastErrorMessage, QStringLiteral("Could not reach the server."));
    // Each 30 s step adds one failed check to the first counted one, so the count reads 2, 3, 4.
    // The banner shows at 2 and 3 and is gone at 4. Spelling out std::pair once gives the other
    // braces their type.
    for (const auto& [count, banner] : {std::pair{2, true}, {3, true}, {4, false}}) {
        advance(30s);
        EXPECT_EQ(controller->state().consecutiveFailureCount, count);
        EXPECT_EQ(controller->state().showRetryBanner, banner);
    }
}

TEST_F(ServerSwitchingTest, WrongCredentialsOnBothInstancesAreNotUsed)
{
    auto transport = config();
    transport.password = QStringLiteral("wrong");
    auto controller = makeController(transport);
    // The grace check first, then offline after the quick retry.
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::offline; }, 20s));
    // Two checks have failed, but the grace check is not counted. The role stays internal because
    // an address that refuses the login is no better than the first one.
    EXPECT_EQ(controller->state().consecutiveFailureCount, 1);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

TEST_F(ServerSwitchingTest, ADifferentServerOnTheSecondAddressGetsNoCredentials)
{
    // Answers like a Subsonic server of another make on the second address.
    LoopbackHttpServer other([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response::json(
            R"({"subsonic-response":{"status":"ok","version":"1.16.1","type":"navidrome","serverVersion":"0.50",)"
            R"("openSubsonic":true}})");
    });
    // The stored fingerprint is still that of home_, so the type reported by the second address
    // does not match it.
    auto transport = config();
    transport.alternateUrl = other.baseUrl();
    auto controller = makeController(transport);
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::online; }, 15s));

    home_.stop();
    // Checked twice, so the refusal has to hold beyond the first failure. Whether the status is
    // then checking or offline does not matter here.
    runTask(controller->requestCheck());
    runTask(controller->requestCheck());
    EXPECT_NE(controller->state().status, ServerReachabilityStatus::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
    EXPECT_EQ(client_.client()->baseUrl().port(), home_.baseUrl().port());
    // Without a recorded request the loop below would pass without having tested anything.
    ASSERT_FALSE(other.requests().isEmpty());
    for (const auto& request : other.requests()) {
        // In the Subsonic API these carry the user name, the password, the token and its salt.
        for (const char* key : {"u", "p", "t", "s"}) {
            EXPECT_FALSE(request.hasQueryKey(QLatin1String(key))) << key << " in " << request.target.toStdString();
        }
    }
}

} // namespace
} // namespace tarlo::test
