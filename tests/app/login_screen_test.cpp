// The sign-in screen in the root view: what is typed and pressed reaches
// its view-model, and what the view-model says shows on the screen.

#include "login_screen_driver.h"
#include "tarlo_app_fixture.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_graph.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTcpServer>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Every address answers as a modern server.
class AnsweringConnection : public ServerConnectionService {
public:
    // Ignores all three arguments and reaches no network, so a connect passes the connection test
    // whatever address, user name or password the form holds.
    QCoro::Task<ServerConnectionProbeResult> testConnection(QString, QString, QString) const override
    {
        // Sets the API version alone and leaves the other fields at their defaults. The retained
        // servers in the tests below carry the same version.
        co_return ServerConnectionProbeResult{.apiVersion = QStringLiteral("1.16.1")};
    }
};

// A port on which nothing listens.
quint16 closedPort()
{
    // listen() without a port lets the system pick a free one. The number has to be read before
    // close(), because a server that no longer listens reports port 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A closed port other than the one of `url`: another server on this machine.
quint16 closedPortBeside(const QString& url)
{
    quint16 port = closedPort();
    // The first port is free again once closedPort() returns, so the system may hand it out a
    // second time; the loop asks until the number differs. A `url` that names no port gives -1
    // here, which no port equals, so the first pick stands.
    while (port == QUrl(url).port()) {
        port = closedPort();
    }
    return port;
}

// Each test calls open() first: it starts the app and fills `screen_`, which is empty until then.
class LoginScreenTest : public test::TarloAppWindow {
protected:
    // With `answering` false the connection service option is left as the fixture has it, and a
    // connect goes to the typed address. With true every connect passes the connection test, so a
    // test can reach the steps after it without a server.
    void open(bool answering = false)
    {
        start(test::Engine::readyAtOnce, [answering](TarloAppState::Inputs& inputs) {
            if (answering) {
                inputs.options.connectionService = [] { return std::make_unique<AnsweringConnection>(); };
            }
        });
        // Both conditions must hold at once: the overlay is gone and the sign-in screen is
        // visible. The tests click by position in the window, so they start only from this settled
        // state.
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && shown("loginScreen"); }, 20s));
        screen_.emplace(*quickWindow_);
        // form() is null when the screen item or its controller is not found. Checking it once
        // here lets the tests use the pointer directly.
        ASSERT_TRUE(screen_->form());
    }

    // Optional because the window exists only after start(). The driver holds a reference and
    // cannot be assigned to, so a new one is put in with emplace().
    std::optional<test::LoginScreenDriver> screen_;
};

// The checks stay hidden until the first press of Connect. That press turns on validation while
// typing, and from then on the message changes with the text.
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
    // The form is idle and no notice shows: the press stopped at the field checks and did not get
    // as far as a connection attempt.
    EXPECT_FALSE(form->busy());
    EXPECT_FALSE(screen_->shown("loginNotice"));
    // Once the form validates while typing, the check follows the text.
    screen_->type("loginServerUrlField", QStringLiteral("ftp://x"));
    // The field is no longer empty, so the message moves from the missing address to the invalid
    // one: ftp is not a scheme the form accepts.
    EXPECT_TRUE(waitUntil([&] { return screen_->text("loginServerUrlError") == QLatin1String("Enter a valid server URL."); }));
    grab(QStringLiteral("login-checks"));
}

// Each field leads with its icon, and its text starts after the icon rather
// than under it.
TEST_F(LoginScreenTest, TheFieldsLeadWithTheirIcons)
{
    open();
    screen_->type("loginServerUrlField", QStringLiteral("https://music.example.com"));
    screen_->type("loginUsernameField", QStringLiteral("ann"));
    screen_->type("loginPasswordField", QStringLiteral("s3cret"));
    // Pairs the object name of a field with the icon it should lead with. The icon item is found
    // by the field's name plus "-icon", so "loginUsernameField" leads to
    // "loginUsernameField-icon".
    const struct {
        const char* field;
        const char* icon;
    } cases[] = {
        {"loginServerUrlField", "dns"},
        {"loginUsernameField", "person"},
        {"loginPasswordField", "lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The joined name is a temporary that lives until the end of this statement; item() copies
        // it into a QString before that.
        QQuickItem* icon = screen_->item((QByteArray(c.field) + "-icon").constData());
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->property("name").toString(), QString::fromLatin1(c.icon));
        QQuickItem* field = screen_->item(c.field);
        const qreal textStart = field->property("leftPadding").toReal();
        // Both numbers are compared unmapped, which relies on the icon being placed in the field's
        // own coordinates. An icon at x 12 that is 24 wide ends at 36, so the text needs a left
        // padding of at least 36.
        EXPECT_GE(textStart, icon->x() + icon->width()) << "the text starts after the icon";
    }
    grab(QStringLiteral("login-field-icons"));
}

// Follows one failing connect from the typed text to the notice, with the state of the form and of
// the screen compared at each stage.
TEST_F(LoginScreenTest, TypedFieldsAndTheConnectButtonReachTheViewModel)
{
    // A port that refuses connections: the connect fails as unreachable.
    const quint16 port = closedPort();
    // Opened without the answering stub, so the attempt really meets the closed port.
    open();
    LoginViewModel* form = screen_->form();

    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    screen_->type("loginServerUrlField", address);
    // Compared without waiting: each key click is delivered before type() returns, so the form
    // must already hold the whole address.
    EXPECT_EQ(form->url(), address);
    // A plain-HTTP address: the hint shows as soon as the text changes; a
    // local host offers an outside address.
    EXPECT_TRUE(waitUntil([&] { return screen_->shown("loginInsecureHttpWarning"); }));
    // Needs no wait of its own, since the offer has to be there by the time the warning is.
    EXPECT_TRUE(screen_->shown("loginSecondAddressOffer"));
    EXPECT_TRUE(screen_->text("loginSecondAddressOffer").contains(
        QStringLiteral("Also reachable from outside your home? Add an outside address")));
    // The whole offer is drawn, on more lines when it needs them.
    QQuickItem* offerLabel = screen_->item("loginSecondAddressOffer")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(offerLabel, nullptr);
    // Before its first layout the label has no width, and whether it is truncated would say
    // nothing yet.
    EXPECT_TRUE(waitUntil([&] { return offerLabel->width() > 0; }));
    EXPECT_FALSE(offerLabel->property("truncated").toBool());

    screen_->type("loginUsernameField", QStringLiteral("ann"));
    screen_->type("loginPasswordField", QStringLiteral("s3cret"));
    EXPECT_EQ(form->username(), QStringLiteral("ann"));
    EXPECT_EQ(form->password(), QStringLiteral("s3cret"));
    EXPECT_EQ(screen_->item("loginPasswordField")->property("echoMode").toInt(), 2); // TextInput.Password
    screen_->click("loginPasswordToggle");
    EXPECT_TRUE(form->passwordVisible());
    // 0 is TextInput.Normal: the toggle shows the password as plain text.
    EXPECT_EQ(screen_->item("loginPasswordField")->property("echoMode").toInt(), 0);

    screen_->click("loginConnectButton");
    // The checks that follow hold only while the attempt runs. They read properties without
    // running the event loop, so the attempt cannot end between them.
    EXPECT_TRUE(waitUntil([&] { return form->busy(); }, 5s));
    EXPECT_EQ(screen_->text("loginConnectButton"), QStringLiteral("Connecting..."));
    EXPECT_FALSE(screen_->item("loginServerUrlField")->isEnabled());
    EXPECT_FALSE(screen_->item("checkForUpdates")->isEnabled()) << "every button waits while connecting";
    // Waits for the failure itself. The notice and the enabled buttons are looked at only after
    // the form is idle again.
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }, 60s));
    EXPECT_TRUE(screen_->item("checkForUpdates")->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return screen_->shown("loginNotice"); }));
    EXPECT_EQ(screen_->text("loginNoticeText"), QStringLiteral("Could not reach server. Check URL and network."));
    EXPECT_EQ(screen_->controller()->notices()->levelName(), QStringLiteral("error"));
    EXPECT_EQ(screen_->text("loginConnectButton"), QStringLiteral("Connect"));
    // A failed attempt leaves the router where it was, so the user can correct the address and
    // press again.
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/login"));
    grab(QStringLiteral("login-unreachable"));
}

// The suggested role depends on the first address. A public host is offered a home address here,
// while the local host in the test above is offered an outside one.
TEST_F(LoginScreenTest, TheSecondAddressBlockOpensWithItsRolesAndCloses)
{
    open();
    LoginViewModel* form = screen_->form();
    screen_->type("loginServerUrlField", QStringLiteral("https://music.example.com"));
    // The address is https, so the hint about plain HTTP stays away.
    EXPECT_FALSE(screen_->shown("loginInsecureHttpWarning"));
    ASSERT_TRUE(waitUntil([&] { return screen_->shown("loginSecondAddressOffer"); }));
    EXPECT_TRUE(screen_->text("loginSecondAddressOffer").contains(QStringLiteral("Have a faster address at home? Add a home address")));
    screen_->click("loginSecondAddressOffer");
    ASSERT_TRUE(waitUntil([&] { return screen_->shown("loginSecondAddressBlock"); }));
    EXPECT_TRUE(form->secondAddressEnabled());
    // A public first address: the second one is the home address.
    EXPECT_TRUE(screen_->item("secondAddressRoleHome")->property("checked").toBool());
    screen_->click("secondAddressRoleOutside");
    // The click must have reached the form before click() returns, and the two buttons must have
    // swapped with it: exactly one of them is checked.
    EXPECT_FALSE(form->secondAddressIsHome());
    EXPECT_TRUE(screen_->item("secondAddressRoleOutside")->property("checked").toBool());
    EXPECT_FALSE(screen_->item("secondAddressRoleHome")->property("checked").toBool());
    // The choices keep following the form after a click.
    form->chooseSecondAddressRole(true);
    // A click on a checkable control can replace the QML binding of `checked` with a plain value.
    // Here the role is set from the form after such a click, so the buttons follow only if they
    // are still tied to it.
    EXPECT_TRUE(screen_->item("secondAddressRoleHome")->property("checked").toBool());
    EXPECT_FALSE(screen_->item("secondAddressRoleOutside")->property("checked").toBool());
    // Back to the outside role before typing. The private address below is still taken into the
    // form exactly as typed.
    form->chooseSecondAddressRole(false);
    screen_->type("loginSecondAddressField", QStringLiteral("http://192.168.1.20:4533"));
    EXPECT_EQ(form->secondAddress(), QStringLiteral("http://192.168.1.20:4533"));
    grab(QStringLiteral("login-second-address"));
    // Removing the block does more than hide it: the form also switches the second address off and
    // forgets its text, so nothing of it is left for a later connect.
    screen_->click("loginSecondAddressRemove");
    EXPECT_TRUE(waitUntil([&] { return !screen_->shown("loginSecondAddressBlock"); }));
    EXPECT_FALSE(form->secondAddressEnabled());
    EXPECT_TRUE(form->secondAddress().isEmpty());
}

// Tab walks the form as it reads from top to bottom: the second address's
// offer (a button placed between the first address and the user name) is a
// stop of its own, there only while the first address is valid, and the
// opened block's controls come in its place.
TEST_F(LoginScreenTest, TabWalksTheFormInTheOrderItReads)
{
    // `stops` lists the object names that Tab should reach, in order, starting from the address
    // field. Its first entry also tells whether the offer should be visible: only the valid
    // address with a closed block begins with it.
    struct Case {
        const char* address;
        bool openBlock;
        std::vector<const char*> stops;
    };
    // In turn: a valid address with the block closed, an invalid address that has no offer, and a
    // valid address whose opened block takes the offer's place.
    const Case cases[] = {
        {"http://127.0.0.1:4533", false,
         {"loginSecondAddressOffer", "loginUsernameField", "loginPasswordField", "loginConnectButton"}},
        {"ftp://x", false, {"loginUsernameField", "loginPasswordField", "loginConnectButton"}},
        {"https://music.example.com", true,
         {"loginSecondAddressRemove", "secondAddressRoleHome", "secondAddressRoleOutside", "loginSecondAddressField",
          "loginUsernameField"}},
    };
    open();
    LoginViewModel* form = screen_->form();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Closes the block a former case may have opened, so a case does not depend on the one
        // before it.
        form->setSecondAddressEnabled(false);
        screen_->type("loginServerUrlField", QString::fromLatin1(c.address), test::LoginScreenDriver::Typing::replace);
        ASSERT_EQ(form->url(), QString::fromLatin1(c.address));
        if (c.openBlock) {
            form->setSecondAddressEnabled(true);
            ASSERT_TRUE(waitUntil([&] { return screen_->shown("loginSecondAddressField"); }));
        }
        // The offer follows the text at once; the block's layout at the next frame.
        ASSERT_EQ(screen_->shown("loginSecondAddressOffer"), std::string(c.stops.front()) == "loginSecondAddressOffer");
        // Puts the focus back into the address field, since the walk is counted from there, and
        // waits until the field really has it before the first Tab.
        screen_->click("loginServerUrlField");
        ASSERT_TRUE(waitUntil([&] { return screen_->item("loginServerUrlField")->hasActiveFocus(); }));
        for (const char* stop : c.stops) {
            QTest::keyClick(quickWindow_, Qt::Key_Tab);
            // May be null when Tab leads out of every item; the comparison then reports "nothing"
            // instead of following a null pointer. A wrong stop does not end the loop, so a
            // failure shows the whole walk.
            QQuickItem* focused = quickWindow_->activeFocusItem();
            EXPECT_EQ(focused ? focused->objectName().toStdString() : std::string("nothing"), stop);
        }
    }
}

TEST_F(LoginScreenTest, ShortAndWideWindowsShowTwoColumns)
{
    open();
    // The update button is waited for only after this setting is on. Its place is part of both
    // layouts checked below.
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return shown("checkForUpdates"); }));
    // Maps the top left corner of an item to the scene, so that items under different parents can
    // be compared.
    const auto at = [&](const char* name) { return screen_->item(name)->mapToScene({}); };
    struct Case {
        int width;
        int height;
        bool twoColumns;
    };
    // Two columns need a window both short and wide: 900 x 800 is wide but too tall, and 560 x 560
    // is short but too narrow.
    for (const Case& c : {Case{900, 560, true}, Case{900, 800, false}, Case{560, 560, false}}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.width).arg(c.height).toStdString());
        quickWindow_->resize(c.width, c.height);
        // The credentials beside the address part, or below it.
        EXPECT_TRUE(waitUntil([&] {
            // A distance of more than 100 counts as a column of its own; a small indent does not.
            // In one column both fields start at about the same x, so `beside` is false and
            // `below` decides.
            const bool beside = at("loginUsernameField").x() > at("loginServerUrlField").x() + 100;
            const bool below = at("loginUsernameField").y() > at("loginServerUrlField").y();
            return c.twoColumns ? beside : (below && !beside);
        })) << at("loginUsernameField").x() << "," << at("loginUsernameField").y();
        // The update button: on the left under the address part, or last of all.
        if (c.twoColumns) {
            EXPECT_TRUE(waitUntil([&] {
                return at("checkForUpdates").x() < at("loginUsernameField").x()
                       && at("checkForUpdates").y() > at("loginServerUrlField").y();
            })) << at("checkForUpdates").x() << "," << at("checkForUpdates").y();
        } else {
            EXPECT_TRUE(waitUntil([&] { return at("checkForUpdates").y() > at("loginConnectButton").y(); }))
                << at("checkForUpdates").y();
        }
        // The compact hero has no subtitle; one column at least 600 wide is at most 480 wide.
        EXPECT_EQ(screen_->shown("loginSubtitle"), !c.twoColumns);
        if (c.twoColumns) {
            grab(QStringLiteral("login-two-columns"));
        }
        // Only the 900 x 800 case gets here: the 900 x 560 window has two columns, and the 560
        // wide one is below the limit.
        if (!c.twoColumns && c.width >= 600) {
            EXPECT_LE(screen_->item("loginServerUrlField")->width(), 480);
        }
    }
}

// Goes through the replace question twice on the same form, first declined and then confirmed, and
// checks what is stored after each.
TEST_F(LoginScreenTest, ARetainedServerPrefillsAndADifferentOneAsksBeforeReplacingIt)
{
    // The addresses in this test lead to closed ports, so a connect gets past the connection test
    // only with the answering stub.
    open(true);
    // Signed in to one server, then signed out keeping its library: it is
    // the retained server.
    ServerConfigModel retained;
    retained.name = QStringLiteral("127.0.0.1");
    retained.url = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    retained.username = QStringLiteral("ann");
    retained.password = QStringLiteral("secret");
    retained.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(retained));
    // Waits until the router has left the sign-in. Otherwise the wait for "loginScreen" after the
    // sign-out could be met by the first screen.
    ASSERT_TRUE(waitUntil([&] { return state_->router()->location() != QStringLiteral("/login"); }, 20s));
    // False keeps the library and the server's row, which is what makes it the retained server.
    runTask(graph_->signOutService().signOut(false), 60s);
    runTask(graph_->serverConfigState().reload());
    ASSERT_TRUE(waitUntil([&] { return shown("loginScreen"); }, 20s));
    // The screen was left and has come back, so the form is fetched again rather than taken from
    // before.
    screen_.emplace(*quickWindow_);
    LoginViewModel* form = screen_->form();
    ASSERT_TRUE(form);

    // Address and user name come from the retained server, the password does not.
    ASSERT_TRUE(waitUntil([&] { return form->url() == retained.url; }));
    EXPECT_EQ(screen_->text("loginServerUrlField"), retained.url);
    EXPECT_EQ(form->username(), QStringLiteral("ann"));
    EXPECT_TRUE(form->password().isEmpty());

    // Another server: the question comes; declined, nothing changes.
    const QString other = QStringLiteral("http://127.0.0.1:%1").arg(closedPortBeside(retained.url));
    // The field is prefilled with the retained address, so the typed one has to replace it. The
    // user name stays as prefilled; only the password is missing.
    screen_->type("loginServerUrlField", other, test::LoginScreenDriver::Typing::replace);
    ASSERT_EQ(form->url(), other);
    screen_->type("loginPasswordField", QStringLiteral("secret2"));
    // Attached just before the press, so an empty spy after the refusal means that this attempt
    // gave no notice at all.
    QSignalSpy notices(form, &LoginViewModel::noticeShown);
    screen_->click("loginConnectButton");
    ASSERT_TRUE(waitUntil([&] { return screen_->controller()->confirmingReplace() && shown("confirmButton"); }, 20s));
    EXPECT_EQ(screen_->text("confirmButton"), QStringLiteral("Replace Local Data"));
    EXPECT_TRUE(screen_->item("confirmButton")->property("destructive").toBool());
    grab(QStringLiteral("login-replace-local-data"));
    screen_->click("cancelButton");
    // The attempt stays open while the question is asked; declining ends it and makes the form
    // idle again.
    EXPECT_TRUE(waitUntil([&] { return !form->busy(); }, 20s));
    EXPECT_FALSE(screen_->controller()->confirmingReplace());
    EXPECT_TRUE(notices.isEmpty());
    // Read from the repository, because the config state holds no signed-in server at this point.
    const std::optional<ServerConfigModel> kept = runTask(graph_->serverConfigRepository().getRetainedServer());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->url, retained.url);

    // Confirmed: the old server's data goes, the new server is stored.
    screen_->click("loginConnectButton");
    ASSERT_TRUE(waitUntil([&] { return screen_->controller()->confirmingReplace() && shown("confirmButton"); }, 20s));
    screen_->click("confirmButton");
    // The model is empty until the new server is stored, so its presence is tested before its
    // address.
    ASSERT_TRUE(waitUntil([&] {
        return graph_->serverConfigState().model() && graph_->serverConfigState().model()->url == other;
    }, 60s));
    EXPECT_TRUE(waitUntil([&] { return state_->router()->location() != QStringLiteral("/login"); }, 20s));
}

// The reset of the old server's data fails: the new server is not stored
// over the old library, and the next try resets and signs in.
TEST_F(LoginScreenTest, AFailedResetOfTheOldLibraryStopsTheSignInUntilItWorks)
{
    // The same way to a retained server as in the test before, but with rows in its library, so
    // that the reset has something to delete.
    open(true);
    ServerConfigModel retained;
    retained.name = QStringLiteral("127.0.0.1");
    retained.url = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    retained.username = QStringLiteral("ann");
    retained.password = QStringLiteral("secret");
    retained.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(retained));
    ASSERT_TRUE(waitUntil([&] { return state_->router()->location() != QStringLiteral("/login"); }, 20s));
    TarloDatabase& db = graph_->database();
    // The album goes in before the song that refers to it.
    runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name) VALUES ('old-al', 'Old Album')")));
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title, album_id) VALUES ('old-s', 'Old Song', 'old-al')")));
    runTask(graph_->signOutService().signOut(false), 60s);
    runTask(graph_->serverConfigState().reload());
    ASSERT_TRUE(waitUntil([&] { return shown("loginScreen"); }, 20s));
    screen_.emplace(*quickWindow_);
    LoginViewModel* form = screen_->form();
    ASSERT_TRUE(waitUntil([&] { return form->url() == retained.url; }));
    // Runs the query to its end at each call, so every use gives the count of that moment. The
    // table name is joined into the text because SQL cannot bind a name as a parameter.
    const auto count = [&](const char* table) {
        return runTask(db.read([table](Connection& c) {
                   Statement s = c.prepare(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
                   s.step();
                   return s.columnInt64(0);
               }));
    };

    // The trigger runs for each row about to be deleted, and ABORT fails the whole DELETE and
    // undoes it. With an empty table it would not run at all, which is why a song was inserted
    // above.
    runTask(db.execute(QStringLiteral("CREATE TRIGGER keep_songs BEFORE DELETE ON songs "
                                      "BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    const QString other = QStringLiteral("http://127.0.0.1:%1").arg(closedPortBeside(retained.url));
    screen_->type("loginServerUrlField", other, test::LoginScreenDriver::Typing::replace);
    screen_->type("loginPasswordField", QStringLiteral("secret2"));
    QSignalSpy notices(form, &LoginViewModel::noticeShown);
    screen_->click("loginConnectButton");
    ASSERT_TRUE(waitUntil([&] { return screen_->controller()->confirmingReplace() && shown("confirmButton"); }, 20s));
    screen_->click("confirmButton");
    // Both parts matter: the notice tells how the attempt ended, and the idle form means the
    // Connect button can be pressed again.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && !form->busy(); }, 60s));
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Could not clear the previous server's data. Try again."));
    EXPECT_EQ(notices.last().at(1).toString(), QStringLiteral("error"));
    EXPECT_FALSE(graph_->serverConfigState().model().has_value()) << "nothing signed in";
    const std::optional<ServerConfigModel> kept = runTask(graph_->serverConfigRepository().getRetainedServer());
    ASSERT_TRUE(kept) << "the old server's row stays with its library";
    EXPECT_EQ(kept->url, retained.url);
    // The song is still there: the failed DELETE took nothing with it.
    EXPECT_EQ(count("songs"), 1);
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/login"));

    // The next try asks again and resets what the first left.
    runTask(db.execute(QStringLiteral("DROP TRIGGER keep_songs")));
    // Address and password are still in the form, so pressing Connect is enough for the second
    // try.
    screen_->click("loginConnectButton");
    ASSERT_TRUE(waitUntil([&] { return screen_->controller()->confirmingReplace() && shown("confirmButton"); }, 20s));
    screen_->click("confirmButton");
    ASSERT_TRUE(waitUntil([&] {
        return graph_->serverConfigState().model() && graph_->serverConfigState().model()->url == other;
    }, 60s));
    EXPECT_EQ(count("songs"), 0);
    EXPECT_EQ(count("albums"), 0);
    // One row: the new server took the place of the old one instead of being added beside it.
    EXPECT_EQ(count("server_config"), 1);
}

} // namespace
} // namespace tarlo
