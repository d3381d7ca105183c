// The graph signed in to a real supysonic server.

#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class WiredConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

TEST(AppGraphServerTest, SignedInTheClientUsesTheActiveAddressAndReadsTheAdminFlag)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    WiredConnections connections;
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    EXPECT_FALSE(graph.serverUserIsAdmin().state().value.value_or(true)) << "no client: not an admin";

    ServerConfigModel model;
    model.name = QStringLiteral("supysonic");
    model.url = server.baseUrl().toString();
    model.username = server.username();
    model.password = server.password();
    model.apiVersion = QStringLiteral("1.10.2");
    // The only scheme supysonic speaks; plain http is acceptable on loopback.
    model.useLegacyAuth = true;
    runTask(graph.serverConfigState().saveServer(model));

    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->baseUrl().host(), QStringLiteral("127.0.0.1"));
    EXPECT_NO_THROW(runTask(client->ping()));
    ASSERT_TRUE(waitUntil([&] { return graph.serverUserIsAdmin().state().value.value_or(false); }, 15s));
    EXPECT_EQ(graph.serverHosts().value(), QSet<QString>{QStringLiteral("127.0.0.1")});
    runTask(graph.dispose());
    EXPECT_EQ(graph.subsonicApi(), nullptr);
}

} // namespace
} // namespace tarlo
