#include "api/subsonic_api_client.h"
#include "common/detached_task.h"
#include "fake_reachability_inputs.h"
#include "features/server/domain/server_reachability_controller.h"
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

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Stands in for the server model's address probe: identity ping, compare,
// then the authenticated ping; no redirects.
QCoro::Task<std::optional<QJsonObject>> pingEnvelope(QNetworkAccessManager& network, const QUrl& base,
                                                     const QueryParams& params, std::chrono::milliseconds limit)
{
    QNetworkRequest request(withQuery(QUrl(base.toString() + QStringLiteral("/rest/ping.view")), params));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(limit.count()));
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network.get(request));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError) {
        co_return std::nullopt;
    }
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    if (!body.value(QStringLiteral("subsonic-response")).isObject()) {
        co_return std::nullopt;
    }
    co_return body.value(QStringLiteral("subsonic-response")).toObject();
}

QCoro::Task<std::optional<ServerFingerprint>> probe(QNetworkAccessManager& network, AddressProbeRequest request)
{
    const QueryParams identity{{QStringLiteral("v"), request.auth.apiVersion},
                               {QStringLiteral("c"), QString::fromLatin1(kSubsonicClientName)},
                               {QStringLiteral("f"), QStringLiteral("json")}};
    const auto envelope = co_await pingEnvelope(network, request.address, identity, request.receiveTimeout);
    if (!envelope) {
        co_return std::nullopt;
    }
    const ServerFingerprint fingerprint = SubsonicApiClient::readServerFingerprint(*envelope);
    if (request.expected && *request.expected != fingerprint) {
        co_return std::nullopt;
    }
    const auto authenticated =
        co_await pingEnvelope(network, request.address, subsonicAuthParameters(request.auth), request.receiveTimeout);
    if (!authenticated || authenticated->value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
        co_return std::nullopt;
    }
    co_return fingerprint;
}

// Two instances of the same server: home on 127.0.0.1, outside on 127.0.0.2.
class ServerSwitchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (SupysonicServer* server : {&home_, &outside_}) {
            QString error;
            if (!server->start(&error)) {
                FAIL() << "supysonic did not start: " << error.toStdString();
            }
        }
        QNetworkRequest request(withQuery(QUrl(home_.baseUrl().toString() + QStringLiteral("/rest/ping.view")),
                                          {{QStringLiteral("v"), QStringLiteral("1.10.2")},
                                           {QStringLiteral("c"), QString::fromLatin1(kSubsonicClientName)},
                                           {QStringLiteral("f"), QStringLiteral("json")}}));
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_.get(request));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        identity_ = SubsonicApiClient::readServerFingerprint(
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("subsonic-response")).toObject());
        ASSERT_TRUE(canIdentifyServer(identity_));
    }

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

    std::unique_ptr<ServerReachabilityController> makeController(ServerTransportConfig transport,
                                                                 std::shared_ptr<ReachabilityTimerSource> timers = {})
    {
        ServerReachabilityController::Inputs inputs;
        inputs.activeAddress = &active_;
        inputs.timers = std::move(timers);
        inputs.probe = [this](AddressProbeRequest request) { return probe(network_, std::move(request)); };
        return std::make_unique<ServerReachabilityController>(std::move(inputs), std::move(transport), nullptr);
    }

    SupysonicServer home_{QStringLiteral("127.0.0.1")};
    SupysonicServer outside_{QStringLiteral("127.0.0.2")};
    QNetworkAccessManager network_;
    ServerFingerprint identity_;
    ActiveServerAddress active_;
};

TEST_F(ServerSwitchingTest, StoppingTheHomeInstanceSwitchesToTheOutsideOne)
{
    auto controller = makeController(config());
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::online; }, 15s));
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);

    home_.stop();
    runTask(controller->requestCheck());
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::external);
    EXPECT_EQ(controller->switchCount(), 1);
}

TEST_F(ServerSwitchingTest, BothInstancesDownGiveTheRetryAndOfflineSequence)
{
    auto timers = std::make_shared<FakeTimerSource>();
    auto controller = makeController(config(), timers);
    // Timers on the fake clock; the network answers in real time.
    auto advance = [&](std::chrono::milliseconds by) {
        timers->advance(by);
        ASSERT_TRUE(waitUntil([&] { return !controller->isChecking(); }, 15s));
        timers->advance(0ms);
    };
    advance(0ms);
    ASSERT_EQ(controller->state().status, ServerReachabilityStatus::online);

    home_.stop();
    outside_.stop();
    launchDetached(controller->requestCheck(), QStringLiteral("test check"));
    advance(0ms);
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::checking);
    advance(3s);
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::offline);
    EXPECT_EQ(controller->state().lastErrorMessage, QStringLiteral("Could not reach the server."));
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
    EXPECT_EQ(controller->state().consecutiveFailureCount, 1);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

} // namespace
} // namespace tarlo::test
