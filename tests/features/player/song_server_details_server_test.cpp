// The server's song object behind Track Info, fetched from supysonic: found,
// not found, and deferred while offline until the network returns.

#include "../../providers/graph_test_support.h"
#include "app/wiring/player_screens.h"
#include "api/search_result3.h"
#include "api/subsonic_api_client.h"
#include "features/player/presentation/media_info.h"
#include "features/player/presentation/song_server_details.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/network_cells.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// One signed-in graph is taken through both network states: an inner block looks songs up while
// the server answers, and a second set of cells is made after the connections are switched off.
// The new set is needed because a cell that already holds the song would show nothing about
// waiting.
TEST(SongServerDetailsServerTest, FoundNotFoundAndDeferredWhileOffline)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    ASSERT_NE(graph.subsonicApi(), nullptr);
    const QString title = test::SupysonicServer::library().first().title;
    // The id has to come from the server's own answer, since the library list is used here for its
    // titles and the lookups below go by id.
    const SearchResult3 found = runTask(graph.subsonicApi()->search3(title, 0, 0, 5));
    ASSERT_FALSE(found.songs.isEmpty());
    const QString songId = found.songs.first().id;

    {
        SongServerDetailsCells details(songServerDetailsDepsOf(graph));
        std::shared_ptr<SongServerDetailsCells::Cell> cell = details.get(songId);
        ASSERT_TRUE(waitUntil([&] { return !cell->state().loading; }, 15s));
        // The value has two levels: the outer one is set once a load has delivered an answer, the
        // inner one only if the server knows the song. Both have to be checked before the double
        // dereference on the next line.
        ASSERT_TRUE(cell->state().value && *cell->state().value);
        const QJsonObject song = **cell->state().value;
        EXPECT_EQ(song.value("id").toString(), songId);
        // The admin's path row comes from this object.
        SongsTableData row;
        row.id = songId;
        row.title = title;
        row.suffix = QStringLiteral("flac");
        const MediaInfo admin = buildMediaInfo({.serverSong = song, .isAdmin = true, .song = row});
        const MediaInfo user = buildMediaInfo({.serverSong = song, .isAdmin = false, .song = row});
        // The expected count follows what the server sent: one row if the object has a path, none
        // if it lacks one. The second result is built from the same object, so isAdmin alone makes
        // the difference.
        EXPECT_EQ(admin.serverRows.size(), serverSongText(song, "path") ? 1 : 0);
        EXPECT_TRUE(user.serverRows.isEmpty());

        // An id the server does not know: no value, no failure.
        std::shared_ptr<SongServerDetailsCells::Cell> missing = details.get(QStringLiteral("00000000-0000-4000-8000-000000000000"));
        ASSERT_TRUE(waitUntil([&] { return !missing->state().loading; }, 15s));
        // An exception pointer carries no readable text, so a failed load is rethrown here just to
        // put its message into the test output.
        if (missing->state().hasError()) {
            try {
                std::rethrow_exception(missing->state().error);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        EXPECT_TRUE(missing->state().value && !*missing->state().value);
    }

    // Offline: the member waits for the network and loads by itself after.
    connections.set(QList<ConnectionKind>{ConnectionKind::none});
    // The graph must have taken in the lost connection before the next cell is created; otherwise
    // that cell could start its load as if online.
    ASSERT_TRUE(waitUntil([&] { return graph.networkType().value() == NetworkType::offline; })) << int(graph.networkType().value());
    SongServerDetailsCells details(songServerDetailsDepsOf(graph));
    std::shared_ptr<SongServerDetailsCells::Cell> cell = details.get(songId);
    const bool settled = waitUntil([&] { return !cell->state().loading; });
    // Waiting for the network counts as settled: loading is false and the state holds an error, so
    // a caller can tell a deferred lookup from one still on its way.
    ASSERT_TRUE(settled) << "generation " << cell->generation() << " reconciling " << graph.networkReconciling().isReconciling()
                         << " type " << int(graph.networkType().value());
    ASSERT_TRUE(cell->state().hasError()) << "value: " << (cell->state().value ? (*cell->state().value ? "object" : "none") : "absent")
                                          << " client: " << (graph.subsonicApi() != nullptr);
    EXPECT_THROW(std::rethrow_exception(cell->state().error), MediaInfoDeferred);
    connections.set(QList<ConnectionKind>{ConnectionKind::ethernet});
    // No second get is made; the same cell must move from its error to a value. Loading was
    // already false while offline, so the value belongs in the condition; without it the wait
    // would end at once.
    ASSERT_TRUE(waitUntil([&] { return !cell->state().loading && cell->state().value && *cell->state().value; }, 20s));

    cell.reset();
    runTask(graph.dispose(), 60s);
}

// Signed in as a plain user the graph knows the account is no admin, and
// the Track Info built for it has no path row; the admin's has it.
TEST(SongServerDetailsServerTest, OnlyTheAdminsTrackInfoNamesTheServerPath)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.addUser(QStringLiteral("listener"), QStringLiteral("plain+pw"), false, &error))
        << error.toStdString();
    const struct {
        const char* name;
        QString username;
        QString password;
        bool admin;
    } accounts[] = {{"admin", server.username(), server.password(), true},
                    {"plain user", QStringLiteral("listener"), QStringLiteral("plain+pw"), false}};
    for (const auto& account : accounts) {
        // A home per account keeps the server saved in the first round out of the second graph's
        // start.
        test::FreshHome own;
        test::SwitchableConnections connections;
        AppGraph graph(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); })) << account.name;
        ServerConfigModel model = test::supysonicModel(server);
        model.username = account.username;
        model.password = account.password;
        runTask(graph.serverConfigState().saveServer(model));
        ASSERT_NE(graph.subsonicApi(), nullptr) << account.name;
        // A role still loading reads as false through value_or, so without this wait the plain
        // user's check could pass before any answer had come.
        ASSERT_TRUE(waitUntil([&] { return !graph.serverUserIsAdmin().state().loading; }, 15s)) << account.name;
        EXPECT_EQ(graph.serverUserIsAdmin().state().value.value_or(false), account.admin) << account.name;
        // The server answers the account's own role (a failed call would read false too).
        EXPECT_EQ(runTask(graph.subsonicApi()->isAdminUser(account.username)), account.admin) << account.name;

        const QString title = test::SupysonicServer::library().first().title;
        const SearchResult3 found = runTask(graph.subsonicApi()->search3(title, 0, 0, 5));
        ASSERT_FALSE(found.songs.isEmpty()) << account.name;
        SongServerDetailsCells details(songServerDetailsDepsOf(graph));
        std::shared_ptr<SongServerDetailsCells::Cell> cell = details.get(found.songs.first().id);
        ASSERT_TRUE(waitUntil([&] { return !cell->state().loading; }, 15s)) << account.name;
        ASSERT_TRUE(cell->state().value && *cell->state().value) << account.name;
        const QJsonObject song = **cell->state().value;
        SongsTableData row;
        row.id = found.songs.first().id;
        row.title = title;
        row.suffix = QStringLiteral("flac");
        const MediaInfo info = buildMediaInfo(
            {.serverSong = song, .isAdmin = graph.serverUserIsAdmin().state().value.value_or(false), .song = row});
        const bool pathKnown = serverSongText(song, "path").has_value();
        // The conditional takes the whole conjunction as its test: an admin with a known path
        // expects 1 row, a plain user 0 even when the same path is in the object.
        EXPECT_EQ(info.serverRows.size(), account.admin && pathKnown ? 1 : 0) << account.name;
        runTask(graph.dispose(), 60s);
    }
}

} // namespace
} // namespace tarlo
