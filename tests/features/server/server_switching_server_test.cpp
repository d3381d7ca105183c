#include "api/subsonic_api_client.h"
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

class SupysonicEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server_ = std::make_unique<SupysonicServer>();
        QString error;
        if (server_->start(&error)) {
            SupysonicServer::setShared(server_.get());
        } else {
            ADD_FAILURE() << "supysonic did not start: " << error.toStdString();
        }
    }
    void TearDown() override
    {
        SupysonicServer::setShared(nullptr);
        server_->stop();
    }

private:
    std::unique_ptr<SupysonicServer> server_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SupysonicEnvironment);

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

class ServerSwitchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = SupysonicServer::shared();
        if (!server_) {
            GTEST_SKIP() << "supysonic is not running";
        }
        // The home instance answers as the same server: supysonic's own identity.
        QNetworkRequest request(QUrl(server_->baseUrl().toString() + QStringLiteral("/rest/ping.view?f=json&v=1.10.2&c=t")));
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_.get(request));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        const QByteArray identity = reply->readAll();
        home_ = std::make_unique<LoopbackHttpServer>([identity](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response::json(identity.contains("\"failed\"")
                                                          ? QByteArray(identity).replace("\"failed\"", "\"ok\"")
                                                          : identity);
        });
        identity_ = SubsonicApiClient::readServerFingerprint(
            QJsonDocument::fromJson(identity).object().value(QStringLiteral("subsonic-response")).toObject());
    }

    ServerTransportConfig config() const
    {
        ServerTransportConfig config;
        config.id = 1;
        config.url = home_->baseUrl();
        config.alternateUrl = server_->baseUrl();
        config.username = server_->username();
        config.password = server_->password();
        config.apiVersion = QStringLiteral("1.10.2");
        config.useLegacyAuth = true;
        config.storedFingerprint = identity_;
        return config;
    }

    std::unique_ptr<ServerReachabilityController> makeController(ServerTransportConfig transport)
    {
        ServerReachabilityController::Inputs inputs;
        inputs.activeAddress = &active_;
        inputs.probe = [this](AddressProbeRequest request) { return probe(network_, std::move(request)); };
        return std::make_unique<ServerReachabilityController>(std::move(inputs), std::move(transport), nullptr);
    }

    SupysonicServer* server_ = nullptr;
    QNetworkAccessManager network_;
    std::unique_ptr<LoopbackHttpServer> home_;
    ServerFingerprint identity_;
    ActiveServerAddress active_;
};

TEST_F(ServerSwitchingTest, StoppingTheHomeInstanceSwitchesToTheOutsideOne)
{
    auto controller = makeController(config());
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::online; }, 15s));
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);

    home_.reset();
    runTask(controller->requestCheck());
    EXPECT_EQ(controller->state().status, ServerReachabilityStatus::online);
    EXPECT_EQ(active_.role(), ServerAddressRole::external);
    EXPECT_EQ(controller->switchCount(), 1);
}

TEST_F(ServerSwitchingTest, TheOutsideInstanceWithWrongCredentialsIsNotUsed)
{
    auto transport = config();
    transport.password = QStringLiteral("wrong");
    home_.reset();
    auto controller = makeController(transport);
    // The grace check first, then offline after the quick retry.
    ASSERT_TRUE(waitUntil([&] { return controller->state().status == ServerReachabilityStatus::offline; }, 20s));
    EXPECT_EQ(controller->state().consecutiveFailureCount, 1);
    EXPECT_EQ(active_.role(), ServerAddressRole::internal);
}

} // namespace
} // namespace tarlo::test
