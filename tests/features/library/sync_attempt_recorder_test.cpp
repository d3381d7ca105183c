/*
 * Checks how the telemetry of one sync attempt is collected, capped and saved. A recorder turns
 * the states it observes into phases and passes the whole record as ordered JSON to a writer
 * function. The fixture's writer puts it into the attempt's database row, while one test swaps in
 * a writer that throws. Results are read either from the recorder itself or back from the row,
 * which also shows what was really stored.
 */
#include "library_sync_test_support.h"

#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "database/daos/library_sync_dao.h"
#include "features/library/data/sync_attempt_recorder.h"

#include <QEventLoop>
#include <QTimer>

namespace tarlo {
namespace {

using test::runTask;

// Prepares a real request and attempt, because the row writer updates an existing attempt row.
class SyncAttemptRecorderTest : public test::SignedInServerFixture {
protected:
    void SetUp() override
    {
        test::SignedInServerFixture::SetUp();
        // Comes before the request is queued, which needs the server's id. The attempt is then
        // started from the id of that request.
        signInServer();
        dao_ = std::make_unique<LibrarySyncDao>(*db_);
        LibrarySyncRequest request;
        requestId_ =
            runTask(dao_->enqueueRunRequest(serverId_, request, LibrarySyncPlanKind::deltaReconcile,
                                            QDateTime::currentDateTimeUtc()))
                .id;
        attemptId_ = runTask(dao_->startRunAttempt(requestId_, false, QDateTime::currentDateTimeUtc()))->id;
    }
    void TearDown() override
    {
        dao_.reset();
        test::SignedInServerFixture::TearDown();
    }

    // Counts a write before awaiting it, so writes_ holds the writes begun, whether or not they
    // succeed.
    SyncAttemptRecorder::TelemetryWriter rowWriter()
    {
        return [this](OrderedJson json) -> QCoro::Task<void> {
            writes_ += 1;
            co_await dao_->updateRunAttempt(attemptId_, std::move(json));
        };
    }

    // Reads the row and not the recorder's memory. The ordered parser keeps the keys in stored
    // order, which one test compares.
    OrderedJson storedTelemetry()
    {
        const QVariant text =
            scalar(QStringLiteral("SELECT telemetry_json FROM library_sync_run_attempt WHERE id = %1").arg(attemptId_));
        return parseOrderedJson(text.toString());
    }

    qint64 requestId_ = 0;
    qint64 attemptId_ = 0;
    int writes_ = 0;
    std::unique_ptr<LibrarySyncDao> dao_;
};

LibrarySyncState stageState(int i)
{
    LibrarySyncState state;
    state.status = LibrarySyncStatus::running;
    // Alternate between two stages so every observation is a phase change.
    state.stage = i % 2 == 0 ? LibrarySyncStage::fetchingAlbums : LibrarySyncStage::fetchingSongs;
    return state;
}

TEST_F(SyncAttemptRecorderTest, FortyPhasesKeepThirtyOneAndCountTheRestInTheAttemptRow)
{
    SyncRequestScopeOptions options;
    options.requestBudget = 5;
    options.byteBudget = 1000;
    options.allowedEndpoints = {QStringLiteral("getIndexes")};
    options.timeBudget = std::chrono::seconds(60);
    SyncRequestScope scope(options);
    // One finished request, which must show up twice in the record: in the transport total and
    // under its endpoint's name.
    scope.beginAttempt(QStringLiteral("getIndexes"))->finish(true);

    SyncAttemptRecorder recorder(requestId_, attemptId_, &scope, rowWriter());
    for (int i = 0; i < 40; ++i) {
        recorder.observe(stageState(i));
    }
    // Has the same stage as the last observation, so finishing adds a status and counts but no new
    // stage. The counts 2, 7 and 3 differ, so that two swapped fields would be noticed.
    LibrarySyncState last = stageState(39);
    last.pendingWorkCount = 2;
    last.pendingHydrationCount = 7;
    last.remainingVerificationCount = 3;
    last.status = LibrarySyncStatus::succeeded;
    runTask(recorder.finish(last));

    const OrderedJson json = storedTelemetry();
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["requestId"], requestId_);
    EXPECT_EQ(json["attemptId"], attemptId_);
    EXPECT_EQ(json["captureComplete"], true);
    EXPECT_EQ(json["status"], "succeeded");
    // The 32 stored phases and 9 omitted ones make 41, one more than the loop's 40 observations.
    // 31 observed phases fit beside that extra one, and the rest are only counted.
    EXPECT_EQ(json["omittedPhases"], 9);
    ASSERT_EQ(json["phases"].size(), 32u);
    // With no candidate status the key is kept with a null value, so each phase has the same
    // shape.
    EXPECT_EQ(json["phases"][0]["candidateStatus"], nullptr);
    EXPECT_EQ(json["transport"]["requests"], 1);
    EXPECT_EQ(json["logicalEndpointRequests"]["getIndexes"], 1);
    EXPECT_EQ(json["pending"]["workRows"], 2);
    EXPECT_EQ(json["pending"]["albumHydration"], 7);
    EXPECT_EQ(json["pending"]["artistVerification"], 3);
    // Keys in their stored order.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "requestId", "attemptId", "startedAt", "capturedAt",
                                              "elapsedMicros", "captureComplete", "status", "checkpointFailures",
                                              "omittedPhases", "phases", "transport", "logicalEndpointRequests",
                                              "pending"}));
    std::vector<std::string> phaseKeys;
    for (auto it = json["phases"][0].begin(); it != json["phases"][0].end(); ++it) {
        phaseKeys.push_back(it.key());
    }
    EXPECT_EQ(phaseKeys, (std::vector<std::string>{"stage", "candidateStatus", "startedAt", "elapsedMicros"}));
}

TEST_F(SyncAttemptRecorderTest, SameStageIsNoPhaseAndUnknownCandidateStatus)
{
    SyncAttemptRecorder recorder(requestId_, attemptId_, nullptr, rowWriter());
    LibrarySyncState preparing;
    preparing.status = LibrarySyncStatus::running;
    preparing.stage = LibrarySyncStage::preparing;
    preparing.processed = 4;
    recorder.observe(preparing);
    EXPECT_EQ(recorder.attemptObject()["phases"].size(), 1u);
    // The stage stays the same. A change of the candidate status alone is enough to open a second
    // phase, and this text is recorded as "unknown" instead of being copied.
    preparing.candidateStatus = QStringLiteral("scanning");
    recorder.observe(preparing);
    const OrderedJson json = recorder.attemptObject();
    ASSERT_EQ(json["phases"].size(), 2u);
    EXPECT_EQ(json["phases"][1]["candidateStatus"], "unknown");
    runTask(recorder.close());
    // Taken after the first close. Neither a further observation nor a second close may write
    // again or add a phase.
    const int afterClose = writes_;
    recorder.observe(stageState(1));
    runTask(recorder.close());
    EXPECT_EQ(writes_, afterClose);
    EXPECT_EQ(recorder.attemptObject()["phases"].size(), 2u);
}

TEST_F(SyncAttemptRecorderTest, FailingWriterIsCountedAndWarnedOnce)
{
    int attempts = 0;
    auto failing = [&attempts](OrderedJson) -> QCoro::Task<void> {
        attempts += 1;
        throw std::runtime_error("disk full");
        // Keeps the lambda a coroutine, so the exception travels through the returned task instead
        // of being thrown at the call.
        co_return;
    };
    const auto before = AppLogger::warningEntries();
    // The log may already hold warnings from elsewhere. Only entries with a higher sequence number
    // are counted below, and -1 lets all of them through when the log was empty.
    const qint64 lastSeq = before.isEmpty() ? -1 : before.back().seq;
    // With a checkpoint every 20 ms, the 120 ms loop leaves room for several. Timers are not
    // exact, so the test asks for at least two attempts and no fixed number.
    SyncAttemptRecorder recorder(requestId_, attemptId_, nullptr, failing, std::chrono::milliseconds(20));
    QEventLoop loop;
    QTimer::singleShot(120, &loop, &QEventLoop::quit);
    loop.exec();
    recorder.observe(stageState(0));
    runTask(recorder.markFailed());
    EXPECT_GE(attempts, 2);
    // Every attempt threw, so the two counts must agree, whether a write came from the timer or
    // from markFailed().
    EXPECT_EQ(recorder.checkpointFailures(), attempts);
    int matching = 0;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > lastSeq && entry.text.contains(QStringLiteral("Sync attempt telemetry checkpoint failed"))) {
            matching += 1;
        }
    }
    // Several failures, one warning: the count goes on while the log is not flooded.
    EXPECT_EQ(matching, 1);
    EXPECT_EQ(recorder.attemptObject()["status"], "failed");
}

} // namespace
} // namespace tarlo
