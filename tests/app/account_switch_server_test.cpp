// Two accounts of one supysonic server in the real window, one after the
// other: what the first left open must not be asked for by the second.

#include "api/support/server_test_support.h"
#include "app/wiring/server_screens.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/server/presentation/login_view_model.h"
#include "providers/library_sync_cells.h"
#include "providers/session_gate_cells.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "support/counting_proxy.h"
#include "support/supysonic_server.h"
#include "tarlo_app_fixture.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Takes one account through sign-in, first library build, an open playlist page and sign-out, then
// signs a second account in on the same server and looks for traces of the first. The sign-in form
// is given the address of a counting proxy, so the test can read which requests were made after
// the switch. signIn has to finish before awaitShellAfterFirstBuild, which takes up the rebuild of
// the initial login and waits for the shell. The proxy's counts are reset between the accounts, so
// the closing checks concern the second one.
class AccountSwitchTest : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        QString error;
        server_ = std::make_unique<test::SupysonicServer>();
        ASSERT_TRUE(server_->start(&error)) << error.toStdString();
        ASSERT_TRUE(server_->addUser(QStringLiteral("second"), QStringLiteral("other+pw"), false, &error))
            << error.toStdString();
        // Made once the server has started, because it takes the server's base address to pass
        // requests on to.
        proxy_ = std::make_unique<test::CountingProxy>(server_->baseUrl());
    }

    // The account through a sign-in form over the graph, as the sign-in
    // screen connects it.
    void signIn(const QString& username, const QString& password)
    {
        LoginFlowServices services = loginFlowServicesOf(*graph_);
        // The form receives a plain pointer to this local connection. Declared before the form,
        // the connection is destroyed after it.
        SubsonicServerConnectionService connection(test::capturedOptions());
        services.connection = &connection;
        // Answers yes at once, so a question about replacing local data cannot hold up
        // connectFlow.
        services.confirmReplaceLocalData = []() -> QCoro::Task<bool> { co_return true; };
        LoginViewModel form(std::move(services));
        QStringList notices;
        QObject::connect(&form, &LoginViewModel::noticeShown,
                         [&notices](const QString& text, const QString&) { notices << text; });
        form.setUrl(proxy_->baseUrl().toString());
        form.setUsername(username);
        form.setPassword(password);
        runTask(form.connectFlow(), 60s);
        // The whole list is compared, so a second notice fails the sign-in just as a different one
        // does.
        ASSERT_EQ(notices, QStringList{QStringLiteral("Connected successfully.")});
        ASSERT_TRUE(graph_->serverConfigState().model());
    }

    // The first library build of the account to its end, then the shell.
    void awaitShellAfterFirstBuild()
    {
        // Held until the end of the method, since the controller below is only a reference into
        // this cell.
        const std::shared_ptr<RequiredLibraryRebuildCell> cell =
            graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
        RequiredLibraryRebuildController& build = cell->controller();
        ASSERT_TRUE(waitUntil(
            [&] {
                const RequiredLibraryRebuildStatus status = build.state().status;
                // A failed build ends the wait as well, so its message is reported below at once
                // instead of after the full 180 seconds.
                return status == RequiredLibraryRebuildStatus::complete ||
                       status == RequiredLibraryRebuildStatus::failed;
            },
            180s));
        ASSERT_EQ(build.state().status, RequiredLibraryRebuildStatus::complete)
            << build.state().message.value_or(QString()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return graph_->sessionGates().sessionRoutePhase() == SessionRoutePhase::ready; }));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }, 20s));
    }

    // Rows of sync work whose entity_id is exactly the given text. A playlist with id 7 is looked
    // up as "playlist:7", so callers add the prefix themselves.
    qint64 workRowsFor(const QString& entityId)
    {
        const SqlParams values{entityId};
        const auto rows = runTask(graph_->database().select<qint64>(
            QStringLiteral("SELECT count(*) FROM library_sync_work WHERE entity_id = ?"), values,
            [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? 0 : rows.front();
    }

    // Declared before the proxy and so destroyed after it: the proxy never outlives the server
    // behind it.
    std::unique_ptr<test::SupysonicServer> server_;
    std::unique_ptr<test::CountingProxy> proxy_;
};

TEST_F(AccountSwitchTest, TheNextAccountOpensNoPageTheSignedOutOneLeftOpen)
{
    connections_.list = {ConnectionKind::ethernet};
    start(test::Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    ASSERT_NO_FATAL_FAILURE(signIn(server_->username(), server_->password()));
    ASSERT_NO_FATAL_FAILURE(awaitShellAfterFirstBuild());

    // The first account's own playlist, left open in the library branch.
    const Playlist roadTrip = runTask(graph_->subsonicApi()->createPlaylist(QStringLiteral("Road Trip"), {}));
    const LibrarySyncTarget headers{LibrarySyncTargetKind::playlistHeaders, std::nullopt};
    // The playlist was created through the API after the first build, so the headers are synced
    // again before its page is opened.
    runTask(graph_->librarySync().controller().syncTarget(headers, true), 60s);
    state_->appRouter().go(QStringLiteral("/library"));
    state_->appRouter().push(playlistLocation(roadTrip.id));
    ASSERT_TRUE(waitUntil([&] { return shown("playlistDetailScreen"); }));
    // Proves that an open playlist page does ask through the proxy. Without this, finding no such
    // request after the switch would mean nothing.
    ASSERT_TRUE(waitUntil([&] { return proxy_->count(QStringLiteral("getPlaylist")) > 0; }))
        << "the open page asked for its playlist";
    state_->appRouter().go(QStringLiteral("/settings"));

    runTask(graph_->signOutService().signOut(true), 120s);
    ASSERT_TRUE(waitUntil([&] { return state_->appRouter().location() == QStringLiteral("/login"); }));
    // Reset only after the sign-out has ended and the login page is reached, so the first
    // account's own requests are not held against the second.
    proxy_->resetCounts();

    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("second"), QStringLiteral("other+pw")));
    ASSERT_NO_FATAL_FAILURE(awaitShellAfterFirstBuild());
    EXPECT_EQ(findAnywhere("playlistDetailScreen"), nullptr) << "the library branch kept the old account's page";
    state_->appRouter().switchBranch(ShellBranch::library, false);
    EXPECT_EQ(state_->appRouter().location().toStdString(), "/library");
    // A single page means the library branch stands at its root; the old playlist page on top
    // would add another.
    EXPECT_EQ(state_->appRouter().configuration().pages.size(), 1);
    // A targeted sync behind any the old page started.
    runTask(graph_->librarySync().controller().syncTarget(headers, true), 60s);
    // The second account may ask for playlists of its own, so only the old playlist's id is
    // refused, not the request as such.
    for (const test::CountingProxy::Query& query : proxy_->queries(QStringLiteral("getPlaylist"))) {
        for (const auto& [key, value] : query) {
            EXPECT_FALSE(key == QLatin1String("id") && value == roadTrip.id) << "asked for the old account's playlist";
        }
    }
    // A queued row would be a request still to come, which the proxy could not have shown yet.
    EXPECT_EQ(workRowsFor(QStringLiteral("playlist:") + roadTrip.id), 0);
}

} // namespace
} // namespace tarlo
