// The library sync cells in the graph over a real database file.

#include "database/daos/cache_system_state_dao.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/sqlite/connection.h"
#include "features/server/domain/session_transition.h"
#include "database/tarlo_database.h"
#include "fake_playback_handler.h"
#include "features/downloads/data/cache_system_upgrade_service.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "graph_test_support.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "providers/network_cells.h"
#include "providers/queue_cells.h"
#include "providers/session_gate_cells.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Checks how the graph wires library sync to its neighbours: sign-out, application lifecycle,
// playback, the cache epoch and the starred queue. Tests enter through graph_->librarySync() or
// another graph service and look for the effect elsewhere, in database rows, in a fake playback
// handler, in cell values or in the cell names this observer records. One fixture works without a
// server, one signs in to a loopback server on a clock the test moves, and one signs in to a
// loopback server with starred and album answers. Effects that pass through the event loop are
// awaited before they are compared.
class NameLedger : public StateContainerObserver {
public:
    void didAddCell(const QString& name) override { added << name; }
    void didDisposeCell(const QString& name) override { disposed << name; }
    QStringList added;
    QStringList disposed;
};

class LibrarySyncCellsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The graph gets a plain pointer to the observer. ledger_ is declared before graph_, so it
        // is still there to record the last disposals.
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_),
                                            std::vector<StateContainerObserver*>{&ledger_});
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        if (graph_) {
            // A test may already have disposed of the graph itself, in which case this is the
            // second call on the same object.
            runTask(graph_->dispose());
        }
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    NameLedger ledger_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(LibrarySyncCellsTest, SignOutStopsTheControllerAndExitDisposesEverySyncCell)
{
    // Reading the controller and the dispatcher brings their cells into the graph, so that exit
    // has something to dispose of.
    LibrarySyncController& controller = graph_->librarySync().controller();
    AnnotationSyncDispatcher& dispatcher = graph_->librarySync().annotationDispatcher();
    EXPECT_FALSE(controller.isStopped());
    EXPECT_EQ(&graph_->librarySync().controller(), &controller) << "one controller for the graph";

    // Only the wiring is under test: nothing here calls the controller, so its stopped state has
    // to come from the sign-out's own steps.
    runTask(graph_->signOutService().signOut(false));
    EXPECT_TRUE(controller.isStopped()) << "the sign-out's library sync step reached the controller";

    // Disposed by hand and not left to TearDown, because the ledger and the live cells have to be
    // looked at afterwards.
    runTask(graph_->dispose());
    for (const QString& name : {QStringLiteral("librarySyncEngineProvider"), QStringLiteral("librarySyncControllerProvider"),
                                QStringLiteral("annotationSyncDispatcherProvider")}) {
        EXPECT_TRUE(ledger_.added.contains(name)) << name.toStdString();
        EXPECT_TRUE(ledger_.disposed.contains(name)) << name.toStdString();
    }
    // Asked after the disposal while graph_ itself still exists: a retry still scheduled would
    // fire into a graph that has ended.
    EXPECT_FALSE(dispatcher.retryScheduled());
    EXPECT_TRUE(graph_->liveCells().isEmpty());
}

TEST_F(LibrarySyncCellsTest, RebuildMembersAreSharedPerReasonAndGoWhenNothingHoldsThem)
{
    // All members share one provider name, so the number of its entries is the number of members
    // created or disposed of.
    const QString name = QStringLiteral("requiredLibraryRebuildControllerProvider");
    std::shared_ptr<RequiredLibraryRebuildCell> first =
        graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
    // The second read gives back the same member and adds no entry, which is why the count below
    // is 2 after three reads.
    EXPECT_EQ(graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin), first);
    std::shared_ptr<RequiredLibraryRebuildCell> other =
        graph_->librarySync().rebuild(RequiredLibraryRebuildReason::playbackRecovery);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->controller().reason(), RequiredLibraryRebuildReason::initialLogin);
    EXPECT_EQ(ledger_.added.count(name), 2);

    // Without a server the runs end at once; nothing keeps the members then.
    ASSERT_TRUE(waitUntil([&] { return !first->controller().isKeptAlive() && !other->controller().isKeptAlive(); }));
    first.reset();
    other.reset();
    EXPECT_EQ(ledger_.disposed.count(name), 2);
}

// The controller on a clock the test moves, signed in to a loopback server
// that answers every request with 404.
class LibrarySyncLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the graph is built, because the cache epoch test expects the epoch 2014 under
        // this version and not whatever the test program itself reports.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.14.3+77"));
        AppGraphOverrides overrides = test::graphOverrides(connections_);
        // The graph reads now_ at each call, so moving it forward passes time for the controller
        // without any sleeping.
        overrides.clock = [this] { return now_; };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        if (graph_) {
            runTask(graph_->dispose());
        }
        // The version belongs to the whole process, so it is put back for the tests that follow.
        QCoreApplication::setApplicationVersion(versionBefore_);
    }
    // Saving the configuration is enough to be signed in. The server's 404 answers do not matter
    // for that, though they keep any real library data from arriving.
    void signIn()
    {
        ServerConfigModel model;
        model.name = QStringLiteral("Loopback");
        model.url = QStringLiteral("http://127.0.0.1:%1").arg(server_.port());
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
    }
    // Returns once the controller has judged the return to the foreground.
    void returnAfter(std::chrono::seconds away, const std::function<void()>& meanwhile = {})
    {
        LibrarySyncCells& sync = graph_->librarySync();
        // The caller must already have connected resumeReconciled to reconciled_, or the wait at
        // the end runs out. Comparing with the earlier count lets the helper be called several
        // times in one test.
        const int before = reconciled_;
        // The absence starts here, at the current now_.
        sync.applicationStateChanged(Qt::ApplicationHidden);
        // The background's data version is read before anyone else writes.
        runTask(graph_->database().readDataVersion());
        if (meanwhile) {
            meanwhile();
        }
        // The clock moves before the application becomes active, so the controller sees the full
        // time away: returnAfter(45s) is an absence of 45 seconds.
        now_ = now_.addSecs(away.count());
        sync.applicationStateChanged(Qt::ApplicationActive);
        // A failed assertion ends only this helper, and the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return reconciled_ > before; }));
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    test::LoopbackHttpServer server_{[](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 404, .reason = "Not Found"};
    }};
    // Read when the fixture is constructed, which is before SetUp changes it.
    const QString versionBefore_ = QCoreApplication::applicationVersion();
    QDateTime now_ = QDateTime::currentDateTimeUtc();
    int reconciled_ = 0;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(LibrarySyncLifecycleTest, TheToolkitLifecycleMovesTheControllerAndTheForegroundCell)
{
    LibrarySyncCells& sync = graph_->librarySync();
    EXPECT_TRUE(sync.foreground().value()) << "in the foreground until the controller says otherwise";
    // A state that came before the controller is its start.
    sync.applicationStateChanged(Qt::ApplicationHidden);
    LibrarySyncController& controller = sync.controller();
    // The cell still held its initial value until now; from here it follows the controller, which
    // took over the earlier hidden state.
    sync.startController();
    EXPECT_FALSE(controller.isForeground());
    EXPECT_FALSE(sync.foreground().value());

    // Each step names a toolkit state and the foreground value expected after it. Inactive counts
    // as foreground, even when coming from hidden, while suspended and hidden do not. Hidden
    // appears twice in a row to show that a repeated state leaves the value as it is.
    const std::pair<Qt::ApplicationState, bool> steps[] = {
        {Qt::ApplicationInactive, true}, {Qt::ApplicationActive, true},     {Qt::ApplicationSuspended, false},
        {Qt::ApplicationActive, true},   {Qt::ApplicationHidden, false},    {Qt::ApplicationHidden, false},
        {Qt::ApplicationActive, true},
    };
    for (const auto& [state, foreground] : steps) {
        sync.applicationStateChanged(state);
        // The controller and the cell are both checked right after each step, because readers of
        // the cell must not lag behind the controller.
        EXPECT_EQ(controller.isForeground(), foreground) << state;
        EXPECT_EQ(sync.foreground().value(), foreground) << state;
    }
    EXPECT_EQ(appLifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
    EXPECT_EQ(appLifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);

    // After exit nothing reaches the controller.
    runTask(graph_->dispose());
    sync.applicationStateChanged(Qt::ApplicationHidden);
    // The last step before exit was active, so the value is true; had the hidden state still got
    // through, it would now be false.
    EXPECT_TRUE(sync.foreground().value());
}

TEST_F(LibrarySyncLifecycleTest, ReturningAfterAnOutsideWriteHandsAliasesAndReplayGainToTheEngine)
{
    signIn();
    // The controller's session key, asserted below, needs a saved server.
    ASSERT_NE(graph_->serverConfigState().model(), std::nullopt);
    auto handler = std::make_shared<test::FakePlaybackHandler>();
    // Attached before the controller starts, so the fake is in place to receive the first
    // hand-over.
    runTask(graph_->audioHandlerState().attach(handler));
    LibrarySyncCells& sync = graph_->librarySync();
    LibrarySyncController& controller = sync.controller();
    sync.startController();
    ASSERT_TRUE(controller.sessionKey());
    // This is the count returnAfter() waits on, so the connection has to exist before its first
    // call.
    QObject::connect(&controller, &LibrarySyncController::resumeReconciled, [this] { ++reconciled_; });
    // Starting values for the comparisons below. Revisions and generations only mean something as
    // differences, since building the graph and signing in may already have raised them.
    const qint64 revision = sync.engine().songIdentityRevision();
    const qint64 generation = graph_->queue().songIdentityGeneration().value();
    std::shared_ptr<UpdateCells::UpdateCell> update = graph_->updates().update();
    int reconciling = 0;
    QObject::connect(&graph_->networkReconciling(), &StateCell::changed, [&] {
        // Counts only the changes that show a running reconciliation; the change that ends it adds
        // 0.
        reconciling += graph_->networkReconciling().isReconciling() ? 1 : 0;
    });

    // Another process moved a song while the window was away.
    returnAfter(5s, [] {
        // A second database object over the same home stands in for the other process. It has to
        // be a separate connection, because SQLite's data version does not move for a connection's
        // own writes.
        TarloDatabase other;
        runTask(other.write([](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, "
                                     "matched_at) VALUES ('song', 'old-1', 'new-1', 'rematch', 10)"));
        }));
        // Closed before the return to the foreground, so the write is complete and no second
        // connection is left open.
        runTask(other.close());
    });
    EXPECT_EQ(controller.lastResumeDatabaseOutcome(), QStringLiteral("changed"));
    // One hand-over holding just the inserted pair, from the old id to the new one.
    ASSERT_EQ(handler->aliasHandOvers.size(), 1);
    EXPECT_EQ(handler->aliasHandOvers.front(), (QHash<QString, QString>{{QStringLiteral("old-1"), QStringLiteral("new-1")}}));
    EXPECT_EQ(handler->metadataRefreshes, 1) << "the queued ReplayGain tags are read again";
    EXPECT_GT(sync.engine().songIdentityRevision(), revision);
    // The weekly playlists' cached matches are unreachable after the remap.
    EXPECT_EQ(graph_->queue().songIdentityGeneration().value(), generation + 1);

    // Nobody wrote: the queue is left alone; a short absence checks nothing.
    const quint64 checks = update->generation();
    returnAfter(10s);
    EXPECT_EQ(controller.lastResumeDatabaseOutcome(), QStringLiteral("unchanged"));
    // The fake keeps adding up, so a total still at 1 means the second return handed over nothing.
    EXPECT_EQ(handler->aliasHandOvers.size(), 1);
    EXPECT_EQ(handler->metadataRefreshes, 1);
    EXPECT_EQ(update->generation(), checks);
    EXPECT_EQ(reconciling, 0);

    // 45 s away: the update check runs again and, signed in, the network is
    // reconciled.
    returnAfter(45s);
    ASSERT_TRUE(waitUntil([&] { return update->generation() > checks; }));
    ASSERT_TRUE(waitUntil([&] { return reconciling > 0; }));
    // Waits for the reconciliation to finish so that the graph is not torn down in the middle of
    // it.
    ASSERT_TRUE(waitUntil([&] { return !graph_->networkReconciling().isReconciling(); }, 15s));
}

TEST_F(LibrarySyncLifecycleTest, TheCacheUpgradeCheckStoresTheEpochOnceNoRunIsLeft)
{
    SessionGateCells& gates = graph_->sessionGates();
    signIn();
    // The gate's own check may still be running after sign-in; its result has to be there before
    // the epoch is read.
    ASSERT_TRUE(waitUntil([&] { return !gates.cacheSystemUpgradeNeeded().state().loading; }));
    LibrarySyncController& controller = graph_->librarySync().controller();
    // The epoch is stored only once no run is left, so an active run is waited out first.
    runTask(controller.waitForActiveRun());
    EXPECT_EQ(runTask(gates.currentLibraryCacheEpoch()), std::optional<int>(2014));

    // Asked again with the controller in place: it waits for no run and
    // stores the epoch for a server that never synced.
    CacheSystemStateDao state(graph_->database());
    // Any epoch other than the current one would do. Writing it makes the store below visible:
    // without it the earlier 2014 would still be there and prove nothing.
    runTask(state.setCacheSystemVersion(1999));
    const std::shared_ptr<CacheSystemUpgradeService> service = gates.cacheSystemUpgradeService();
    ASSERT_NE(service, nullptr);
    // The answer is no because this server never synced, so there is no library to reset. The call
    // also has an effect: it writes the current epoch, which the next line reads back.
    EXPECT_FALSE(runTask(service->isLibraryCacheResetNeeded()));
    EXPECT_EQ(runTask(state.getCacheSystemVersion()), std::optional<qint64>(2014));
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// The home re-check of the reachability controller runs only while the
// server is in use: playback plays, loads or buffers.
TEST_F(LibrarySyncCellsTest, TheServerIsInUseWhilePlaybackPlaysLoadsOrBuffers)
{
    auto handler = std::make_shared<test::PublishingHandler>();
    // The graph judges use by the attached handler, so the snapshots published below reach it only
    // after this.
    runTask(graph_->audioHandlerState().attach(handler));
    // inUse is the expected result of the three fields before it. One alone is enough: in "the
    // engine loads" nothing plays and the state is idle, yet the loading flag gives true. Ready
    // and completed without playing give false.
    struct Case {
        const char* name;
        bool playing;
        bool loading;
        ProcessingState state;
        bool inUse;
    } cases[] = {
        {"idle", false, false, ProcessingState::idle, false},
        {"paused and ready", false, false, ProcessingState::ready, false},
        {"playing", true, false, ProcessingState::ready, true},
        {"the engine loads", false, true, ProcessingState::idle, true},
        {"the player loads", false, false, ProcessingState::loading, true},
        {"buffering", false, false, ProcessingState::buffering, true},
        {"ended", false, false, ProcessingState::completed, false},
    };
    for (const Case& c : cases) {
        // A new snapshot for each case, so no field carries over from the case before.
        PlaybackSnapshot snapshot;
        snapshot.playing = c.playing;
        snapshot.isLoading = c.loading;
        snapshot.processingState = c.state;
        handler->publish(snapshot);
        // Read directly after publishing, with no wait: the answer has to follow the snapshot at
        // once.
        EXPECT_EQ(graph_->serverInActiveUse(), c.inUse) << c.name;
    }
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// A sign-out keeping the library: the retained server's background work is
// recorded as unsupported, the ledger follows the session, and the next
// sign-in to the same server finds its sync controller running again.
TEST_F(LibrarySyncLifecycleTest, ASignOutRecordsTheBackgroundWorkAsUnsupportedAndTheLedgerFollows)
{
    LibrarySyncCells& sync = graph_->librarySync();
    LibrarySyncCells::LedgerCell& ledger = sync.operationLedger();
    // Asserted without a wait: signed out, the ledger does not stay in loading but has its empty
    // list from the start.
    ASSERT_TRUE(ledger.state().value);
    EXPECT_TRUE(ledger.state().value->isEmpty()) << "no server: one empty list";

    signIn();
    // Kept from before the sign-out, because the row is looked up by this id when there is no
    // current server any more.
    const std::optional<qint64> id = graph_->serverConfigState().model()->id;
    ASSERT_TRUE(id);
    // Makes sure the server has a sync state row before the sign-out, so there is a row to record
    // the outcome in.
    runTask(LibrarySyncDao(graph_->database()).ensureSyncState(*id));
    ASSERT_TRUE(waitUntil([&] { return ledger.state().value.has_value(); }));

    // The session's sync controller, as the shell keeps it, is stopped.
    LibrarySyncController& controller = sync.controller();
    runTask(graph_->signOutService().signOut(false), 60s);
    // The same call that made sure of the row now reads it back, with what the sign-out wrote.
    const LibrarySyncStateTableData row = runTask(LibrarySyncDao(graph_->database()).ensureSyncState(*id));
    EXPECT_EQ(row.androidWorkState, std::optional<QString>(QStringLiteral("unsupported")));
    // Unsupported is recorded as a settled state: no attempt is counted and no interval stays
    // requested, so nothing looks as if it were waiting for a retry.
    EXPECT_EQ(row.androidWorkAttemptCount, 0);
    EXPECT_FALSE(row.androidRequestedIntervalMinutes);
    EXPECT_TRUE(controller.isStopped());
    // The transition is over, not just begun, so the session is free for the next sign-in.
    EXPECT_EQ(graph_->sessionTransitions().state(), SessionTransition::idle);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// The starred sync as the graph composes it, signed in to a loopback server
// that lists nothing as starred.
class StarredRelinkGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("Loopback");
        model.url = server_.baseUrl().toString();
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
    }
    void TearDown() override { runTask(graph_->dispose()); }

    // Gives the first column of each row in the order of the query. Callers sort in SQL, so the
    // lists can be compared directly.
    QStringList texts(const QString& sql)
    {
        return runTask(graph_->database().read([sql](Connection& c) {
            QStringList values;
            Statement select = c.prepare(sql);
            while (select.step() == StepResult::Row) {
                values.append(select.columnText(0));
            }
            return values;
        }));
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    test::LoopbackHttpServer server_{[](const test::LoopbackHttpServer::Request& request) {
        // Both spellings of the endpoint are accepted, so the answer does not depend on whether
        // the client adds the .view suffix.
        if (request.path.endsWith(QLatin1String("getStarred2.view"))
            || request.path.endsWith(QLatin1String("getStarred2"))) {
            return test::LoopbackHttpServer::Response::subsonicOk(
                "\"starred2\":{\"album\":[],\"artist\":[],\"song\":[]}");
        }
        // One album with one song, s-new. Its title, artist, album and 200 seconds are those of
        // the device copy remote-1 in the remap test, which is what lets the sync pair the two.
        if (request.path.endsWith(QLatin1String("getAlbum.view"))) {
            return test::LoopbackHttpServer::Response::subsonicOk(
                "\"album\":{\"id\":\"al-1\",\"name\":\"Record\",\"artist\":\"Band\",\"artistId\":\"ar-1\","
                "\"songCount\":1,\"song\":[{\"id\":\"s-new\",\"title\":\"Night Drive\",\"album\":\"Record\","
                "\"albumId\":\"al-1\",\"artist\":\"Band\",\"artistId\":\"ar-1\",\"duration\":200,\"isDir\":false}]}");
        }
        // Every other request gets an empty success, so a run is not failed by a request the tests
        // do not care about.
        return test::LoopbackHttpServer::Response::subsonicOk();
    }};
    std::unique_ptr<AppGraph> graph_;
};

// A like given to an outside track's device copy waits in the queue; the
// starred sync hands it to the queue's relink, so it lands on the library's
// own song instead of being cleared with the copy.
TEST_F(StarredRelinkGraphTest, APendingLikeOfARemoteCopyEndsOnTheLibrarySong)
{
    TarloDatabase& db = graph_->database();
    // The two rows agree in title, artist, album and duration and differ only in id and flags:
    // remote-1 is the provisional outside copy, s-lib the library's own song.
    runTask(db.execute(QStringLiteral(
        "INSERT INTO songs (id, title, artist_name, album_name, duration, is_provisional, is_external) VALUES "
        "('remote-1', 'Night Drive', 'Band', 'Record', 200, 1, 1), "
        "('s-lib', 'Night Drive', 'Band', 'Record', 200, 0, 0)")));
    // The rows were written by plain SQL, so their search text is brought up to date by hand.
    runTask(LibraryDao(db).refreshSongSearchText());
    // A like leaves two traces, the star on the row and the action waiting in the queue. Both are
    // set up, because the sync has to move both to the library song.
    runTask(StarSyncDao(db).setStarred(QStringLiteral("remote-1"), AnnotatedItemType::song, true));
    runTask(StarSyncDao(db).enqueue(StarAction::star, QStringLiteral("remote-1"), AnnotatedItemType::song));

    AdaptiveLibrarySyncCoordinator* coordinator = graph_->librarySync().engine().engine();
    // The coordinator comes as a pointer that can be null, so it is checked before the request is
    // handed to it.
    ASSERT_NE(coordinator, nullptr);
    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::homeRefresh;
    request.intent = SyncRunIntent::targetHydration;
    // The starred target covers the whole list and so carries no id, unlike the album target in
    // the next test.
    request.target = LibrarySyncTarget{LibrarySyncTargetKind::starred, std::nullopt};
    // The server lists nothing as starred. Taking that list at its word would clear the like, so
    // the pending action has to be relinked and respected during this run.
    const LibrarySyncState state = runTask(coordinator->sync(request), 60s);
    EXPECT_EQ(state.status, LibrarySyncStatus::succeeded) << state.errorMessage.value_or(QString()).toStdString();

    // Exactly one starred song, and not the copy: a star left on remote-1 would add a second line.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE starred IS NOT NULL ORDER BY id")),
              QStringList{"s-lib"});
    // The waiting action was rewritten and not dropped: "remote-1 star" has become "s-lib star".
    EXPECT_EQ(texts(QStringLiteral("SELECT item_id || ' ' || action FROM star_sync_queue ORDER BY id")),
              QStringList{"s-lib star"})
        << "the like still reaches the server, under the library id";
}

// A song the sync pairs with a device copy moves the copy's id in the middle
// of the run: the graph's identity generation rises before the player is
// told, so the home screen's match caches of the old id are gone by then,
// whatever the run's end.
TEST_F(StarredRelinkGraphTest, ARemapDuringASyncRunRaisesTheIdentityGenerationFirst)
{
    TarloDatabase& db = graph_->database();
    // Only the device copy is stored. Its library counterpart s-new does not exist until the
    // album's answer arrives, so the remap has to happen inside the run.
    runTask(db.execute(QStringLiteral(
        "INSERT INTO songs (id, title, artist_name, album_name, duration, is_provisional, is_external) VALUES "
        "('remote-1', 'Night Drive', 'Band', 'Record', 200, 1, 1)")));
    // The album to be hydrated is already known here, and only its song is missing.
    runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name, artist_name, song_count) VALUES "
                                      "('al-1', 'Record', 'Band', 1)")));
    auto handler = std::make_shared<test::FakePlaybackHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    ValueCell<qint64>& generation = graph_->queue().songIdentityGeneration();
    const qint64 before = generation.value();
    QList<qint64> seen;
    // Notes the generation at the very moment the player is told. Comparing it after the run would
    // show that it rose, but not that it rose first.
    handler->onAliasHandOver = [&](const QHash<QString, QString>&) { seen << generation.value(); };

    AdaptiveLibrarySyncCoordinator* coordinator = graph_->librarySync().engine().engine();
    ASSERT_NE(coordinator, nullptr);
    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::homeRefresh;
    request.intent = SyncRunIntent::targetHydration;
    // Names the one album to fetch, which leads to the getAlbum answer with s-new.
    request.target = LibrarySyncTarget{LibrarySyncTargetKind::album, QStringLiteral("al-1")};
    const LibrarySyncState state = runTask(coordinator->sync(request), 60s);
    EXPECT_EQ(state.status, LibrarySyncStatus::succeeded) << state.errorMessage.value_or(QString()).toStdString();

    ASSERT_EQ(handler->aliasHandOvers.size(), 1);
    EXPECT_EQ(handler->aliasHandOvers.front(),
              (QHash<QString, QString>{{QStringLiteral("remote-1"), QStringLiteral("s-new")}}));
    // One hand-over means one noted value. The size is asserted before front() is read, since an
    // empty list has no front.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_GT(seen.front(), before) << "the caches move on before the player takes the new id";
    // The copy's row has become the library song: remote-1 is gone and no duplicate stays behind.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs ORDER BY id")), QStringList{"s-new"});
}

} // namespace
} // namespace tarlo
