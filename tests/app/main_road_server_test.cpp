// The road a new listener takes, over the real graph and two supysonic
// servers with different libraries: sign in through the sign-in view-model,
// the first library build runs by itself, sign out clearing the data, sign
// in to the second server, then start again on the kept library.

#include "api/support/server_test_support.h"
#include "app/root/login_screen_controller.h"
#include "app/wiring/server_screens.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/library/domain/sync_metadata.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/data/server_data_reset_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/server/presentation/login_view_model.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "providers/session_gate_cells.h"
#include "../providers/fake_playback_handler.h"
#include "../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Three tracks on two albums by two artists. The tests compare the complete list of stored titles
// with this one, so a track left from the first server would show as a difference.
QList<test::SupysonicServer::TrackSpec> secondLibrary()
{
    return {
        {QStringLiteral("Second Artist"), QStringLiteral("Second Album"), QStringLiteral("Other Song A"),
         QStringLiteral("Jazz"), 1, false},
        {QStringLiteral("Second Artist"), QStringLiteral("Second Album"), QStringLiteral("Other Song B"),
         QStringLiteral("Jazz"), 2, false},
        {QStringLiteral("Another One"), QStringLiteral("Far Away"), QStringLiteral("Other Song C"),
         QStringLiteral("Folk"), 1, false},
    };
}

// Holds two running servers, and one home and keyring that outlive the graph. A test can therefore
// close the graph and open another on the same stored data.
class MainRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        first_ = std::make_unique<test::SupysonicServer>();
        ASSERT_TRUE(first_->start(&error)) << error.toStdString();
        second_ = std::make_unique<test::SupysonicServer>(QStringLiteral("127.0.0.1"), secondLibrary());
        ASSERT_TRUE(second_->start(&error)) << error.toStdString();
    }

    // Also runs after a failed assertion in the test or in SetUp(), when there may be no graph;
    // closeGraph() allows for that.
    void TearDown() override { closeGraph(); }

    // Can be called again after closeGraph(): the new graph then finds what the former one stored.
    void openGraph()
    {
        AppGraphOverrides overrides = test::graphOverrides(connections_);
        // The keyring outlives one graph, as the desktop's does.
        overrides.credentialBackend = [this] { return std::make_unique<SharedCredentialBackend>(keyring_); };
        // Hands over a fake playback handler at once, so that no audio engine is needed.
        overrides.engineInitializer = []() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            co_return std::make_shared<test::FakePlaybackHandler>();
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        graph_->audioBootstrap().ensureStarted();
        // Until the stored config is loaded, an empty model does not tell whether a server is
        // signed in.
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }

    void closeGraph()
    {
        if (graph_) {
            // Disposal is asynchronous and has to finish before the graph is destroyed. The reset
            // afterwards makes a second call do nothing, such as the one from TearDown().
            runTask(graph_->dispose(), 60s);
            graph_.reset();
        }
    }

    // Types the address and the account into a sign-in view-model over the
    // graph and connects, as the sign-in screen does.
    void signIn(const test::SupysonicServer& server)
    {
        LoginFlowServices services = loginFlowServicesOf(*graph_);
        // The services take only a pointer to this connection. It is declared before the form and
        // so destroyed after it.
        SubsonicServerConnectionService connection(test::capturedOptions());
        services.connection = &connection;
        // Answers yes whenever the flow asks to replace a retained server's data, where the screen
        // would show its dialog. The sign-in after a failed reset depends on this.
        services.confirmReplaceLocalData = []() -> QCoro::Task<bool> { co_return true; };
        LoginViewModel form(std::move(services));
        QStringList notices;
        QObject::connect(&form, &LoginViewModel::noticeShown,
                         [&notices](const QString& text, const QString&) { notices << text; });
        form.setUrl(server.baseUrl().toString());
        form.setUsername(server.username());
        form.setPassword(server.password());
        // Returns when the whole flow has ended, so the notices can be compared at once.
        runTask(form.connectFlow(), 60s);
        // Compares the whole list, so a second notice fails the check as much as a wrong one.
        ASSERT_EQ(notices, QStringList{QStringLiteral("Connected successfully.")});
        ASSERT_TRUE(graph_->serverConfigState().model());
    }

    // The first library build the rebuild screen shows, to its end.
    RequiredLibraryRebuildState awaitFirstBuild()
    {
        // The shared pointer is held to the end of the method and keeps the controller behind the
        // reference alive.
        std::shared_ptr<RequiredLibraryRebuildCell> cell =
            graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
        RequiredLibraryRebuildController& controller = cell->controller();
        // Collects only the changes from here on. The method has to be called soon after the
        // sign-in: a build that has already passed through syncing would end the wait but fail the
        // progress check.
        QList<RequiredLibraryRebuildStatus> seen;
        QObject::connect(&controller, &RequiredLibraryRebuildController::stateChanged,
                         [&seen](const RequiredLibraryRebuildState& state) { seen << state.status; });
        const bool ended = waitUntil(
            [&] {
                const RequiredLibraryRebuildStatus status = controller.state().status;
                return status == RequiredLibraryRebuildStatus::complete ||
                       status == RequiredLibraryRebuildStatus::failed;
            },
            180s);
        EXPECT_TRUE(ended) << "the first library build did not end";
        EXPECT_TRUE(seen.contains(RequiredLibraryRebuildStatus::syncing)) << "no progress was shown";
        // Returned for a failed build as well; the callers compare the status and print its
        // message.
        return controller.state();
    }

    // Ordered by title, to be compared directly with titlesOf(), which sorts too.
    QStringList songTitles()
    {
        auto query = [](Connection& connection) {
            QStringList titles;
            Statement statement = connection.prepare(QStringLiteral("SELECT title FROM songs ORDER BY title"));
            while (statement.step() == StepResult::Row) {
                titles << statement.columnText(0);
            }
            return titles;
        };
        return runTask(graph_->database().read(query));
    }

    qint64 rowsOf(const QString& table)
    {
        // The names are the tests' own constants.
        const QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(table);
        auto query = [sql](Connection& connection) {
            Statement statement = connection.prepare(sql);
            // count(*) gives exactly one row, even for an empty table, so a single step is enough.
            statement.step();
            return statement.columnInt64(0);
        };
        return runTask(graph_->database().read(query));
    }

    // One keyring for every graph of a test.
    class SharedCredentialBackend : public CredentialBackend {
    public:
        // The graph owns the backend it gets from the factory and destroys it. This wrapper is
        // what it destroys; the keyring behind it, with its entries, stays for the next graph.
        explicit SharedCredentialBackend(InMemoryCredentialBackend& keyring)
            : keyring_(keyring)
        {
        }
        QCoro::Task<std::optional<QString>> readEntry(QString key) override
        {
            return keyring_.readEntry(std::move(key));
        }
        QCoro::Task<void> writeEntry(QString key, QString value) override
        {
            return keyring_.writeEntry(std::move(key), std::move(value));
        }
        QCoro::Task<void> deleteEntry(QString key) override { return keyring_.deleteEntry(std::move(key)); }

    private:
        InMemoryCredentialBackend& keyring_;
    };

    // Members are destroyed in reverse order, so the graph goes first, while the servers, the
    // keyring, the connections and the home still exist.
    test::FreshHome home_;
    test::SwitchableConnections connections_;
    InMemoryCredentialBackend keyring_;
    std::unique_ptr<test::SupysonicServer> first_;
    std::unique_ptr<test::SupysonicServer> second_;
    std::unique_ptr<AppGraph> graph_;
};

// Keeps duplicates: two tracks of the same title give two entries, just as two rows in songs do.
QStringList titlesOf(const QList<test::SupysonicServer::TrackSpec>& tracks)
{
    QStringList titles;
    for (const auto& track : tracks) {
        titles << track.title;
    }
    titles.sort();
    return titles;
}

// Both libraries pass through the same database, so whatever the clearing leaves behind would show
// in the second server's list.
TEST_F(MainRoadTest, SignInBuildsTheLibrarySignOutClearsItAndTheNextServerStartsClean)
{
    openGraph();
    // A failed ASSERT inside signIn() returns only from signIn(). The macro ends the test as well,
    // instead of letting it go on without a session.
    ASSERT_NO_FATAL_FAILURE(signIn(*first_));
    EXPECT_TRUE(waitUntil(
        [&] { return graph_->sessionGates().sessionRoutePhase() == SessionRoutePhase::initialSyncRequired; }));

    const RequiredLibraryRebuildState built = awaitFirstBuild();
    ASSERT_EQ(built.status, RequiredLibraryRebuildStatus::complete) << built.message.value_or(QString()).toStdString();
    QStringList expected = titlesOf(test::SupysonicServer::library());
    EXPECT_EQ(songTitles(), expected);
    EXPECT_GT(rowsOf(QStringLiteral("albums")), 0);
    EXPECT_GT(rowsOf(QStringLiteral("artists")), 0);
    // The window leaves the rebuild screen once the requirement has ended.
    EXPECT_TRUE(waitUntil([&] { return graph_->sessionGates().sessionRoutePhase() == SessionRoutePhase::ready; }));

    // Sign-out with clearing, as the settings screen asks for it.
    runTask(graph_->signOutService().signOut(true), 120s);
    runTask(graph_->serverConfigState().reload());
    EXPECT_FALSE(graph_->serverConfigState().model());
    EXPECT_EQ(graph_->subsonicApi(), nullptr);
    // Takes the table names from the reset service itself, so a table added there is checked here
    // without a change to the test.
    for (const QString& table : ServerDataResetService::resetTables()) {
        EXPECT_EQ(rowsOf(table), 0) << table.toStdString();
    }
    // The server's own row goes too after a full clearing, unlike a sign-out that keeps the
    // library.
    EXPECT_EQ(rowsOf(QStringLiteral("server_config")), 0);
    EXPECT_EQ(graph_->sessionTransitions().state(), SessionTransition::idle);
    // Nothing of the first server is asked for any more.
    first_->stop();

    ASSERT_NO_FATAL_FAILURE(signIn(*second_));
    const RequiredLibraryRebuildState second = awaitFirstBuild();
    ASSERT_EQ(second.status, RequiredLibraryRebuildStatus::complete)
        << second.message.value_or(QString()).toStdString();
    // An exact match: all of the second server's titles and none of the first's.
    EXPECT_EQ(songTitles(), titlesOf(secondLibrary()));
    EXPECT_NE(graph_->librarySync().controller().state().candidateStatus,
              std::optional<QString>(QStringLiteral("awaitingDeletionConfirmation")));
    // openGraph() only starts the audio part; that it became ready with the fake handler is
    // checked here.
    EXPECT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }));
}

// The old library's rows hold no link to the server row: a reset that fails
// keeps the row, so the sign-in elsewhere asks and resets again, and the new
// server's first sync meets no song of the old one to review for deletion.
TEST_F(MainRoadTest, AFailedResetIsDoneAgainByTheSignInToTheNextServer)
{
    openGraph();
    ASSERT_NO_FATAL_FAILURE(signIn(*first_));
    ASSERT_EQ(awaitFirstBuild().status, RequiredLibraryRebuildStatus::complete);
    // The trigger below runs once for each deleted row, so it can make the reset fail only if
    // songs holds something.
    ASSERT_GT(rowsOf(QStringLiteral("songs")), 0);

    runTask(graph_->database().execute(
        QStringLiteral("CREATE TRIGGER keep_songs BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    // The failed reset reaches the caller as an exception. The session is over all the same: after
    // the reload there is no signed-in server, while its row and its songs remain.
    EXPECT_THROW(runTask(graph_->signOutService().signOut(true), 120s), ServerDataResetIncompleteException);
    runTask(graph_->serverConfigState().reload());
    EXPECT_FALSE(graph_->serverConfigState().model());
    EXPECT_EQ(rowsOf(QStringLiteral("server_config")), 1) << "kept with the library it could not clear";
    EXPECT_EQ(songTitles(), titlesOf(test::SupysonicServer::library()));
    // Dropped before the next sign-in, whose own reset of the old library would fail on it again.
    runTask(graph_->database().execute(QStringLiteral("DROP TRIGGER keep_songs")));
    first_->stop();

    ASSERT_NO_FATAL_FAILURE(signIn(*second_));
    const RequiredLibraryRebuildState second = awaitFirstBuild();
    ASSERT_EQ(second.status, RequiredLibraryRebuildStatus::complete)
        << second.message.value_or(QString()).toStdString();
    EXPECT_EQ(songTitles(), titlesOf(secondLibrary()));
    // Still one row, and it now names the second server: the kept row was replaced, not joined by
    // another.
    EXPECT_EQ(rowsOf(QStringLiteral("server_config")), 1);
    EXPECT_EQ(graph_->serverConfigState().model()->url, second_->baseUrl().toString());
    const LibrarySyncState sync = graph_->librarySync().controller().state();
    EXPECT_EQ(sync.deletionCandidateCount, 0);
    EXPECT_NE(sync.candidateStatus, std::optional<QString>(QStringLiteral("awaitingDeletionConfirmation")));
}

// Uses two graphs in turn: the first signs in and builds the library, the second starts on what
// the first stored.
TEST_F(MainRoadTest, ARestartSyncsOnceFromTheIndexCursorAndArmsTheInterval)
{
    openGraph();
    ASSERT_NO_FATAL_FAILURE(signIn(*first_));
    ASSERT_EQ(awaitFirstBuild().status, RequiredLibraryRebuildStatus::complete);
    // The published snapshot leaves the index it matches as the cursor of
    // the next incremental run.
    runTask(graph_->serverConfigState().reload());
    const std::optional<QString> capabilities = graph_->serverConfigState().model()->capabilitiesJson;
    // The cursor is kept as a time inside the server's capabilities JSON. The text is printed on
    // failure to show which keys it does hold.
    EXPECT_TRUE(readSyncMetadataTime(capabilities, QString::fromLatin1(sync_metadata_keys::kIndexesCursor)))
        << capabilities.value_or(QString()).toStdString();
    closeGraph();

    openGraph();
    // There is no second sign-in: the server comes back from the stored data alone.
    ASSERT_TRUE(graph_->serverConfigState().model());
    // The next automatic check was due while the program was closed.
    auto due = [](Connection& connection) {
        // Written before startController(), so the controller finds the check already due when it
        // starts.
        connection.execute(QStringLiteral("UPDATE library_sync_state SET next_automatic_check_at = 1"));
    };
    runTask(graph_->database().write(due));
    LibrarySyncController& sync = graph_->librarySync().controller();
    graph_->librarySync().startController();
    QList<LibrarySyncState> finished;
    QObject::connect(&sync, &LibrarySyncController::stateChanged, [&sync, &finished] {
        // The state changes many times during a run, and a finished run can be reported more than
        // once. A run is counted only when its completion time differs from the last one recorded,
        // so a second run would make the size 2.
        if (sync.state().completedAt && (finished.isEmpty() || finished.last().completedAt != sync.state().completedAt)) {
            finished << sync.state();
        }
    });
    ASSERT_TRUE(waitUntil([&] { return sync.isStartupSyncSettled(); }, 120s));
    ASSERT_EQ(finished.size(), 1) << "the start-up sync ran once";
    EXPECT_EQ(finished.first().mode, std::optional<LibrarySyncMode>(LibrarySyncMode::incremental));
    const LibrarySyncState& run = finished.first();
    // Nothing changed on the server between the two graphs, so a run that finds nothing to do is
    // as good as one that succeeds.
    EXPECT_TRUE(run.status == LibrarySyncStatus::succeeded || run.status == LibrarySyncStatus::skipped)
        << QMetaEnum::fromType<LibrarySyncStatus>().valueToKey(int(run.status));
    // The index is asked for what changed since the cursor. supysonic's
    // index lists music folders, so the artists are then verified in one
    // bounded batch rather than by the index.
    EXPECT_EQ(run.endpointRequests.value(QStringLiteral("getIndexes")), 1);
    EXPECT_LE(run.endpointRequests.value(QStringLiteral("getArtist")), 24);
    // Once the start-up sync has settled, the controller has to wait for the next interval by
    // itself.
    EXPECT_TRUE(waitUntil([&] { return sync.isAutomaticCheckArmed(); }));
}

} // namespace
} // namespace tarlo
