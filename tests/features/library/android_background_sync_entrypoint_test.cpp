/*
 * Checks the pieces of the background worker one by one, from parsing a command and classifying a
 * sync result to the serving loop, the policy tracker and the job record. A fake channel plays the
 * platform: calls made on it reach the worker's handler, and the worker's own calls are listed in
 * invoked. The parsing and classifying tests need no fixture, while those that touch a database
 * share one. In the loop test the handler has to be installed before the first call, and the
 * worker serves until shutdown is called.
 */
#include "database/dao_test_fixture.h"

#include "database/daos/library_sync_dao.h"
#include "features/library/data/android_background_sync_entrypoint.h"
#include "features/library/fake_background_sync_channel.h"
#include "support/event_flush.h"

#include <qcoro/qcorotimer.h>

#include <sqlite3.h>

namespace tarlo {
namespace {

using test::runTask;

using FakeChannel = test::FakeBackgroundSyncChannel;

// The parameters are QVariant so that a case can pass a value of the wrong type, such as the
// attempts as text.
QVariantMap command(QVariant profile, QVariant work, QVariant attempts)
{
    return test::backgroundCommand(std::move(profile), std::move(work), std::move(attempts));
}

TEST(BackgroundWorkerCommandTest, OnlyWellFormedCommandsAreAccepted)
{
    const QString key(32, QLatin1Char('a'));
    struct Case {
        const char* what;
        QVariant arguments;
        std::optional<int> attempts;
    };
    // Attempts outside 0 to 100 are pulled into that range, 250 to 100 and -4 to 0, while a wrong
    // type, length or letter case refuses the whole command. A work id may have up to 64
    // characters, hyphens included.
    const Case cases[] = {
        {"valid", command(key, "0f-A", 3), 3},
        {"attempts clamped high", command(key, "1", 250), 100},
        {"attempts clamped low", command(key, "1", -4), 0},
        {"64 characters of work id", command(key, QString(64, QLatin1Char('-')), 1), 1},
        {"65 characters of work id", command(key, QString(65, QLatin1Char('a')), 1), std::nullopt},
        {"upper-case profile key", command(QString(32, QLatin1Char('A')), "1", 1), std::nullopt},
        {"short profile key", command(QString(31, QLatin1Char('a')), "1", 1), std::nullopt},
        {"attempts as text", command(key, "1", "3"), std::nullopt},
        {"not a map", QVariant(QStringLiteral("x")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<BackgroundWorkerCommand> parsed = parseWorkerCommand(c.arguments);
        ASSERT_EQ(parsed.has_value(), c.attempts.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->attemptCount, *c.attempts);
        }
    }
}

TEST(BackgroundWorkerCommandTest, SyncResultsAreClassifiedFirstMatchFirst)
{
    auto state = [](LibrarySyncStatus status) {
        LibrarySyncState s;
        s.status = status;
        return s;
    };
    // The status alone would give succeeded; the held lease is looked at first.
    LibrarySyncState held = state(LibrarySyncStatus::succeeded);
    held.planReason = QStringLiteral("leaseHeld");
    LibrarySyncState scan = state(LibrarySyncStatus::deferred);
    scan.scanDeferred = true;
    EXPECT_EQ(classifySyncResult(held, false), QStringLiteral("leaseHeld"));
    // The second argument says that playback is active, which would give deferredPlayback, but the
    // changed scan is matched before it.
    EXPECT_EQ(classifySyncResult(scan, true), QStringLiteral("deferredScanChanged"));
    EXPECT_EQ(classifySyncResult(state(LibrarySyncStatus::deferred), true), QStringLiteral("deferredPlayback"));
    EXPECT_EQ(classifySyncResult(state(LibrarySyncStatus::deferred), false), QStringLiteral("deferredPolicy"));
    EXPECT_EQ(classifySyncResult(state(LibrarySyncStatus::partial), false), QStringLiteral("succeeded"));
    EXPECT_EQ(classifySyncResult(state(LibrarySyncStatus::failed), false), QStringLiteral("permanentFailure"));
    EXPECT_EQ(classifySyncResult(state(LibrarySyncStatus::cancelled), false), QStringLiteral("stoppedBySystem"));
    EXPECT_EQ(classifySyncResult(state(LibrarySyncStatus::running), false), QStringLiteral("noWorkDue"));

    LibrarySyncState counted = state(LibrarySyncStatus::succeeded);
    counted.apiRequests = 7;
    counted.lastRunBytes = 900;
    EXPECT_EQ(buildWorkerResult(QStringLiteral("succeeded"), false, counted),
              (BackgroundWorkerResult{QStringLiteral("succeeded"), false, 7, 900}));
}

class BackgroundSyncDatabaseTest : public test::DaoTest {};

TEST_F(BackgroundSyncDatabaseTest, OnlyTheCurrentSchemaIsTouched)
{
    count(QStringLiteral("SELECT count(*) FROM songs")); // opens and creates the schema
    EXPECT_FALSE(needsDatabaseUpgrade(databasePath()));
    // A path without a file gives the same answer as an outdated schema.
    EXPECT_TRUE(needsDatabaseUpgrade(dir_.filePath(QStringLiteral("missing.sqlite"))));
    // The file is released before the raw connection rewrites its schema number. Setting
    // user_version to 121 makes it differ from the current schema while the tables stay.
    runTask(db_->close());
    db_.reset();
    sqlite3* raw = nullptr;
    sqlite3_open(databasePath().toUtf8().constData(), &raw);
    sqlite3_exec(raw, "PRAGMA user_version = 121", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_TRUE(needsDatabaseUpgrade(databasePath()));
}

TEST(HeadlessBackgroundSyncWorkerTest, ServesTheChannelUntilShutdown)
{
    int jobs = 0;
    std::optional<BackgroundWorkerCommand> seen;
    HeadlessBackgroundSyncRunner runner([&](BackgroundWorkerCommand c, HeadlessBackgroundSyncRunner&)
                                            -> QCoro::Task<BackgroundWorkerResult> {
        ++jobs;
        seen = c;
        // Keeps the first job running long enough for the second command to arrive while it is
        // under way.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return BackgroundWorkerResult{QStringLiteral("succeeded"), false, 3, 10};
    });
    FakeChannel channel;
    bool ended = false;
    // Named rather than called in place: the coroutine reads its captures from this object, so it
    // has to live until the worker has ended.
    auto worker = [&]() -> QCoro::Task<void> {
        co_await runBackgroundSyncWorker(channel, runner);
        ended = true;
    };
    // A QCoro task runs at once up to its first suspension, so the handler is already installed
    // when the call returns.
    auto running = worker();
    ASSERT_TRUE(channel.installed());
    EXPECT_TRUE(test::waitUntil([&] { return channel.invoked == QStringList{"ready"}; }));

    const QString key(32, QLatin1Char('b'));
    auto first = channel.call(QStringLiteral("runAutomaticBackgroundSync"), command(key, "0a1", 250));
    // The second command has its own work id but joins the running job: one job runs, it sees 0a1,
    // and both callers get equal answers.
    auto second = channel.call(QStringLiteral("runAutomaticBackgroundSync"), command(key, "0a2", 1));
    const QVariantMap one = runTask(std::move(first)).toMap();
    const QVariantMap two = runTask(std::move(second)).toMap();
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(seen->workId, QStringLiteral("0a1"));
    EXPECT_EQ(seen->attemptCount, 100);
    EXPECT_EQ(one, two);
    EXPECT_EQ(one.value(QStringLiteral("category")).toString(), QStringLiteral("succeeded"));
    EXPECT_EQ(one.value(QStringLiteral("requests")).toLongLong(), 3);

    // A malformed command is answered, not thrown: the map holds nothing but the category, and the
    // job count stays at 1.
    EXPECT_EQ(runTask(channel.call(QStringLiteral("runAutomaticBackgroundSync"), command("bad", "1", 1))).toMap(),
              (QVariantMap{{QStringLiteral("category"), QStringLiteral("permanentFailure")}}));
    EXPECT_EQ(jobs, 1);
    try {
        runTask(channel.call(QStringLiteral("reboot")));
        ADD_FAILURE() << "an unknown method was served";
    } catch (const BackgroundSyncMissingHandlerException& e) {
        EXPECT_STREQ(e.what(), "Unknown background sync command.");
    }
    // cancel asks the runner to stop but leaves the worker serving; it is shutdown that lets
    // runBackgroundSyncWorker return.
    EXPECT_TRUE(runTask(channel.call(QStringLiteral("cancel"))).toBool());
    EXPECT_TRUE(runner.stopRequested());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(runTask(channel.call(QStringLiteral("shutdown"))).toBool());
    runTask(std::move(running));
    EXPECT_TRUE(ended);
}

TEST(BackgroundSyncPolicyTrackerTest, UnansweredQuestionsCountAsYes)
{
    FakeChannel channel;
    channel.answers = {{QStringLiteral("isPlaybackActive"), false}, {QStringLiteral("isAppEngineAlive"), false}};
    NetworkType type = NetworkType::wifi;
    auto metered = []() -> QCoro::Task<std::optional<bool>> { co_return false; };
    // The network reader captures type by reference, so a later change of the variable is picked
    // up at the next 10 ms refresh.
    auto tracker = runTask(BackgroundSyncPolicyTracker::create(
        channel, true, [&type] { return type; }, metered, std::chrono::milliseconds(10)));
    EXPECT_FALSE(tracker->playbackActive());
    EXPECT_FALSE(tracker->appEngineAlive());
    EXPECT_TRUE(tracker->policy().broadSyncAllowed);

    // The platform stops answering and the network turns cellular: the
    // periodic refresh sees both.
    channel.failing = true;
    type = NetworkType::cellular;
    EXPECT_TRUE(test::waitUntil([&] { return tracker->playbackActive() && !tracker->policy().broadSyncAllowed; }));
    // The prepared answer still says false; a failed question is read as yes.
    EXPECT_TRUE(tracker->appEngineAlive());
    runTask(tracker->dispose());
    const qsizetype asked = channel.invoked.size();
    // Past the 10 ms refresh a running tracker would have made.
    ASSERT_TRUE(test::waitPastTimersOf(std::chrono::milliseconds(10)));
    EXPECT_EQ(channel.invoked.size(), asked);
}

TEST_F(BackgroundSyncDatabaseTest, AJobRecordsItsStartAndItsEnd)
{
    const qint64 server = addServer();
    LibrarySyncDao sync(*db_);
    runTask(sync.ensureSyncState(server));
    // The clock is a captured variable: moving it on by 2500 ms between start and finish gives
    // exactly that duration in the row.
    QDateTime now = test::utcSeconds(5000);
    BackgroundJobRecord record(*db_, [&now] { return now; });
    record.serverId = server;
    runTask(record.recordStart(BackgroundWorkerCommand{QString(32, QLatin1Char('c')), QStringLiteral("0a"), 4}));
    now = now.addMSecs(2500);
    LibrarySyncState state;
    state.apiRequests = 9;
    const BackgroundWorkerResult result =
        runTask(record.finish(QStringLiteral("deferredPolicy"), false, false, state));
    EXPECT_EQ(result, (BackgroundWorkerResult{QStringLiteral("deferredPolicy"), false, 9, 0}));
    // In SQLite, joining with a NULL gives NULL, so the one text also shows that all six columns
    // are filled. The work state still reads running after finish.
    EXPECT_EQ(texts(QStringLiteral("SELECT android_work_id || ' ' || android_work_state || ' ' || "
                                   "android_work_attempt_count || ' ' || android_worker_result || ' ' || "
                                   "android_worker_duration_ms || ' ' || android_worker_stop_reason "
                                   "FROM library_sync_state WHERE server_id = ?"),
                    {server}),
              QStringList{"0a running 4 deferredPolicy 2500 none"});

    // Without a known server nothing is written.
    BackgroundJobRecord unknown(*db_, [&now] { return now; });
    EXPECT_EQ(runTask(unknown.finish(QStringLiteral("credentialUnavailable"), true)).category,
              QStringLiteral("credentialUnavailable"));
}

} // namespace
} // namespace tarlo
