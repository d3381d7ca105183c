// The Radio page's view-model over the graph signed in to supysonic: an
// administrator adds a station to the server, moves one from this device
// and deletes one through the station menu; a listener who is not an
// administrator gets no server switch and no server-card actions; a server
// without the station endpoints says so.

#include "../../providers/graph_test_support.h"
#include "app/wiring/library_screens.h"
#include "api/support/server_test_support.h"
#include "features/library/presentation/library_radio_page_model.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/library_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Drives the radio page's view-model over a real AppGraph, with either the shared supysonic server
// or a loopback stub behind it. The graph and its saved server come first, then the page built
// from the graph's parts; edits made through the page's editor and menu are read back from its two
// station lists. Those lists follow the data on their own time, so the tests poll with waitUntil
// instead of checking straight after a save. Cards are found by name, because the ids are handed
// out elsewhere.
QStringList namesOf(const QList<RadioStationCard>& stations)
{
    QStringList names;
    for (const RadioStationCard& station : stations) {
        names << station.name;
    }
    return names;
}

// Gives the first card with that name, or an empty string when there is none. An empty id given to
// openEditor opens the form for a new station, so callers make sure the name is listed, or check
// the id, before they use it.
QString idOf(const QList<RadioStationCard>& stations, const QString& name)
{
    for (const RadioStationCard& station : stations) {
        if (station.name == name) {
            return station.id;
        }
    }
    return {};
}

class LibraryRadioPageServerTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, but TearDown still runs, with no graph made
    // yet. The stub test shares this fixture and so is skipped too when supysonic is down.
    void SetUp() override
    {
        server_ = test::SupysonicServer::shared();
        if (!server_) {
            GTEST_SKIP() << "supysonic is not running";
        }
    }
    // The page was built from parts of the graph, so it goes first. Disposal is a task and has to
    // finish before the graph object itself is destroyed. The null check covers a skipped test.
    void TearDown() override
    {
        page_.reset();
        if (graph_) {
            runTask(graph_->dispose(), 60s);
        }
    }
    // Leaves a page that is signed in, shown and loaded. The order matters: the page is made only
    // after the admin flag has settled and a client exists, so its server actions are decided from
    // the first check on. It returns void because the ASSERT macros need that, and they leave only
    // this helper.
    void signIn(const QString& user, const QString& password)
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model = test::supysonicModel(*server_);
        model.username = user;
        model.password = password;
        runTask(graph_->serverConfigState().saveServer(model));
        // The admin flag settles once the client has asked.
        ASSERT_TRUE(waitUntil([&] {
            const auto& state = graph_->serverUserIsAdmin().state();
            return !state.loading && state.hasValue() && graph_->subsonicApi();
        }, 20s));
        page_ = std::make_unique<LibraryRadioPageModel>(libraryRadioPageDepsOf(*graph_), hooks());
        page_->pageShown();
        // The server switch is offered only once the station list has loaded, so a test that
        // opened the editor earlier could find the switch missing for an administrator as well.
        ASSERT_TRUE(waitUntil([&] { return graph_->library().radioStations().state().hasValue(); }, 20s));
    }
    // Saves the open editor and waits for it to close.
    void save(RadioStationEditor* editor)
    {
        ASSERT_TRUE(editor);
        // An empty result means nothing was saved, while a value of either kind means success: a
        // plain device save gives false. So only the presence of a value is checked, and the field
        // errors are printed if it is missing.
        const std::optional<bool> result = runTask(editor->save(), 30s);
        ASSERT_TRUE(result.has_value()) << editor->nameError().toStdString() << editor->streamUrlError().toStdString()
                                        << (editor->saveFailed() ? " (save failed)" : "");
    }
    // Null when no editor is open, which lets the tests use it as the check for an open editor
    // too.
    RadioStationEditor* editor() const { return qobject_cast<RadioStationEditor*>(page_->editor()); }
    // The desktop page, its notices kept.
    LibraryRadioPageModel::Hooks hooks()
    {
        // Errors and plain notices land in the same list, so one check for an empty list covers
        // both kinds. The callbacks hold this fixture, and TearDown drops the page before the
        // members go.
        return {.notifyError = [this](const QString& text) { notices_ << text; },
                .notifyInfo = [this](const QString& text) { notices_ << text; },
                .usesPointerMenus = [] { return true; }};
    }

    // Declared first, so it is in place before the graph is made and goes away after it. The
    // connections come before the graph for the same reason, since the graph's overrides refer to
    // them.
    test::FreshHome home_;
    test::SwitchableConnections connections_;
    // Shared between tests and not owned here, so stations and users left on it are seen by later
    // tests.
    test::SupysonicServer* server_ = nullptr;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<LibraryRadioPageModel> page_;
    QStringList notices_;
};

TEST_F(LibraryRadioPageServerTest, AnAdministratorAddsMovesAndDeletesServerStations)
{
    signIn(server_->username(), server_->password());
    ASSERT_TRUE(page_->serverActions());
    // The server keeps its stations between tests, so eight hex digits of a fresh UUID keep these
    // names from matching older ones.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString onServer = QStringLiteral("Admin Added ") + tag;
    const QString moved = QStringLiteral("Device Moved ") + tag;

    page_->openEditor(QString(), true);
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->serverSaveAvailable());
    editor()->setName(onServer);
    editor()->setStreamUrl(QStringLiteral("http://radio.invalid/added"));
    editor()->setSaveOnServer(true);
    save(editor());
    // The save has finished, but the page's list is refreshed separately, hence the wait before
    // looking at either section.
    ASSERT_TRUE(waitUntil([&] { return namesOf(page_->serverStations()).contains(onServer); }, 20s));
    EXPECT_FALSE(namesOf(page_->deviceStations()).contains(onServer));

    // A station of this device, then moved to the server.
    page_->openEditor(QString(), true);
    editor()->setName(moved);
    editor()->setStreamUrl(QStringLiteral("https://radio.invalid/moved"));
    save(editor());
    ASSERT_TRUE(waitUntil([&] { return namesOf(page_->deviceStations()).contains(moved); }));
    EXPECT_EQ(page_->serverTitle(), QStringLiteral("On Your Server"));
    // Opening the device station by its id and saving with the switch on turns an edit into a
    // move.
    page_->openEditor(idOf(page_->deviceStations(), moved), true);
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->serverSaveAvailable());
    editor()->setSaveOnServer(true);
    save(editor());
    // Both halves sit in one condition, because the server list and the device list need not
    // change at the same moment. A copy left on the device would keep this false until the time
    // runs out.
    ASSERT_TRUE(waitUntil([&] {
        return namesOf(page_->serverStations()).contains(moved) && !namesOf(page_->deviceStations()).contains(moved);
    }, 20s));

    // Both go again through the station menu and its question.
    for (const QString& name : {onServer, moved}) {
        // The id is taken from the server section, not remembered from the device station opened
        // earlier.
        const QString id = idOf(page_->serverStations(), name);
        ASSERT_FALSE(id.isEmpty());
        page_->openActions(id, false, 10, 10, true);
        // The hooks report pointer menus, so the menu is expected as a popup at the given point.
        EXPECT_EQ(page_->menu()->menuKind(), RadioStationMenuKind::popup);
        // Choosing the entry only opens the question. The deletion starts with the answer, and
        // waitForDeletion lets it finish before the list is polled.
        page_->menu()->chooseMenuEntry(RadioStationMenuAction::delete_);
        ASSERT_TRUE(page_->menu()->confirmOpen());
        page_->menu()->answerDialog(true);
        runTask(page_->menu()->waitForDeletion(), 30s);
        EXPECT_TRUE(waitUntil([&] { return !namesOf(page_->serverStations()).contains(name); }, 20s)) << name.toStdString();
    }
    EXPECT_TRUE(notices_.isEmpty()) << notices_.join(';').toStdString();
}

TEST_F(LibraryRadioPageServerTest, AListenerWhoIsNotAnAdministratorChangesOnlyDeviceStations)
{
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString listener = QStringLiteral("listener") + tag;
    QString error;
    ASSERT_TRUE(server_->addUser(listener, QStringLiteral("listen-pw"), false, &error)) << error.toStdString();
    // A station on the server for every user, made by the administrator.
    auto admin = test::makeClient(server_->baseUrl(), SubsonicAuthConfig{server_->username(), server_->password(),
                                                                         QStringLiteral("1.10.2"), SubsonicAuthType::legacyPassword});
    const QString shared = QStringLiteral("Shared ") + tag;
    // Made through a separate administrator client before the listener signs in, so the page under
    // test has no part in creating it.
    runTask(admin->createInternetRadioStation(shared, QStringLiteral("http://radio.invalid/shared"), std::nullopt));

    signIn(listener, QStringLiteral("listen-pw"));
    EXPECT_FALSE(page_->serverActions());
    ASSERT_TRUE(waitUntil([&] { return namesOf(page_->serverStations()).contains(shared); }, 20s));
    const QString id = idOf(page_->serverStations(), shared);
    page_->openActions(id, false, 10, 10, true);
    EXPECT_EQ(page_->menu()->menuKind(), RadioStationMenuKind::none) << "no actions on a server card";
    page_->openEditor(id, false);
    EXPECT_FALSE(editor()) << "a server station opens no editor";
    // A listener may still add a station, but only to this device: the form opens and the server
    // switch is not offered.
    page_->openEditor(QString(), true);
    ASSERT_TRUE(editor());
    EXPECT_FALSE(editor()->serverSaveAvailable());
    page_->closeEditor();

    // Removes the station from the shared server. It is found by name in a fresh listing, since
    // the id it got at creation was not kept.
    for (const InternetRadioStation& station : runTask(admin->getInternetRadioStations())) {
        if (station.name == shared) {
            runTask(admin->deleteInternetRadioStation(station.id));
        }
    }
}

TEST_F(LibraryRadioPageServerTest, AServerWithoutStationEndpointsSaysSoBelowTheDeviceStations)
{
    test::LoopbackHttpServer stub([](const test::LoopbackHttpServer::Request& r) {
        // Only the station list is refused. Every other request succeeds, so signing in works and
        // the error can come from nothing but the missing endpoint.
        if (r.path.endsWith(QLatin1String("getInternetRadioStations.view"))) {
            return test::LoopbackHttpServer::Response::json("not here", 404, "Not Found");
        }
        return test::LoopbackHttpServer::Response::subsonicOk();
    });
    // The steps of signIn are spelled out here because that helper signs in to supysonic and waits
    // for a loaded station list, which this stub never gives.
    graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    ServerConfigModel model;
    model.name = QStringLiteral("stub");
    model.url = stub.baseUrl().toString();
    model.username = QStringLiteral("me");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(model));
    page_ = std::make_unique<LibraryRadioPageModel>(libraryRadioPageDepsOf(*graph_), hooks());
    page_->retry();
    const QString text = QStringLiteral("This server does not expose internet radio station endpoints.");
    ASSERT_TRUE(waitUntil([&] { return page_->errorText() == text; }, 20s)) << page_->errorText().toStdString();
    // With no device station to show, the error takes the whole page. Once one exists, the same
    // text moves to loadError and the page shows its sections again.
    EXPECT_TRUE(page_->fullPageError());

    // Written straight to the table, without the editor or any reload. The station has to reach
    // the page through its own watch on the database.
    runTask(graph_->database().execute(QStringLiteral(
        "INSERT INTO local_radio_stations (id, name, stream_url) VALUES ('local:1', 'Kept Here', 'http://radio.invalid/k')")));
    ASSERT_TRUE(waitUntil([&] { return namesOf(page_->deviceStations()) == QStringList{"Kept Here"}; }));
    EXPECT_FALSE(page_->fullPageError());
    EXPECT_EQ(page_->loadError(), text) << "the error entry follows the device section";
}

} // namespace
} // namespace tarlo
