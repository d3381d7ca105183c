// The required library rebuild on a real database file, with the library
// sync controller's operations, the network readers and the sign-out faked.
#include "features/cache/data/library_cache_reset_service.h"
#include "features/library/data/required_library_rebuild_controller.h"

#include "common/app_logger.h"
#include "database/dao_test_fixture.h"
#include "database/daos/library_sync_dao.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace tarlo {
namespace {

using namespace tarlo::test;
using Status = RequiredLibraryRebuildStatus;
using Failure = RequiredLibraryRebuildFailure;
using Reason = RequiredLibraryRebuildReason;

// A sync run that answers a planned state, or holds until released.
struct FakeSync {
    // One entry per request, from either of the two ways into the sync; viaSyncNow tells them
    // apart.
    struct Call {
        bool viaSyncNow = false;
        bool manual = false;
        bool silent = false;
        LibrarySyncRunOptions options;
        bool allowMetered = false;
    };
    // Read at the end of the run, so a test may still change it while the run is held.
    LibrarySyncState answer;
    bool throws = false;
    // While set, a run stops here until the test completes it; empty means runs go straight
    // through.
    std::optional<Completer<Unit>> hold;
    // What the run writes (the catalogue it fetched).
    std::function<QCoro::Task<void>()> writes;
    QList<Call> calls;

    QCoro::Task<LibrarySyncState> run(Call call)
    {
        // Recorded before anything suspends, so a test can wait for calls to fill and know that
        // the run has begun.
        calls << call;
        // The rows are written before the wait and the failure, so a held or failing run has
        // already left its data.
        if (writes) {
            co_await writes();
        }
        if (hold) {
            // Waits on its own copy of the completer, so a test that clears hold does not take the
            // gate away from a waiting run.
            const Completer<Unit> gate = *hold;
            co_await gate.wait();
        }
        if (throws) {
            // Stands for a sync that breaks instead of returning a failed state; the controller
            // has to turn both into a state of its own.
            throw std::runtime_error("sync exploded");
        }
        const LibrarySyncState result = answer;
        co_return result;
    }
};

LibrarySyncState succeeded()
{
    LibrarySyncState s;
    s.status = LibrarySyncStatus::succeeded;
    s.stage = LibrarySyncStage::completed;
    return s;
}

// Usable with only album details left to fetch.
LibrarySyncState withIncompleteDetails(qint64 pending, LibrarySyncStatus status = LibrarySyncStatus::partial)
{
    // Starts from a succeeded state and changes what makes it incomplete. pending is what the sync
    // claims; the controller compares it with the albums actually left without songs.
    LibrarySyncState s = succeeded();
    s.status = status;
    s.metadataReady = true;
    s.onlyIncompleteAlbumDetails = true;
    s.catalogPublishedThisRun = true;
    s.pendingHydrationCount = pending;
    return s;
}

// Keeps the database and the cache reset real and fakes the rest through members that a test may
// change at any time. The counters and lists below record which of the controller's inputs were
// used, and with what.
class RequiredLibraryRebuildTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        serverId_ = addServer();
        exec(QStringLiteral("UPDATE server_config SET is_authenticated = 1"));
        server_ = ServerConfigModel{};
        // The configuration in memory has the id of the row in the database, so the sync state
        // written by publishGeneration belongs to this server.
        server_->id = serverId_;
        server_->url = QStringLiteral("https://music.example");
        server_->username = QStringLiteral("me");
        ASSERT_TRUE(QDir().mkpath(rollingRoot()));
        LibraryCacheResetService::Operations operations;
        // The reset deletes real files, so its root lies inside the test's own directory.
        operations.rollingRoots = QStringList{rollingRoot()};
        reset_ = std::make_unique<LibraryCacheResetService>(*db_, std::move(operations));
    }
    void TearDown() override
    {
        // The controller holds the database pointer and the callbacks into this fixture, so it
        // goes first.
        controller_.reset();
        DaoTest::TearDown();
    }

    QString rollingRoot() const { return dir_.filePath(QStringLiteral("rolling")); }

    // The catalogue as a finished sync leaves it.
    void publishGeneration(qint64 generation = 1)
    {
        // The UPDATE below changes nothing if the row is missing, so the row is made first.
        runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_));
        exec(QStringLiteral("UPDATE library_sync_state SET current_generation = ?, last_catalog_synced_at = 1700000000 "
                            "WHERE server_id = ?"),
             {generation, serverId_});
    }

    // The callbacks read the members when they are called and not when the controller is built. A
    // test can therefore change the network, the server or the outcome of a reset between two
    // steps without building a new controller.
    RequiredLibraryRebuildController::Inputs inputs()
    {
        RequiredLibraryRebuildController::Inputs in{
            .database = db_.get(),
            .readServer = [this] { return server_; },
            .readReachability = [this] { return reachability_; },
            .readNetworkPolicy = [this] { return policy_; },
            .resetLibraryCache = [this]() -> QCoro::Task<void> {
                // Counted before it can fail, so resets_ holds attempts: one failure and a
                // successful retry give 2.
                ++resets_;
                if (resetFailures_ > 0) {
                    --resetFailures_;
                    throw std::runtime_error("reset failed");
                }
                co_await reset_->reset();
            },
            .resetLibraryCacheForUpgrade = [this]() -> QCoro::Task<void> {
                // Clears the same things as the ordinary reset; the separate counter shows which
                // of the two the controller chose.
                ++upgradeResets_;
                co_await reset_->reset();
            },
            .recordLibraryCacheEpoch = [this]() -> QCoro::Task<void> {
                ++epochRecords_;
                co_return;
            },
            .recheckCacheUpgradeNeeded = [this]() -> QCoro::Task<bool> { co_return upgradeStillNeeded_; },
            .readLibraryCacheEpoch = []() -> QCoro::Task<std::optional<qint64>> { co_return 7; },
            .invalidateInitialSyncRequired = [this] { ++invalidations_; },
            .showInitialSyncCompletionWarning = [this] { ++warnings_; },
            .readoptPermanentDownloads = [this](bool all) { readoptions_ << all; },
            .signOut = [this](bool clearServerData) -> QCoro::Task<void> {
                // The argument is recorded before the possible failure, so signOuts_ counts
                // sign-outs that threw as well.
                signOuts_ << clearServerData;
                if (signOutThrows_) {
                    throw std::runtime_error("sign-out failed");
                }
                if (signOutTakesEffect_) {
                    // Having no server is how the controller sees that the sign-out took effect.
                    server_.reset();
                }
                co_return;
            },
            .reloadServerConfig = [this]() -> QCoro::Task<void> {
                // A reload reports back to the controller as a change of configuration, which is
                // what takes it to idle after a sign-out.
                controller_->onServerConfigChanged();
                co_return;
            },
        };
        // Both ways end in the same fake. Here the permission for metered networks comes from the
        // options, while syncNow gets it as an argument.
        in.sync.requestLibrarySync = [this](bool manual, bool silent, LibrarySyncRunOptions options) {
            return sync_.run({false, manual, silent, options, options.allowMeteredBroadOverride});
        };
        in.sync.waitForActiveRun = []() -> QCoro::Task<void> { co_return; };
        in.sync.syncNow = [this](bool allowMetered) { return sync_.run({true, true, false, {}, allowMetered}); };
        return in;
    }

    RequiredLibraryRebuildController& build(Reason reason)
    {
        // Replaces the controller of an earlier step. The start is only scheduled here and runs
        // once events are processed, so a test can still look at or change things before it.
        controller_ = std::make_unique<RequiredLibraryRebuildController>(reason, inputs());
        return *controller_;
    }
    // Builds and lets the start it schedules run to its end.
    RequiredLibraryRebuildController& buildAndSettle(Reason reason)
    {
        auto& c = build(reason);
        settle();
        return c;
    }
    void settle()
    {
        // Lets the scheduled start begin. Without this the wait could see a controller that is not
        // busy yet and return at once.
        QCoreApplication::processEvents();
        // A held run never becomes idle by itself, so complete hold before calling this or the
        // wait uses up its ten seconds.
        waitUntil([this] { return !controller_->isKeptAlive(); }, std::chrono::seconds(10));
        // Handles what the end of the run left in the queue.
        QCoreApplication::processEvents();
    }

    qint64 serverId_ = 0;
    // Empty means signed out.
    std::optional<ServerConfigModel> server_;
    ServerReachabilityStatus reachability_ = ServerReachabilityStatus::online;
    SyncNetworkPolicy policy_{NetworkType::wifi, false, true, true, true};
    FakeSync sync_;
    std::unique_ptr<LibraryCacheResetService> reset_;
    int resets_ = 0;
    // How many of the next resets throw; each failure takes one off.
    int resetFailures_ = 0;
    int upgradeResets_ = 0;
    int epochRecords_ = 0;
    // The answer to whether the caches still need an upgrade once the rebuild is through.
    bool upgradeStillNeeded_ = false;
    int invalidations_ = 0;
    int warnings_ = 0;
    // The argument of each call: true for every recognised set, false for a smaller choice.
    QList<bool> readoptions_;
    QList<bool> signOuts_;
    bool signOutThrows_ = false;
    // When false, the sign-out returns normally but the server stays.
    bool signOutTakesEffect_ = true;
    std::unique_ptr<RequiredLibraryRebuildController> controller_;
};

TEST_F(RequiredLibraryRebuildTest, TextFormsNameTheTypeAndTheValue)
{
    // The text is the type's name, a dot and the value's name; it is also what the failure
    // messages below print.
    EXPECT_EQ(toString(Reason::playbackRecovery), QStringLiteral("RequiredLibraryRebuildReason.playbackRecovery"));
    EXPECT_EQ(toString(Status::waitingForMobileConsent),
              QStringLiteral("RequiredLibraryRebuildStatus.waitingForMobileConsent"));
    EXPECT_EQ(toString(Failure::cacheRenewalPending), QStringLiteral("RequiredLibraryRebuildFailure.cacheRenewalPending"));
    // A message belongs to an incomplete failure only.
    EXPECT_FALSE(RequiredLibraryRebuildState::failed(Failure::signOutFailed, QStringLiteral("x")).message);
}

TEST_F(RequiredLibraryRebuildTest, EachReasonRequestsItsSyncAndAcceptsByItsRules)
{
    // The expected state follows from three things: what the sync answers, whether a generation is
    // published, and how many albums lack their songs.
    struct Case {
        const char* name;
        Reason reason;
        // A function, so each case gets a fresh state when its turn comes.
        std::function<LibrarySyncState()> result;
        bool publish; // the sync left a published generation
        // Albums the fake sync writes without songs; the controller's own count has to find the
        // same number.
        qint64 unhydratedAlbums;
        RequiredLibraryRebuildState expected;
        bool warning = false;
    };
    // A busy database also sets the failure category, which is what keeps its technical message
    // away from the user.
    auto failedWith = [](const char* message, bool busy) {
        LibrarySyncState s;
        s.status = LibrarySyncStatus::failed;
        s.errorMessage = QString::fromLatin1(message);
        if (busy) {
            s.failureCategory = QStringLiteral("databaseBusy");
        }
        return s;
    };
    const auto complete = RequiredLibraryRebuildState::of(Status::complete);
    // Without an argument, the expected failure has no message at all.
    const auto incomplete = [](std::optional<QString> m = std::nullopt) {
        return RequiredLibraryRebuildState::failed(Failure::incomplete, std::move(m));
    };
    // The pending count has to agree with the database. With two albums unhydrated, a sync that
    // reports 2 is accepted with a warning, and one that reports 3 ends as incomplete. A succeeded
    // status is not enough either: with nothing published, or with a candidate still staged, the
    // verification fails.
    const Case cases[] = {
        {"manual reset, succeeded", Reason::manualCacheReset, succeeded, true, 0, complete},
        {"playback recovery, succeeded", Reason::playbackRecovery, succeeded, true, 0, complete},
        {"a succeeded sync that published nothing fails verification", Reason::manualCacheReset, succeeded, false, 0,
         incomplete()},
        {"a candidate left staged fails verification",
         Reason::playbackRecovery, succeeded, true, 0, incomplete()},
        {"partial without usable details is never accepted", Reason::manualCacheReset,
         [] {
             LibrarySyncState s = succeeded();
             s.status = LibrarySyncStatus::partial;
             s.errorMessage = QStringLiteral("Some albums failed");
             return s;
         },
         true, 0, incomplete(QStringLiteral("Some albums failed"))},
        {"incomplete details whose count matches", Reason::manualCacheReset, [] { return withIncompleteDetails(2); },
         true, 2, complete, true},
        {"incomplete details whose count differs", Reason::manualCacheReset, [] { return withIncompleteDetails(3); },
         true, 2, incomplete()},
        {"a failure keeps its message", Reason::playbackRecovery, [&] { return failedWith("Server said no", false); },
         true, 0, incomplete(QStringLiteral("Server said no"))},
        {"a busy database gives no message", Reason::playbackRecovery,
         [&] { return failedWith("database is locked", true); }, true, 0, incomplete()},
        {"first sign-in, fully usable", Reason::initialLogin, succeeded, true, 0, complete},
        {"first sign-in, usable with incomplete details", Reason::initialLogin,
         [] { return withIncompleteDetails(2, LibrarySyncStatus::succeeded); }, true, 2, complete, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, so state and albums of the case before have to go.
        exec(QStringLiteral("DELETE FROM library_sync_state"));
        exec(QStringLiteral("DELETE FROM albums"));
        sync_ = FakeSync{};
        sync_.answer = c.result();
        warnings_ = 0;
        readoptions_.clear();
        if (c.publish) {
            publishGeneration();
        }
        // This case is found by the word "candidate" in its name, so keep the word there, and out
        // of the other names. The row it updates comes from publishGeneration, so publish must be
        // true as well.
        if (QString::fromLatin1(c.name).contains(QStringLiteral("candidate"))) {
            exec(QStringLiteral("UPDATE library_sync_state SET candidate_generation = 2, candidate_status = 'staging'"));
        }
        // The sync leaves these albums without their songs.
        const qint64 unhydrated = c.unhydratedAlbums;
        // Written during the run and not before it, because the rebuild clears the library first
        // and would remove them.
        sync_.writes = [this, unhydrated]() -> QCoro::Task<void> {
            for (qint64 i = 0; i < unhydrated; ++i) {
                SqlParams params;
                params.push_back(SqlValue(QStringLiteral("al%1").arg(i)));
                co_await db_->execute(QStringLiteral("INSERT INTO albums (id, name, songs_hydrated) VALUES (?, 'A', 0)"),
                                      std::move(params));
            }
        };
        const auto& controller = buildAndSettle(c.reason);
        // The whole state is compared, message included; the text after it names the status that
        // came instead.
        EXPECT_EQ(controller.state(), c.expected) << toString(controller.state().status).toStdString();
        // A result that is not accepted must not lead to a second sync by itself.
        ASSERT_EQ(sync_.calls.size(), 1);
        const auto& call = sync_.calls.first();
        if (c.reason == Reason::initialLogin) {
            // The row shows a published generation: a forced full sync.
            EXPECT_FALSE(call.viaSyncNow);
        } else {
            // A rebuild after clearing is a full sync that the user can see, marked as coming from
            // the cache reset.
            EXPECT_TRUE(call.manual);
            EXPECT_FALSE(call.silent);
            EXPECT_TRUE(call.options.forceFull);
            EXPECT_EQ(call.options.repairOrigin, SyncRunOrigin::cacheReset);
        }
        EXPECT_EQ(warnings_, c.warning ? 1 : 0);
        // Permanent downloads are adopted again after a complete first sign-in. With album details
        // missing, the argument is false, as not every set can be judged yet.
        if (c.reason == Reason::initialLogin && c.expected == complete) {
            ASSERT_EQ(readoptions_.size(), 1);
            EXPECT_EQ(readoptions_.first(), !c.warning) << "every recognised set only after a full library";
        }
    }
}

TEST_F(RequiredLibraryRebuildTest, TheManualResetEmptiesTheRollingCacheAndTheLibraryButKeepsDownloads)
{
    const QString rolling = QDir(rollingRoot()).filePath(QStringLiteral("a.opus"));
    const QString download = dir_.filePath(QStringLiteral("kept.flac"));
    // One finished and one partial file in the rolling cache, and a download outside it, so the
    // test shows that both kinds of rolling file go.
    for (const QString& path : {rolling, rolling + QStringLiteral(".part"), download}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    addSong(QStringLiteral("s1"), QStringLiteral("al1"));
    addSong(QStringLiteral("s2"), QStringLiteral("al1"));
    // s1 is cached as rolling and s2 as permanent, so files and table rows can be checked against
    // each other.
    addCachedTrack(QStringLiteral("s1"), QStringLiteral("rolling"), rolling);
    addCachedTrack(QStringLiteral("s2"), QStringLiteral("permanent"), download);
    publishGeneration();
    sync_.answer = succeeded();

    const auto& controller = buildAndSettle(Reason::manualCacheReset);
    EXPECT_EQ(controller.state().status, Status::complete);
    EXPECT_FALSE(QFile::exists(rolling));
    EXPECT_FALSE(QFile::exists(rolling + QStringLiteral(".part")));
    EXPECT_TRUE(QFile::exists(download));
    // The download keeps its table row as well as its file; either one alone would be of no use.
    EXPECT_EQ(texts(QStringLiteral("SELECT cache_type FROM cached_tracks ORDER BY song_id")),
              QStringList{QStringLiteral("permanent")});
    // Counts only songs that are not provisional, so a provisional row kept for the download would
    // be allowed. The fake sync writes nothing, so whatever is left here survived the clearing.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM songs WHERE is_provisional = 0")), 0);
    // A manual reset must not take the way of the upgrade.
    EXPECT_EQ(upgradeResets_, 0);
}

TEST_F(RequiredLibraryRebuildTest, ACacheUpgradeRecordsTheEpochAndFailsWhileAnUpgradeIsStillNeeded)
{
    publishGeneration();
    sync_.answer = succeeded();
    // The sync succeeds, yet the check afterwards still asks for an upgrade, so the rebuild may
    // not count as complete.
    upgradeStillNeeded_ = true;
    auto& controller = buildAndSettle(Reason::cacheUpgrade);
    EXPECT_EQ(controller.state(), RequiredLibraryRebuildState::failed(Failure::cacheRenewalPending));
    EXPECT_EQ(upgradeResets_, 1);
    EXPECT_EQ(resets_, 0);
    // The epoch is recorded even though the rebuild ends as pending.
    EXPECT_EQ(epochRecords_, 1);
    ASSERT_EQ(sync_.calls.size(), 1);
    // Unlike a manual reset, an upgrade leaves the origin at its default.
    EXPECT_EQ(sync_.calls.first().options.repairOrigin, LibrarySyncRunOptions{}.repairOrigin);

    upgradeStillNeeded_ = false;
    // The retry runs the sync and the check again, but not the clearing.
    runTask(controller.retry());
    EXPECT_EQ(controller.state().status, Status::complete);
    EXPECT_EQ(upgradeResets_, 1) << "the caches of this generation are cleared already";
}

TEST_F(RequiredLibraryRebuildTest, AFirstSignInNeverClearsAndSyncsByWhetherTheServerHasLocalData)
{
    sync_.answer = succeeded();
    buildAndSettle(Reason::initialLogin);
    // A first sign-in has no old library to throw away, so neither kind of reset may run.
    EXPECT_EQ(resets_ + upgradeResets_, 0);
    ASSERT_EQ(sync_.calls.size(), 1);
    EXPECT_TRUE(sync_.calls.first().viaSyncNow) << "never synced: the ordinary sync";

    sync_.calls.clear();
    // A time of the last sync is enough to show that this server has local data, and the next
    // start asks for a full sync instead.
    server_->lastSynced = QDateTime::currentDateTimeUtc();
    runTask(controller_->start());
    ASSERT_EQ(sync_.calls.size(), 1);
    EXPECT_FALSE(sync_.calls.first().viaSyncNow);
    EXPECT_TRUE(sync_.calls.first().options.forceFull);
}

TEST_F(RequiredLibraryRebuildTest, TheNetworkGateWaitsAndTheListenersStartAgain)
{
    publishGeneration();
    sync_.answer = succeeded();
    reachability_ = ServerReachabilityStatus::offline;
    auto& controller = buildAndSettle(Reason::playbackRecovery);
    EXPECT_EQ(controller.state().status, Status::waitingForNetwork);
    // Clearing comes before the network gate: the caches are already gone while the sync still
    // waits.
    EXPECT_EQ(resets_, 1);

    // The member and the event disagree on purpose. The controller must read the current state
    // again instead of trusting the argument, and so ends in checkingNetwork.
    reachability_ = ServerReachabilityStatus::checking;
    controller.onReachabilityChanged(ServerReachabilityStatus::online);
    settle();
    EXPECT_EQ(controller.state().status, Status::checkingNetwork);

    reachability_ = ServerReachabilityStatus::online;
    // Online is not enough on a metered network; the sync now waits for the user's consent.
    policy_.metered = true;
    controller.onReachabilityChanged(ServerReachabilityStatus::online);
    settle();
    EXPECT_EQ(controller.state().status, Status::waitingForMobileConsent);
    // Three passes through the gate, and none of them started a sync.
    EXPECT_TRUE(sync_.calls.isEmpty());

    // The consent goes to the sync as its permission for metered networks.
    runTask(controller.startUsingMobileData());
    EXPECT_EQ(controller.state().status, Status::complete);
    ASSERT_EQ(sync_.calls.size(), 1);
    EXPECT_TRUE(sync_.calls.first().allowMetered);
    EXPECT_EQ(resets_, 1) << "cleared once in this generation";

    // Waiting for consent ends by itself on an unmetered network.
    sync_.calls.clear();
    // The consent held for that one run: an ordinary start on the same network asks again.
    runTask(controller.start());
    EXPECT_EQ(controller.state().status, Status::waitingForMobileConsent);
    policy_.metered = false;
    // No call from the user is needed here; the change of policy alone starts the run, and without
    // the metered permission.
    controller.onNetworkPolicyChanged(policy_);
    settle();
    EXPECT_EQ(controller.state().status, Status::complete);
    ASSERT_EQ(sync_.calls.size(), 1);
    EXPECT_FALSE(sync_.calls.first().allowMetered);
}

TEST_F(RequiredLibraryRebuildTest, RunsJoinAndRetriesClearOnlyAfterAResetFailure)
{
    publishGeneration();
    sync_.answer = succeeded();
    // Holds the first sync, so the two calls below arrive while it is still running.
    sync_.hold = Completer<Unit>();
    auto& controller = build(Reason::manualCacheReset);
    QCoreApplication::processEvents();
    // Waits for the recorded call and not for the end of the run, which cannot come before the
    // hold is completed.
    waitUntil([this] { return !sync_.calls.isEmpty(); });
    EXPECT_EQ(controller.state().status, Status::syncing);
    EXPECT_TRUE(controller.isKeptAlive());
    // share keeps the started task, so both can be waited for after the gate opens. Waiting for
    // either one now would block the test.
    auto second = share(controller.start());
    auto third = share(controller.startUsingMobileData());
    sync_.hold->complete();
    runTask(second.wait());
    runTask(third.wait());
    // The hold is completed once and both callers return, since they wait for the same run.
    EXPECT_EQ(sync_.calls.size(), 1) << "the calls joined the run in flight";
    EXPECT_FALSE(sync_.calls.first().allowMetered) << "the joined permission has no effect";
    EXPECT_EQ(controller.state().status, Status::complete);
    EXPECT_FALSE(controller.isKeptAlive());

    // incomplete, then a retry: no second clearing.
    sync_.hold.reset();
    // From here on the syncs run through, and the next one fails without a message.
    sync_.answer.status = LibrarySyncStatus::failed;
    runTask(controller.retry());
    EXPECT_EQ(controller.state().failure, Failure::incomplete);
    sync_.answer = succeeded();
    runTask(controller.retry());
    EXPECT_EQ(controller.state().status, Status::complete);
    // Three syncs so far and one clearing: an incomplete result does not undo the reset that came
    // before it.
    EXPECT_EQ(resets_, 1);

    // A failed reset: cacheResetFailed; the retry clears again.
    resets_ = 0;
    resetFailures_ = 1;
    server_->username = QStringLiteral("other"); // a new identity rebuilds
    controller.onServerConfigChanged();
    // The change takes effect at once; the new rebuild itself is scheduled and starts in settle.
    EXPECT_EQ(controller.state().status, Status::idle);
    settle();
    EXPECT_EQ(controller.state(), RequiredLibraryRebuildState::failed(Failure::cacheResetFailed));
    // The state does not carry the reason for the failure, so the log is the only place to find
    // it.
    bool logged = false;
    for (const auto& e : AppLogger::warningEntries()) {
        logged |= e.text.contains(QStringLiteral("Library cache reset failed: "));
    }
    EXPECT_TRUE(logged);
    runTask(controller.retry());
    EXPECT_EQ(controller.state().status, Status::complete);
    // The attempt that failed and the retry. A reset that did not succeed does not count as done.
    EXPECT_EQ(resets_, 2);
}

TEST_F(RequiredLibraryRebuildTest, NoServerMeansIdleAndASyncFailureIsAState)
{
    server_.reset();
    auto& controller = buildAndSettle(Reason::manualCacheReset);
    // An explicit start must be as harmless without a server as the scheduled one.
    runTask(controller.start());
    EXPECT_EQ(controller.state().status, Status::idle);
    EXPECT_TRUE(sync_.calls.isEmpty());
    EXPECT_EQ(resets_, 0);

    server_ = ServerConfigModel{};
    server_->id = serverId_;
    sync_.throws = true;
    // A server that appears later starts the rebuild by itself; nobody calls start here.
    controller.onServerConfigChanged();
    settle();
    // The sync's exception ends as an incomplete state without its text, which goes to the log
    // instead.
    EXPECT_EQ(controller.state(), RequiredLibraryRebuildState::failed(Failure::incomplete));
    bool logged = false;
    for (const auto& e : AppLogger::warningEntries()) {
        logged |= e.text.contains(QStringLiteral("Library rebuild failed: "));
    }
    EXPECT_TRUE(logged);
}

TEST_F(RequiredLibraryRebuildTest, CancelAndSignOutIgnoresTheRunningSyncAndReportsASignOutThatDidNotTakeEffect)
{
    publishGeneration();
    // If the old run still counted, its failed result would turn the state into incomplete further
    // down.
    sync_.answer.status = LibrarySyncStatus::failed;
    sync_.hold = Completer<Unit>();
    auto& controller = build(Reason::playbackRecovery);
    // settle() cannot be used yet, because the held sync keeps the controller busy.
    QCoreApplication::processEvents();
    waitUntil([this] { return !sync_.calls.isEmpty(); });
    ASSERT_EQ(controller.state().status, Status::syncing);

    // The sign-out leaves the server in place.
    signOutTakesEffect_ = false;
    runTask(controller.cancelAndSignOut());
    EXPECT_EQ(controller.state(), RequiredLibraryRebuildState::failed(Failure::signOutFailed));
    ASSERT_EQ(signOuts_.size(), 1);
    EXPECT_FALSE(signOuts_.first()) << "local data stays";
    // The demand for a first sync is dropped even though the sign-out had no effect.
    EXPECT_EQ(invalidations_, 1);
    // The old run ends and changes nothing.
    sync_.hold->complete();
    settle();
    EXPECT_EQ(controller.state(), RequiredLibraryRebuildState::failed(Failure::signOutFailed));

    // A sign-out that throws: the caller gets it, and the page can try again
    // instead of waiting in "cancelling" for good.
    signOutThrows_ = true;
    // The exception reaches the caller and the state changes as well, so the page can offer
    // another try even if nobody handles the error.
    EXPECT_THROW(runTask(controller.cancelAndSignOut()), std::runtime_error);
    EXPECT_EQ(controller.state(), RequiredLibraryRebuildState::failed(Failure::signOutFailed));
    // A controller still marked as busy after the exception would stay alive for nothing.
    EXPECT_FALSE(controller.isKeptAlive());
    EXPECT_EQ(signOuts_.size(), 2);
    signOutThrows_ = false;
    signOutTakesEffect_ = false;
    runTask(controller.cancelAndSignOut());
    EXPECT_EQ(signOuts_.size(), 3) << "a second try signs out again";

    // A sign-out that took effect: rebuilt to idle, nothing starts.
    signOutThrows_ = false;
    signOutTakesEffect_ = true;
    // A new controller, as the old one has already given up its run; the hold was completed
    // before, so its sync runs through.
    auto& fresh = build(Reason::playbackRecovery);
    settle();
    runTask(fresh.cancelAndSignOut());
    // The fake sign-out clears the server and the reload reports the change, which leads to idle
    // instead of signOutFailed.
    EXPECT_EQ(fresh.state().status, Status::idle);
}

} // namespace
} // namespace tarlo
