// One sign-in through the sign-in screen against supysonic: typed into the
// fields, the Connect button pressed, the server stored, the router gone on.

#include "api/support/server_test_support.h"
#include "features/server/data/server_connection_service.h"
#include "login_screen_driver.h"
#include "tarlo_app_fixture.h"
#include "features/server/data/server_config_notifier.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class LoginScreenServerTest : public test::TarloAppWindow {};

TEST_F(LoginScreenServerTest, SignsInThroughTheScreen)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    // The connection test logs through the captured log, which the
    // environment checks for credentials at the end.
    start(test::Engine::readyAtOnce, [](TarloAppState::Inputs& inputs) {
        inputs.options.connectionService = [] { return std::make_unique<SubsonicServerConnectionService>(test::capturedOptions()); };
    });
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && shown("loginScreen"); }, 20s));
    test::LoginScreenDriver screen(*quickWindow_);
    LoginViewModel* form = screen.form();
    ASSERT_TRUE(form);
    QSignalSpy notices(form, &LoginViewModel::noticeShown);

    const QString address = server->baseUrl().toString();
    screen.type("loginServerUrlField", address + u'/');
    screen.type("loginUsernameField", server->username());
    screen.type("loginPasswordField", server->password());
    screen.click("loginConnectButton");

    // Stored, and the router left the sign-in for the first library sync.
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().model().has_value(); }, 60s))
        << (notices.isEmpty() ? std::string() : notices.last().at(0).toString().toStdString());
    EXPECT_TRUE(waitUntil([&] { return state_->router()->location() != QStringLiteral("/login"); }, 20s));
    const ServerConfigModel stored = *graph_->serverConfigState().model();
    EXPECT_EQ(stored.url, address);
    EXPECT_EQ(stored.username, server->username());
    EXPECT_EQ(stored.password, server->password());
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Connected successfully."));
    EXPECT_EQ(notices.last().at(1).toString(), QStringLiteral("success"));
}

} // namespace
} // namespace tarlo
