/*
 * Exercises DownloadService against a real test database, with a recording worker in place of the
 * code that would move files. The fixture builds the service with input callbacks that read its
 * own members, so a test changes the network, the settings or the clock by assigning a member and
 * then calls the service. Results are read from three places: the service's getters, the names of
 * the calls the worker recorded, and rows in the database. Much of the work is asynchronous, so
 * tests drive it with runTask or poll with waitUntil, and coroutines they leave suspended must be
 * released before their locals go away.
 */
#include "features/downloads/data/download_service.h"

#include "api/subsonic_api_client.h"
#include "common/file_moves.h"
#include "database/daos/app_settings_dao.h"
#include "database/dao_test_fixture.h"
#include "features/downloads/download_worker_test_fixture.h"
#include "features/downloads/recording_download_worker.h"
#include "support/event_flush.h"
#include "support/loopback_http_server.h"

#include <QNetworkAccessManager>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Gives each test one service whose surroundings are plain members. The defaults describe an
// online, unmetered device with no restrictions, so a test only assigns what differs.
class DownloadServiceTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        client_ = std::make_unique<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                      QStringLiteral("http://127.0.0.1:9"));
    }
    void TearDown() override
    {
        // Disposal is awaited while the database and the worker still exist, because the service
        // was built on both. The worker is declared after the service, so leaving this to member
        // destruction would destroy the worker first. The check covers a test that never built a
        // service.
        if (service_) {
            runTask(service_->dispose());
            service_.reset();
        }
        DaoTest::TearDown();
    }

    // Call this once per test: a second call would replace the first service without awaiting its
    // dispose. Rows and settings that the service should find at startup have to be written before
    // its ready runs.
    DownloadService& makeService()
    {
        DownloadServiceInputs inputs = offlineDownloadInputs(databasePath(), dir_.filePath(QStringLiteral("support")));
        // A null client is how the service sees that it is offline; this is separate from
        // network_, which feeds the networkAvailable input.
        inputs.apiClient = [this] { return online_ ? client_ : nullptr; };
        inputs.networkAvailable = [this] { return network_; };
        inputs.unmeteredNetwork = [this] { return unmetered_; };
        inputs.wifiOnlyDownloads = [this] { return wifiOnly_; };
        inputs.customDownloadFolderEnabled = [this] { return customEnabled_; };
        inputs.useLrclib = [this] { return useLrclib_; };
        inputs.lrclibRateLimitedUntil = [this] { return rateLimitedUntil_; };
        // Short durations let the tests wait for real timers. The 100 ms entry is the folder
        // recheck, and the folder test also waits past that length to show that no recheck came,
        // so change the two together.
        inputs.timings = {std::chrono::milliseconds(300), std::chrono::milliseconds(100), std::chrono::milliseconds(500)};
        // The progress throttle reads this hand-driven clock and stands still until a test
        // advances clockMs_. The playback hold runs on real time instead, as its test never
        // touches the clock.
        inputs.options.monotonicMs = [this] { return clockMs_; };
        service_ = std::make_unique<DownloadService>(*db_, inputs);
        // The service gets a plain pointer; the fixture keeps ownership of the worker.
        service_->setWorker(&worker_);
        return *service_;
    }

    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<DownloadService> service_;
    RecordingDownloadWorker worker_;
    bool online_ = true;
    bool network_ = true;
    bool unmetered_ = true;
    bool wifiOnly_ = false;
    bool customEnabled_ = false;
    bool useLrclib_ = true;
    // Empty means no rate limit. The backfill test's lyrics pass fills it in, and the service then
    // reads it back through its input.
    std::optional<QDateTime> rateLimitedUntil_;
    qint64 clockMs_ = 0;
};

TEST_F(DownloadServiceTest, PlaybackHoldIsSetOncePerSongAndNeverExtended)
{
    auto& service = makeService();
    service.holdForPlayback(true, QStringLiteral("a"));
    EXPECT_TRUE(service.playbackHoldActive());
    // Another song while it runs: not extended, so its remaining time only shrinks.
    ASSERT_TRUE(waitUntil([&] { return service.playbackHoldRemaining() < std::chrono::milliseconds(250); }));
    // Taken once less than 250 ms are left. Had song b restarted the hold, the remainder would
    // jump up again and the comparison below would fail.
    const auto remaining = service.playbackHoldRemaining();
    service.holdForPlayback(true, QStringLiteral("b"));
    EXPECT_LE(service.playbackHoldRemaining(), remaining);
    ASSERT_TRUE(waitUntil([&] { return !service.playbackHoldActive(); }));
    // Expiry alone starts the queue again, without any call from the player. This is the first of
    // the two pumps counted in this test.
    EXPECT_TRUE(waitUntil([&] { return worker_.count(QStringLiteral("pump")) == 1; }));
    // The same song again gets no second hold.
    service.holdForPlayback(true, QStringLiteral("a"));
    EXPECT_FALSE(service.playbackHoldActive());
    // A song that has not held before may start a new hold once the earlier one has run out.
    service.holdForPlayback(true, QStringLiteral("c"));
    EXPECT_TRUE(service.playbackHoldActive());
    bool released = false;
    // The closure is kept in a named variable because the coroutine reaches its captures through
    // it after suspending. A temporary closure would be gone by the time the wait resumes.
    auto waiter = [&]() -> QCoro::Task<void> {
        co_await service.waitForPlaybackHold();
        released = true;
    };
    // QCoro tasks start running when called, so the waiter is already suspended on the hold before
    // the next step releases it.
    auto waiting = waiter();
    // Leaving the loading state releases at once and pumps.
    service.holdForPlayback(false, QStringLiteral("c"));
    EXPECT_FALSE(service.playbackHoldActive());
    // Two pumps in total: one from the hold that expired and one from this early release.
    EXPECT_TRUE(waitUntil([&] { return released && worker_.count(QStringLiteral("pump")) == 2; }));
}

TEST_F(DownloadServiceTest, TransferSlots)
{
    auto& service = makeService();
    // One combination of inputs and the number of transfers it should allow. The name only labels
    // a failure.
    struct Case {
        const char* name;
        bool paused, problem, network, wifiOnly, unmetered;
        qint64 max;
        int expected;
    };
    // The requested maximum is first brought into 1 to 4, so 9 gives 4 and 0 gives 1. A metered
    // network then cuts 3 down to 1, or to 0 when only Wi-Fi is allowed. Being offline, paused or
    // having a folder problem gives 0 whatever the maximum is.
    const Case cases[] = {
        {"desktop", false, false, true, false, true, 3, 3},
        {"clamped high", false, false, true, false, true, 9, 4},
        {"clamped low", false, false, true, false, true, 0, 1},
        {"metered", false, false, true, false, false, 3, 1},
        {"metered wifi only", false, false, true, true, false, 3, 0},
        {"unmetered wifi only", false, false, true, true, true, 3, 3},
        {"offline", false, false, false, false, true, 3, 0},
        {"paused", true, false, true, false, true, 3, 0},
        {"folder problem", false, true, true, false, true, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.setPausedFlag(c.paused);
        // Each row sets all the inputs again, with nullopt clearing the problem, so no row depends
        // on the one before it.
        service.setFolderProblem(c.problem ? std::optional(DownloadFolderProblem::missing) : std::nullopt, true, false);
        network_ = c.network;
        wifiOnly_ = c.wifiOnly;
        unmetered_ = c.unmetered;
        service.setMaxConcurrent(c.max);
        EXPECT_EQ(service.allowedConcurrentTransfers(), c.expected);
    }
    // With no stored setting the limit is 2.
    EXPECT_EQ(DownloadService::clampConcurrency(std::nullopt), 2);
}

TEST_F(DownloadServiceTest, FolderProblemsAreStreamedMarkedAndRechecked)
{
    auto& service = makeService();
    // Collects each value the subscription delivers. A new subscriber gets the current state
    // during the subscribe call itself, which is why one nullopt is expected before anything has
    // changed.
    QList<std::optional<DownloadFolderProblem>> seen;
    QObject context;
    service.subscribeFolderProblems(&context, [&](std::optional<DownloadFolderProblem> p) { seen << p; });
    EXPECT_EQ(seen, (QList<std::optional<DownloadFolderProblem>>{std::nullopt}));

    // A running transfer is kept when noSpace is recorded without cancelling.
    Completer<Unit> release;
    // Keeps the transfer running until release completes. It deliberately ignores its cancel
    // token, so the row stays active while the cancel reason is inspected.
    worker_.transferBody = [&](DownloadQueueTableData) -> QCoro::Task<void> { co_await release.wait(); };
    DownloadQueueTableData row;
    row.id = 7;
    row.songId = QStringLiteral("s7");
    service.startWorker(row);
    ASSERT_TRUE(service.isTransferActive(7));
    // Recording noSpace keeps this byte count, while the switch to another problem further down
    // resets it to 0.
    service.setRequiredFreeBytes(123);
    service.setFolderProblem(DownloadFolderProblem::noSpace, false, true);
    // The second argument of setFolderProblem was false, so the running transfer has neither a
    // cancel reason nor a cancelled token.
    EXPECT_FALSE(service.cancelReasonFor(7));
    EXPECT_FALSE(service.cancelTokenFor(7)->isCancelled());
    EXPECT_EQ(service.requiredFreeBytes(), 123);
    EXPECT_EQ(service.failureReasonForFolderProblem(), DownloadFailureReason::noSpace);
    EXPECT_TRUE(waitUntil([&] { return worker_.count(QStringLiteral("markQueued")) == 1; }));
    // The 5 s recheck (100 ms here) runs the re-evaluation.
    EXPECT_TRUE(waitUntil([&] { return worker_.count(QStringLiteral("reevaluate")) == 1; }));

    // Any other problem clears the bytes and cancels with requeue.
    service.setFolderProblem(DownloadFolderProblem::inaccessible, true, false);
    // The required byte count belongs to noSpace only, so it must not survive into a different
    // problem.
    EXPECT_EQ(service.requiredFreeBytes(), 0);
    EXPECT_EQ(service.cancelReasonFor(7), _CancelReason::requeue);
    // The token carries the reason as text, and it has to agree with the enum value checked above
    // it.
    EXPECT_EQ(service.cancelTokenFor(7)->reason(), QStringLiteral("requeue"));
    EXPECT_TRUE(service.folderCheckSuspended());
    EXPECT_EQ(service.failureReasonForFolderProblem(), DownloadFailureReason::permission);
    // Past the 100 ms recheck a running timer would have made: suspended.
    ASSERT_TRUE(waitPastTimersOf(std::chrono::milliseconds(100)));
    // Still the single re-evaluation from the noSpace phase: while checks are suspended, no timer
    // adds another.
    EXPECT_EQ(worker_.count(QStringLiteral("reevaluate")), 1);

    // Repeating a notice for the same problem is dropped. Here inaccessible is announced twice but
    // arrives once, then the problem is cleared and missing is announced, which leaves two
    // notices.
    QList<DownloadFolderProblem> notices;
    QObject::connect(&service, &DownloadService::folderNotice, &context, [&](DownloadFolderProblem p) { notices << p; });
    service.announceFolderNotice(DownloadFolderProblem::inaccessible);
    service.announceFolderNotice(DownloadFolderProblem::inaccessible);
    service.setFolderProblem(std::nullopt);
    service.announceFolderNotice(DownloadFolderProblem::missing);
    EXPECT_EQ(notices, (QList<DownloadFolderProblem>{DownloadFolderProblem::inaccessible, DownloadFolderProblem::missing}));
    EXPECT_EQ(seen, (QList<std::optional<DownloadFolderProblem>>{std::nullopt, DownloadFolderProblem::noSpace,
                                                                 DownloadFolderProblem::inaccessible, std::nullopt}));
    // The suspended transfer refers to this local, so it is let go and seen to end before the test
    // returns.
    release.complete();
    EXPECT_TRUE(waitUntil([&] { return !service.isTransferActive(7); }));
}

TEST_F(DownloadServiceTest, ProgressIsThrottled)
{
    auto& service = makeService();
    // Progress is stored in this row, so its id has to match the one given to the reporter below.
    exec(QStringLiteral("INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's', 'downloading', 1)"));
    DownloadQueueTableData row;
    row.id = 1;
    // Reads the stored value from the database, so the checks cover the write and not just the
    // service's memory.
    auto progress = [&] { return runTask(db_->select<double>(QStringLiteral("SELECT progress FROM download_queue WHERE id = 1"), {},
                                                              [](const Statement& s) { return s.columnDouble(0); })).front(); };
    // The 1000 is the estimated size, used when a transcoded transfer has no known length. The
    // last argument says whether the transfer is transcoded.
    auto report = service.progressReporter(row, QStringLiteral("Song"), 1000, false);
    report(10, 0); // no length, not transcoding: nothing to measure
    // 100 of 1000 bytes is stored as 0.1, and the throttle interval counts from this report.
    report(100, 1000);
    ASSERT_TRUE(waitUntil([&] { return progress() == 0.1; }));
    clockMs_ += 100;
    report(500, 1000); // within 500 ms
    // A skipped write gives nothing to poll for, so a short real wait gives a wrong write time to
    // show up.
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(progress(), 0.1);
    // Now 600 ms have passed on the test clock since the stored report, so 505 of 1000 gets
    // through as 0.505.
    clockMs_ += 500;
    report(505, 1000);
    ASSERT_TRUE(waitUntil([&] { return progress() == 0.505; }));
    report(1000, 1000); // the end is always reported
    ASSERT_TRUE(waitUntil([&] { return progress() == 1.0; }));
    EXPECT_EQ(service.progressByRow().value(1), (DownloadService::RowProgress{1000, QStringLiteral("Song"), 1000}));

    // Transcoded without a length: the estimate, never past 0.99.
    auto transcoded = service.progressReporter(row, QStringLiteral("Song"), 1000, true);
    // 5000 bytes against an estimate of 1000 would be 5.0 and is capped at 0.99, since an estimate
    // can't prove the end was reached. The clock has not moved since the last report, yet the
    // first report of a new reporter is still stored.
    transcoded(5000, -1);
    ASSERT_TRUE(waitUntil([&] { return progress() == 0.99; }));
}

TEST_F(DownloadServiceTest, StorageLockRunsTasksOneAtATimeInOrder)
{
    auto& service = makeService();
    QStringList order;
    int running = 0;
    int peak = 0;
    // Builds a task that notes how many tasks run at once, waits, records its name and then
    // returns its duration or throws. The name, duration and flag are copied because they are
    // parameters of the outer call, while the counters are shared by reference.
    auto job = [&](QString name, int ms, bool fail) -> std::function<QCoro::Task<int>()> {
        return [&, name, ms, fail]() -> QCoro::Task<int> {
            ++running;
            peak = std::max(peak, running);
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(ms);
            co_await qCoro(timer).waitForTimeout();
            --running;
            // Recorded before the throw, so the failing task also appears in the order.
            order << name;
            if (fail) {
                throw std::runtime_error("boom");
            }
            co_return ms;
        };
    };
    std::optional<int> a;
    bool bFailed = false;
    std::optional<int> c;
    // The durations fall from 80 to 10 to 5 ms, so without the lock the tasks would finish as c,
    // b, a. The expected a, b, c can therefore only come from queueing.
    auto first = [&]() -> QCoro::Task<void> { a = co_await service.runExclusive<int>(job(QStringLiteral("a"), 80, false)); };
    auto second = [&]() -> QCoro::Task<void> {
        try {
            // The exception has to reach this caller and still free the lock, or c would never
            // run.
            co_await service.runExclusive<int>(job(QStringLiteral("b"), 10, true));
        } catch (const std::runtime_error&) {
            bFailed = true;
        }
    };
    auto third = [&]() -> QCoro::Task<void> { c = co_await service.runExclusive<int>(job(QStringLiteral("c"), 5, false)); };
    // Each call runs up to its first suspension, so a holds the lock and b and c queue behind it
    // in this order.
    auto t1 = first();
    auto t2 = second();
    auto t3 = third();
    ASSERT_TRUE(waitUntil([&] { return a && bFailed && c; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(peak, 1);
}

TEST_F(DownloadServiceTest, ReadyIsSharedAndRecoveryWaitsForAUsableFolder)
{
    auto& service = makeService();
    worker_.folderUsable = false;
    // Both calls are made before either is awaited, so the second joins the run already in
    // progress and the folder is checked once.
    auto one = service.ready();
    auto two = service.ready();
    runTask(std::move(one));
    runTask(std::move(two));
    EXPECT_EQ(worker_.count(QStringLiteral("ensureFolder")), 1);
    // An unusable folder postpones the recovery and leaves it pending; ready still completes
    // normally.
    EXPECT_EQ(worker_.count(QStringLiteral("recovery:0")), 0);
    EXPECT_TRUE(service.recoveryPending());
    // Still subscribed to the queue: a new row pumps.
    const int pumps = worker_.count(QStringLiteral("pump"));
    exec(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES ('s', 'queued', 1)"));
    EXPECT_TRUE(waitUntil([&] { return worker_.count(QStringLiteral("pump")) > pumps; }));

    // A later check runs the recovery, in order; the sweep only with the
    // custom folder off.
    worker_.calls.clear();
    // folderUsable is still false here: runStartupRecovery does not repeat the folder check, so
    // deciding when to call it is up to the caller.
    runTask(service.runStartupRecovery());
    EXPECT_EQ(worker_.calls, (QStringList{QStringLiteral("recovery:0"), QStringLiteral("recovery:1"), QStringLiteral("recovery:2"),
                                          QStringLiteral("recovery:3"), QStringLiteral("recovery:4"), QStringLiteral("recovery:5")}));
    EXPECT_FALSE(service.recoveryPending());

    // After it ended, ready runs its body again.
    worker_.folderUsable = true;
    customEnabled_ = true;
    worker_.calls.clear();
    runTask(service.ready());
    EXPECT_EQ(worker_.count(QStringLiteral("ensureFolder")), 1);
    // Step 4 is the sweep. It is skipped with the custom folder on, and the step after it still
    // runs.
    EXPECT_EQ(worker_.count(QStringLiteral("recovery:4")), 0);
    EXPECT_EQ(worker_.count(QStringLiteral("recovery:5")), 1);
}

TEST_F(DownloadServiceTest, SettingsChangesReachTheService)
{
    // Written before the service exists, so the 3 seen after ready must have been loaded from the
    // database.
    AppSettingsDao settings(*db_);
    runTask(settings.setMaxConcurrentDownloads(3));
    auto& service = makeService();
    runTask(service.ready());
    EXPECT_EQ(service.maxConcurrent(), 3);
    EXPECT_FALSE(service.paused());
    // The change goes through the settings DAO and not through the service, so it can only arrive
    // by way of the service's watch on the table.
    runTask(settings.setDownloadsPaused(true));
    EXPECT_TRUE(waitUntil([&] { return worker_.count(QStringLiteral("setPaused:1")) == 1; }));
    runTask(settings.setMaxConcurrentDownloads(9));
    EXPECT_TRUE(waitUntil([&] { return service.maxConcurrent() == 4; }));
    // Stopped: changes no longer reach it.
    runTask(service.stopAndWait());
    runTask(settings.setDownloadsPaused(false));
    // Nothing is expected to happen, so there is no condition to poll; the wait gives a stray
    // notification time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(worker_.count(QStringLiteral("setPaused:0")), 0);
}

TEST_F(DownloadServiceTest, ThePauseSwitchIsStoredFirstThenApplied)
{
    auto& service = makeService();
    runTask(service.ready());

    runTask(service.setPaused(true));
    // The helper returns the number the query yields, so 1 here is the stored paused flag and not
    // a number of rows.
    EXPECT_EQ(count(QStringLiteral("SELECT downloads_paused FROM app_settings")), 1);
    // At least one rather than exactly one, since the watch on the settings may deliver the same
    // change as well.
    EXPECT_GE(worker_.count(QStringLiteral("setPaused:1")), 1) << "applied before the call ends";

    // A store that fails changes nothing of the running service.
    worker_.calls.clear();
    // Both statements are refused, so the store fails whichever of them the DAO uses to write the
    // setting.
    for (const char* when : {"INSERT", "UPDATE"}) {
        exec(QStringLiteral("CREATE TRIGGER refuse_settings_%1 BEFORE %1 ON app_settings "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(QLatin1String(when)));
    }
    // The failure reaches the caller, and both the stored flag and the worker stay as they were:
    // nothing is applied before the write succeeds.
    EXPECT_ANY_THROW(runTask(service.setPaused(false)));
    EXPECT_EQ(count(QStringLiteral("SELECT downloads_paused FROM app_settings")), 1);
    EXPECT_EQ(worker_.count(QStringLiteral("setPaused:0")), 0);
}

TEST_F(DownloadServiceTest, StartupReadoptionNeedsASyncedLibrary)
{
    auto& service = makeService();
    const QString marker = repairMarkerFile(databasePath());
    writeEmptyFileFlushed(marker);
    const qint64 server = addServer();
    // The server is signed in but has never synced, which isolates the missing sync as the reason
    // for holding back.
    exec(QStringLiteral("UPDATE server_config SET last_synced = NULL, is_authenticated = 1 WHERE id = ?"), {server});
    runTask(service.ready());
    // Stopping waits for the background work that ready started, so the checks below need no
    // polling.
    runTask(service.stopAndWait());
    // Without a synced library the preview is skipped and the marker stays, so a later start can
    // try again.
    EXPECT_EQ(worker_.count(QStringLiteral("preview:1")), 0);
    EXPECT_TRUE(QFileInfo::exists(marker));

    exec(QStringLiteral("UPDATE server_config SET last_synced = 100 WHERE id = ?"), {server});
    // A service that was stopped can be started again with ready; the marker still on disk now
    // leads to the preview.
    runTask(service.ready());
    runTask(service.stopAndWait());
    EXPECT_EQ(worker_.count(QStringLiteral("preview:1")), 1);
    // Nothing left unknown in an empty folder: the marker goes.
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(DownloadServiceTest, StopCancelsTransfersAndWaitsForThem)
{
    auto& service = makeService();
    runTask(service.ready());
    Completer<Unit> release;
    // Ends in two stages, first on cancellation and then on release. The gap between them lets the
    // test see a stop that has cancelled the transfer but must still wait for it.
    worker_.transferBody = [&](DownloadQueueTableData row) -> QCoro::Task<void> {
        const auto token = service.cancelTokenFor(row.id);
        QObject context;
        Completer<Unit> cancelled;
        // The callback holds a copy of the completer; copies share their state, so completing one
        // wakes the wait below.
        token->onCancelled(&context, [cancelled] { cancelled.complete(); });
        co_await cancelled.wait();
        co_await release.wait();
    };
    DownloadQueueTableData row;
    row.id = 3;
    service.startWorker(row);
    bool stopped = false;
    auto stopping = [&]() -> QCoro::Task<void> {
        co_await service.stopAndWait();
        stopped = true;
    };
    auto stop = stopping();
    // The transfer heard its cancellation; the stop still waits for it.
    ASSERT_TRUE(waitUntil([&] { return service.cancelReasonFor(3) == _CancelReason::requeue; }));
    // Gives a stop that did not wait for the transfer the chance to finish, so that the check
    // below would catch it.
    ASSERT_TRUE(flushPostedEvents());
    EXPECT_FALSE(stopped);
    release.complete();
    EXPECT_TRUE(waitUntil([&] { return stopped; }));
    EXPECT_TRUE(service.isStopped());
    // Stopping also cancels the lyrics work, not only the file transfers.
    EXPECT_TRUE(service.lyricsCancelToken().isCancelled());
}

TEST_F(DownloadServiceTest, BackfillBlockedReasonsAndLrclibRateLimit)
{
    // The cover id gives the artwork pass something to fetch, and the completed permanent track
    // below makes the song count for the lyrics pass.
    addSong(QStringLiteral("s1"), QStringLiteral("al1"), 100, QStringLiteral("cover-1"));
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                        "download_status) VALUES ('s1', '/x/s1.flac', 5, 'flac', 1, 'permanent', 'complete')"));
    // LRCLIB answers 429 with a wait of two minutes; the lyrics pass records
    // it the way the LRCLIB client does and stops.
    LoopbackHttpServer lrclib([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.status = 429;
        response.reason = "Too Many Requests";
        response.headers = {{"Retry-After", "120"}};
        return response;
    });
    QNetworkAccessManager network;
    auto& service = makeService();
    QList<BackfillProgress> progress;
    QObject context;
    service.subscribeBackfillProgress(&context, [&](BackfillProgress p) { progress << p; });
    // Stands in for the worker's lyrics pass. Returning true means the pass finished; false leaves
    // its gate open, so it has to run again later.
    worker_.lyricsPass = [&](bool) -> QCoro::Task<bool> {
        // With LRCLIB off no request is sent, which is why the server's request count stays at 1
        // to the end.
        if (!useLrclib_) {
            co_return true;
        }
        QNetworkRequest request(lrclib.baseUrl().resolved(QUrl(QStringLiteral("/api/get?track_name=x"))));
        request.setTransferTimeout(5000);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await reply.get();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 429) {
            // Set before the progress update, because the service takes the retry time from this
            // value. A Retry-After of 120 gives now plus 120 seconds.
            rateLimitedUntil_ = QDateTime::currentDateTimeUtc().addSecs(reply->rawHeader("Retry-After").toInt());
            service.setLyricsWaitingOnRateLimit(true);
            service.updateBackfillProgress({.phase = BackfillPhase::lyrics, .blockedReason = BackfillBlockedReason::rateLimited});
            co_return false;
        }
        co_return true;
    };

    online_ = false;
    service.scheduleBackfill(true);
    // Checked straight after scheduling: the blocked reason is set during the call, before any
    // pass runs.
    EXPECT_EQ(service.backfillProgress().blockedReason, BackfillBlockedReason::offline);
    online_ = true;
    wifiOnly_ = true;
    unmetered_ = false;
    service.scheduleBackfill(true);
    EXPECT_EQ(service.backfillProgress().blockedReason, BackfillBlockedReason::wifiOnly);
    wifiOnly_ = false;

    runTask(service.runBackgroundBackfill());
    EXPECT_EQ(lrclib.requests().size(), 1);
    EXPECT_EQ(service.backfillProgress().blockedReason, BackfillBlockedReason::rateLimited);
    ASSERT_TRUE(service.backfillProgress().retryAt);
    // The pass reported only the reason; the retry time was added by the service from its input.
    EXPECT_EQ(service.backfillProgress().retryAt, rateLimitedUntil_);
    // The pass left the phase at lyrics, and the end of the run returns it to idle while the
    // reason is kept.
    EXPECT_EQ(service.backfillProgress().phase, BackfillPhase::idle);
    // The artwork pass still ran.
    EXPECT_EQ(worker_.count(QStringLiteral("artwork:0")), 1);
    EXPECT_FALSE(service.lyricsGateDone());

    // While LRCLIB still asks to wait, scheduling only keeps the state.
    service.scheduleBackfill(false);
    EXPECT_EQ(lrclib.requests().size(), 1);
    // Turning LRCLIB off clears the limit.
    useLrclib_ = false;
    service.scheduleBackfill(false);
    EXPECT_EQ(service.backfillProgress().blockedReason, BackfillBlockedReason::none);
    EXPECT_FALSE(service.lyricsWaitingOnRateLimit());
    EXPECT_TRUE(service.lyricsCancelToken().isCancelled());
    // The change of the LRCLIB switch runs the lyrics pass again.
    EXPECT_TRUE(waitUntil([&] { return worker_.count(QStringLiteral("lyrics:0")) == 2 && service.backfillProgress().phase == BackfillPhase::idle; }));
    EXPECT_EQ(lrclib.requests().size(), 1);
    EXPECT_FALSE(progress.isEmpty());
    // The first delivery is the untouched initial state, handed over on subscribing.
    EXPECT_EQ(progress.front(), BackfillProgress{});
}

TEST_F(DownloadServiceTest, BackfillGatesSkipFinishedWork)
{
    // No cover id here, so the artwork pass has nothing to do.
    addSong(QStringLiteral("s1"), QStringLiteral("al1"), 100);
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                        "download_status) VALUES ('s1', '/x/s1.flac', 5, 'flac', 1, 'permanent', 'complete')"));
    // Synced lyrics are already cached, so this downloaded song is not counted as needing them.
    exec(QStringLiteral("INSERT INTO external_lyrics_cache (song_id, source, synced_lyrics, fetched_at) VALUES "
                        "('s1', 'lrclib', '[00:01.00] hi', 1)"));
    auto& service = makeService();
    // No song needs lyrics and no cover is missing: no pass runs.
    runTask(service.runBackgroundBackfill());
    EXPECT_EQ(worker_.count(QStringLiteral("lyrics:0")), 0);
    EXPECT_EQ(worker_.count(QStringLiteral("artwork:0")), 0);
    // Both gates close without a pass having run, because the lack of work is itself enough.
    EXPECT_TRUE(service.lyricsGateDone());
    EXPECT_TRUE(service.artworkGateDone());
    EXPECT_EQ(service.backfillProgress().blockedReason, BackfillBlockedReason::none);
    // "Backfill Now" runs both passes with force.
    runTask(service.backfillNow());
    EXPECT_EQ(worker_.count(QStringLiteral("lyrics:1")), 1);
    EXPECT_EQ(worker_.count(QStringLiteral("artwork:1")), 1);

    // A fixed time, day 10 after the epoch, keeps the age arithmetic independent of the real
    // clock.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(10 * 24 * 3600, Qt::UTC);
    ExternalLyricsCacheTableData miss;
    miss.failureCount = 1;
    miss.lastFailedAt = now.addDays(-2);
    // After one failure 2 days ago the song is left alone, and at 8 days it is tried again. Force,
    // the second argument, skips that wait.
    EXPECT_FALSE(DownloadService::needsLyrics(miss, false, now));
    EXPECT_TRUE(DownloadService::needsLyrics(miss, true, now));
    miss.lastFailedAt = now.addDays(-8);
    EXPECT_TRUE(DownloadService::needsLyrics(miss, false, now));
    miss.instrumental = true;
    // An instrumental song has no lyrics to find, so even force does not ask for it.
    EXPECT_FALSE(DownloadService::needsLyrics(miss, true, now));
    // No cache entry means the song was never looked up, so it needs lyrics.
    EXPECT_TRUE(DownloadService::needsLyrics(std::nullopt, false, now));
}

} // namespace
} // namespace tarlo::test
