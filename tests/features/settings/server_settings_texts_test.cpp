// The server page's notice texts: one per kind of failure, and a server's
// own message never carries an address or a credential to the screen.

#include "features/settings/presentation/server_settings_view_model.h"
#include "api/subsonic_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

TEST(ServerSettingsTexts, ConnectionTestNotices)
{
    EXPECT_EQ(connectionTestSuccessText(QStringLiteral("1.10.2")), QStringLiteral("Connection successful (API 1.10.2)."));
    const struct {
        std::exception_ptr failure;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(SubsonicAuthException(QStringLiteral("Wrong username or password"), 40)),
         "Authentication failed. Check your credentials."},
        {std::make_exception_ptr(SubsonicConnectionException(QStringLiteral("timed out"))),
         "Could not reach server. Check URL and network."},
        {std::make_exception_ptr(SubsonicGenericException(QStringLiteral("Server is busy"), 0)), "Server is busy"},
        {std::make_exception_ptr(std::runtime_error("boom")), "Unexpected error while connecting."},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(connectionTestErrorText(row.failure), QString::fromUtf8(row.text)) << row.text;
    }
}

TEST(ServerSettingsTexts, AServerMessageIsRedacted)
{
    const QString message = QStringLiteral(
        "Failed at https://music.example.net:4533/rest/ping.view?u=alice&p=hunter2secret&t=abc123&s=salt9");
    const QString shown =
        connectionTestErrorText(std::make_exception_ptr(SubsonicGenericException(message, 0)));
    EXPECT_FALSE(shown.contains(QStringLiteral("hunter2secret"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("abc123"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("music.example.net"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Failed at"))) << shown.toStdString();
}

} // namespace
} // namespace tarlo
