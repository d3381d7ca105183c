#include "features/server/data/active_server_client.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

ServerTransportConfig transport(const QString& main, std::optional<QString> second, bool legacy)
{
    ServerTransportConfig config;
    config.id = 1;
    config.url = QUrl(main);
    if (second) {
        config.alternateUrl = QUrl(*second);
    }
    config.username = QStringLiteral("me");
    config.password = QStringLiteral("pw");
    config.apiVersion = QStringLiteral("1.16.1");
    config.useLegacyAuth = legacy;
    return config;
}

TEST(ActiveServerClientTest, FollowsTheActiveAddressAndRefusesPlainLegacyToAnotherMachine)
{
    ActiveServerAddress active;
    ActiveServerClient holder(active);
    QSignalSpy rebuilt(&holder, &ActiveServerClient::clientChanged);
    EXPECT_FALSE(holder.client());

    holder.setConfig(transport(QStringLiteral("https://music.example.org"), QStringLiteral("http://127.0.0.1:4040"),
                               false));
    ASSERT_TRUE(holder.client());
    EXPECT_EQ(rebuilt.size(), 1);
    // The second address is the outside one: a fresh session starts on the main one.
    EXPECT_EQ(holder.client()->baseUrl().host(), QStringLiteral("music.example.org"));
    const auto firstPing = holder.ping();
    ASSERT_TRUE(firstPing);

    // The controller's switch rebuilds at once; the old client is not reused.
    active.setRole(ServerAddressRole::external);
    EXPECT_EQ(rebuilt.size(), 2);
    EXPECT_EQ(holder.client()->baseUrl().host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(holder.ping(), firstPing);

    // The same configuration again changes nothing.
    holder.setConfig(transport(QStringLiteral("https://music.example.org"), QStringLiteral("http://127.0.0.1:4040"),
                               false));
    EXPECT_EQ(rebuilt.size(), 2);

    const struct {
        const char* address;
        bool legacy;
        bool client;
    } cases[] = {
        {"http://192.168.1.20:4533", true, false},
        {"http://192.168.1.20:4533", false, true},
        {"http://localhost:4533", true, true},
        {"https://192.168.1.20", true, true},
        {"HTTP://Music.Example.org/", true, false},
        {"http://[::1]:4533", true, true},
        // An address naming no host reaches no machine: the client is built
        // and its first request reports the address.
        {"http://", true, true},
        {"http:///rest", true, true},
        {"http://exa mple.org", true, true},
    };
    for (const auto& c : cases) {
        holder.setConfig(transport(QString::fromLatin1(c.address), std::nullopt, c.legacy));
        EXPECT_EQ(holder.client() != nullptr, c.client) << c.address << " legacy " << c.legacy;
        EXPECT_EQ(holder.ping() != nullptr, c.client) << c.address;
    }
    holder.setConfig(std::nullopt);
    EXPECT_FALSE(holder.client());
}

} // namespace
} // namespace tarlo::test
