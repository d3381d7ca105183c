// The server page's connection test against a supysonic of its own (so it
// can be stopped), signed in with legacy authentication through the graph.

#include "features/settings/presentation/server_settings_view_model.h"
#include "features/settings/presentation/server_address_checks.h"
#include "support/counting_proxy.h"
#include "support/loopback_http_server.h"
#include "../../api/support/server_test_support.h"
#include "../../providers/graph_test_support.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "providers/app_graph.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class ServerSettingsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        page_.reset();
        runTask(graph_->dispose());
        server_.stop();
    }
    void signIn(ServerConfigModel model)
    {
        runTask(graph_->serverConfigState().saveServer(std::move(model)));
        page_ = std::make_unique<ServerSettingsViewModel>(
            *graph_, std::make_shared<SubsonicServerConnectionService>(test::capturedOptions()));
        ASSERT_TRUE(waitUntil([&] { return page_->state() == QLatin1String("config"); }));
    }
    // The notice of one connection test.
    QVariantList testOnce()
    {
        QSignalSpy notices(page_.get(), &ServerSettingsViewModel::noticeRequested);
        page_->testConnection();
        EXPECT_TRUE(page_->testing());
        // A second press while it runs starts nothing.
        page_->testConnection();
        EXPECT_TRUE(waitUntil([&] { return notices.count() >= 1; }, 60s));
        EXPECT_FALSE(page_->testing());
        EXPECT_EQ(notices.count(), 1);
        return notices.isEmpty() ? QVariantList() : notices.first();
    }
    QString row(const QString& label) const
    {
        for (const QVariant& entry : page_->rows()) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("label")).toString() == label) {
                return map.value(QStringLiteral("value")).toString();
            }
        }
        return QStringLiteral("<missing>");
    }

    test::FreshHome home_;
    test::SupysonicServer server_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<ServerSettingsViewModel> page_;
};

TEST_F(ServerSettingsServerTest, TheConnectionTestReportsSuccessWrongPasswordAndAStoppedServer)
{
    signIn(test::supysonicModel(server_));
    EXPECT_EQ(row(QStringLiteral("URL")), server_.baseUrl().toString());
    EXPECT_EQ(row(QStringLiteral("Username")), server_.username());
    EXPECT_EQ(row(QStringLiteral("Name")), QStringLiteral("supysonic"));
    EXPECT_EQ(row(QStringLiteral("API Version")), QStringLiteral("1.10.2"));
    EXPECT_EQ(row(QStringLiteral("Auth Mode")), QStringLiteral("Legacy Password"));
    // A loopback address is not a remote plain-HTTP one.
    EXPECT_TRUE(page_->httpWarning().isEmpty());
    EXPECT_EQ(page_->secondAddressText(), QStringLiteral("Add a home or outside address"));

    QVariantList notice = testOnce();
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(), QStringLiteral("Connection successful (API 1.10.2)."));
    EXPECT_EQ(notice.at(1).toString(), QStringLiteral("success"));

    ServerConfigModel wrong = test::supysonicModel(server_);
    wrong.password = QStringLiteral("not-the-password");
    runTask(graph_->serverConfigState().saveServer(wrong));
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().model()->password == wrong.password; }));
    notice = testOnce();
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(), QStringLiteral("Authentication failed. Check your credentials."));
    EXPECT_EQ(notice.at(1).toString(), QStringLiteral("error"));

    server_.stop();
    notice = testOnce();
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(), QStringLiteral("Could not reach server. Check URL and network."));
    EXPECT_EQ(notice.at(1).toString(), QStringLiteral("error"));
}

class ServerAddressPairTest : public ServerSettingsServerTest {
protected:
    ServerConfigModel withSecond(const QString& second, bool home)
    {
        ServerConfigModel model = test::supysonicModel(server_);
        model.alternateUrl = second;
        model.alternateIsInternal = home;
        return model;
    }
    QVariantList chipsOf(const QString& label) const
    {
        for (const QVariant& entry : page_->rows()) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("label")).toString() == label) {
                return map.value(QStringLiteral("chips")).toList();
            }
        }
        return {};
    }
    QStringList chipTexts(const QString& label) const
    {
        QStringList texts;
        for (const QVariant& chip : chipsOf(label)) {
            texts << chip.toMap().value(QStringLiteral("label")).toString();
        }
        return texts;
    }
};

TEST_F(ServerAddressPairTest, TheTestProbesBothAddressesAndStoresTheIdentityFirst)
{
    test::CountingProxy home(server_.baseUrl());
    signIn(withSecond(home.baseUrl().toString(), true));
    QSignalSpy notices(page_.get(), &ServerSettingsViewModel::noticeRequested);
    page_->testConnection();
    ASSERT_TRUE(waitUntil([&] { return !page_->testing(); }, 60s));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
    EXPECT_TRUE(chipTexts(QStringLiteral("Outside address")).contains(QStringLiteral("Reachable")));
    EXPECT_GE(home.count(QStringLiteral("ping")), 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto& model = graph_->serverConfigState().model();
        return model && decodeServerFingerprint(model->capabilitiesJson).has_value();
    }));

    // The identity is in hand before the second address hears anything.
    home.resetCounts();
    int pingsWhenStored = -1;
    std::function<QCoro::Task<void>(ServerFingerprint)> stored = [&](ServerFingerprint) -> QCoro::Task<void> {
        pingsWhenStored = home.count(QStringLiteral("ping"));
        co_return;
    };
    const AddressProbePair pair = runTask(probeBothAddresses(withSecond(home.baseUrl().toString(), true),
                                                             home.baseUrl().toString(), ServerAddressRole::internal,
                                                             stored));
    EXPECT_EQ(pingsWhenStored, 0);
    EXPECT_EQ(pair.first.status, AddressProbeStatus::ok);
    EXPECT_EQ(pair.second.status, AddressProbeStatus::ok);

    // Editing the second address clears the chips.
    page_->clearAddressStatuses();
    EXPECT_FALSE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
}

TEST_F(ServerAddressPairTest, WithoutAnIdentityTheSecondAddressIsNotContacted)
{
    test::CountingProxy home(server_.baseUrl());
    ServerConfigModel model = withSecond(home.baseUrl().toString(), true);
    model.url = QStringLiteral("http://127.0.0.1:") + QString::number(test::LoopbackHttpServer::closedPort());
    model.capabilitiesJson.reset();
    const AddressProbePair pair =
        runTask(probeBothAddresses(model, home.baseUrl().toString(), ServerAddressRole::internal));
    EXPECT_EQ(pair.first.status, AddressProbeStatus::unreachable);
    EXPECT_EQ(pair.second.status, AddressProbeStatus::unverified);
    EXPECT_EQ(home.count(QStringLiteral("ping")), 0);
    EXPECT_EQ(addressStatusChipText(pair.second.status), QStringLiteral("Could not confirm it is the same server"));
}

TEST_F(ServerAddressPairTest, AnotherServerAtTheSecondAddressIsNamed)
{
    test::LoopbackHttpServer other([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json(
            R"({"subsonic-response":{"status":"ok","version":"1.16.1","type":"elsewhere","serverVersion":"9.9","openSubsonic":true}})");
    });
    signIn(withSecond(other.baseUrl().toString(), false));
    page_->testConnection();
    ASSERT_TRUE(waitUntil([&] { return !page_->testing(); }, 60s));
    EXPECT_TRUE(chipTexts(QStringLiteral("Outside address")).contains(QStringLiteral("A different server answers here")));
    EXPECT_TRUE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
    // Only the identity ping reached the other server: no credentials.
    for (const auto& request : other.requests()) {
        EXPECT_FALSE(request.hasQueryKey(QStringLiteral("p")));
        EXPECT_FALSE(request.hasQueryKey(QStringLiteral("t")));
    }
}

} // namespace
} // namespace tarlo
