// The sign-in screen in the root view: what is typed and pressed reaches
// its view-model, and what the view-model says shows on the screen.

#include "login_screen_driver.h"
#include "tarlo_app_fixture.h"
#include "features/server/data/server_config_notifier.h"
#include "support/task_runner.h"

#include <QTcpServer>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class LoginScreenTest : public test::TarloAppWindow {
protected:
    void open()
    {
        start(test::Engine::readyAtOnce);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && shown("loginScreen"); }, 20s));
        screen_.emplace(*quickWindow_);
        ASSERT_TRUE(screen_->form());
    }

    std::optional<test::LoginScreenDriver> screen_;
};

TEST_F(LoginScreenTest, AnEmptyFormShowsTheFieldChecksAndConnectsNothing)
{
    open();
    LoginViewModel* form = screen_->form();
    EXPECT_EQ(screen_->text("loginConnectButton"), QStringLiteral("Connect"));
    EXPECT_EQ(screen_->text("loginSubtitle"), QStringLiteral("Connect to your Subsonic or Navidrome server."));
    EXPECT_FALSE(screen_->shown("loginServerUrlError"));
    EXPECT_FALSE(screen_->shown("loginSecondAddressOffer"));

    screen_->click("loginConnectButton");
    EXPECT_TRUE(waitUntil([&] { return form->validateOnInteraction(); }));
    EXPECT_TRUE(waitUntil([&] { return screen_->shown("loginServerUrlError"); }));
    EXPECT_EQ(screen_->text("loginServerUrlError"), QStringLiteral("Server URL is required."));
    EXPECT_FALSE(form->busy());
    EXPECT_FALSE(screen_->shown("loginNotice"));
    // Once the form validates while typing, the check follows the text.
    screen_->type("loginServerUrlField", QStringLiteral("ftp://x"));
    EXPECT_TRUE(waitUntil([&] { return screen_->text("loginServerUrlError") == QLatin1String("Enter a valid server URL."); }));
    grab(QStringLiteral("login-checks"));
}

TEST_F(LoginScreenTest, TypedFieldsAndTheConnectButtonReachTheViewModel)
{
    // A port that refuses connections: the connect fails as unreachable.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    open();
    LoginViewModel* form = screen_->form();

    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    screen_->type("loginServerUrlField", address);
    EXPECT_EQ(form->url(), address);
    // A plain-HTTP address: the hint shows as soon as the text changes; a
    // local host offers an outside address.
    EXPECT_TRUE(waitUntil([&] { return screen_->shown("loginInsecureHttpWarning"); }));
    EXPECT_TRUE(screen_->shown("loginSecondAddressOffer"));
    EXPECT_TRUE(screen_->text("loginSecondAddressOffer").contains(
        QStringLiteral("Also reachable from outside your home? Add an outside address")));

    screen_->type("loginUsernameField", QStringLiteral("ann"));
    screen_->type("loginPasswordField", QStringLiteral("s3cret"));
    EXPECT_EQ(form->username(), QStringLiteral("ann"));
    EXPECT_EQ(form->password(), QStringLiteral("s3cret"));
    EXPECT_EQ(screen_->item("loginPasswordField")->property("echoMode").toInt(), 2); // TextInput.Password
    screen_->click("loginPasswordToggle");
    EXPECT_TRUE(form->passwordVisible());
    EXPECT_EQ(screen_->item("loginPasswordField")->property("echoMode").toInt(), 0);

    screen_->click("loginConnectButton");
    EXPECT_TRUE(waitUntil([&] { return form->busy(); }, 5s));
    EXPECT_EQ(screen_->text("loginConnectButton"), QStringLiteral("Connecting..."));
    EXPECT_FALSE(screen_->item("loginServerUrlField")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return screen_->shown("loginNotice"); }));
    EXPECT_EQ(screen_->text("loginNoticeText"), QStringLiteral("Could not reach server. Check URL and network."));
    EXPECT_EQ(screen_->controller()->notices()->level(), QStringLiteral("error"));
    EXPECT_EQ(screen_->text("loginConnectButton"), QStringLiteral("Connect"));
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/login"));
    grab(QStringLiteral("login-unreachable"));
}

TEST_F(LoginScreenTest, TheSecondAddressBlockOpensWithItsRolesAndCloses)
{
    open();
    LoginViewModel* form = screen_->form();
    screen_->type("loginServerUrlField", QStringLiteral("https://music.example.com"));
    EXPECT_FALSE(screen_->shown("loginInsecureHttpWarning"));
    ASSERT_TRUE(waitUntil([&] { return screen_->shown("loginSecondAddressOffer"); }));
    EXPECT_TRUE(screen_->text("loginSecondAddressOffer").contains(QStringLiteral("Have a faster address at home? Add a home address")));
    screen_->click("loginSecondAddressOffer");
    ASSERT_TRUE(waitUntil([&] { return screen_->shown("loginSecondAddressBlock"); }));
    EXPECT_TRUE(form->secondAddressEnabled());
    // A public first address: the second one is the home address.
    EXPECT_TRUE(screen_->item("secondAddressRoleHome")->property("checked").toBool());
    screen_->click("secondAddressRoleOutside");
    EXPECT_FALSE(form->secondAddressIsHome());
    screen_->type("loginSecondAddressField", QStringLiteral("http://192.168.1.20:4533"));
    EXPECT_EQ(form->secondAddress(), QStringLiteral("http://192.168.1.20:4533"));
    grab(QStringLiteral("login-second-address"));
    screen_->click("loginSecondAddressRemove");
    EXPECT_TRUE(waitUntil([&] { return !screen_->shown("loginSecondAddressBlock"); }));
    EXPECT_FALSE(form->secondAddressEnabled());
    EXPECT_TRUE(form->secondAddress().isEmpty());
}

} // namespace
} // namespace tarlo
