/*
 * Follows sync run requests through their life: filed, started as an attempt, completed with an
 * outcome, and later read back as history or pruned. The tests call the rule functions on a bare
 * connection with explicit times, so each stored timestamp can be traced to the call that wrote
 * it. A request moves from queued to running to finished, may go back from running to queued, and
 * has at most one running attempt. Many checks therefore look at refused calls, which must leave
 * the rows as they were. The last tests cover column defaults, what a deletion takes with it, and
 * edge values.
 */
#include "database/sync_run_tables_fixture.h"

#include "database/rules/library_sync_run_rules.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

using namespace library_sync_runs;

// The starting point for most requests. Tests copy it and change one field to see whether that
// field leads to a separate request.
const LibrarySyncRequest kTimerCheck{SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, {}, SyncNetworkGrant::none};

class LibrarySyncRunRulesTest : public test::SyncRunTablesTest {
protected:
    void SetUp() override
    {
        SyncRunTablesTest::SetUp();
        server_ = addServer();
    }

    // Reads a row that is expected to exist. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    LibrarySyncRunRequestTableData request(qint64 id)
    {
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM library_sync_run_request WHERE id = ?"));
        select.bindInt64(1, id);
        EXPECT_EQ(select.step(), StepResult::Row);
        return unattachedTables().librarySyncRunRequestTable().map(select);
    }

    LibrarySyncRunAttemptTableData attempt(qint64 id)
    {
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM library_sync_run_attempt WHERE id = ?"));
        select.bindInt64(1, id);
        EXPECT_EQ(select.step(), StepResult::Row);
        return unattachedTables().librarySyncRunAttemptTable().map(select);
    }

    // Files for the fixture's own server. Called twice with the same request it returns the same
    // id as long as the first one is unfinished, so a test that needs two requests must vary the
    // target or finish the first.
    qint64 file(const LibrarySyncRequest& r = kTimerCheck, qint64 now = 1000,
                LibrarySyncPlanKind plan = LibrarySyncPlanKind::deltaReconcile)
    {
        return enqueueRunRequest(*db_, at(now), r, plan, server_);
    }

    qint64 server_ = 0;
};

TEST_F(LibrarySyncRunRulesTest, FilingStoresTheCodesAndTheKey)
{
    // The request asks for a manual catalogue check, but because it names a single album its key
    // below starts with targetHydration.
    const LibrarySyncRequest album{SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck,
                                   {LibrarySyncTargetKind::album, QStringLiteral("al-9")},
                                   SyncNetworkGrant::broadMeteredOnce};
    const qint64 id = file(album, 1234, LibrarySyncPlanKind::targetedHydration);
    const LibrarySyncRunRequestTableData row = request(id);
    // The codes are written as plain numbers and not taken from the enums. Reordering an enum then
    // fails here, instead of silently changing the meaning of rows already stored.
    const LibrarySyncRunRequestTableData expected{id, server_, 1, 3, 3, 2, QString(), 0, 3, 0,
                                                  QStringLiteral("targetHydration:album:al-9:broadMeteredOnce:"),
                                                  0, std::nullopt, at(1234), at(1234)};
    EXPECT_EQ(row, expected) << row.toString().toStdString();
}

TEST_F(LibrarySyncRunRulesTest, OpenRequestsMergeFinishedOnesDoNot)
{
    const qint64 first = file(kTimerCheck, 1000);
    LibrarySyncRequest interaction = kTimerCheck;
    interaction.origin = SyncRunOrigin::interaction;
    // The origin differs, yet this still joins the first request: a timer and an interaction share
    // one key. The settingsRepair origin further down does not.
    EXPECT_EQ(file(interaction, 1001), first);
    ASSERT_TRUE(beginRunAttempt(*db_, false, at(1002), first));
    EXPECT_EQ(file(kTimerCheck, 1003), first) << "a running request still merges";
    // 1002 is the time of the start; the merge at 1003 left no trace.
    EXPECT_EQ(request(first).updatedAt, at(1002)) << "merging writes nothing";

    // Another key, or another server, files its own request.
    LibrarySyncRequest repair = kTimerCheck;
    repair.origin = SyncRunOrigin::settingsRepair;
    EXPECT_NE(file(repair, 1004), first);
    EXPECT_NE(enqueueRunRequest(*db_, at(1004), kTimerCheck, LibrarySyncPlanKind::deltaReconcile, addServer()), first);

    // The inner call runs first. It interrupts the attempt begun at 1002 and supplies a new one,
    // which is then completed.
    ASSERT_TRUE(completeRun(*db_, at(1005), {}, first, beginRunAttempt(*db_, false, at(1005), first)->id));
    const qint64 second = file(kTimerCheck, 1006);
    EXPECT_NE(second, first);
    // The three are the first request, the repair and the second timer check. The one filed for
    // the other server is not counted.
    EXPECT_EQ(count(QStringLiteral("library_sync_run_request"), QStringLiteral("server_id = %1").arg(server_)), 3);
}

TEST_F(LibrarySyncRunRulesTest, BeginningAnAttemptInterruptsTheRunningOne)
{
    const qint64 id = file();
    const auto first = beginRunAttempt(*db_, false, at(1100), id);
    ASSERT_TRUE(first);
    // Passing false stores owner kind 0, and a new attempt has neither an end time nor telemetry.
    EXPECT_EQ(*first, (LibrarySyncRunAttemptTableData{first->id, id, 0, 0, at(1100), std::nullopt, std::nullopt}));
    // Starting again while an attempt is running is allowed: the old attempt becomes interrupted
    // and the request stays running under the new one.
    const auto second = beginRunAttempt(*db_, true, at(1200), id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ownerKind, kAttemptOwnerBackground);
    EXPECT_EQ(attempt(first->id).status, kAttemptInterrupted);
    EXPECT_EQ(count(QStringLiteral("library_sync_run_attempt"), QStringLiteral("status = 0")), 1);
    EXPECT_EQ(request(id).status, kRequestRunning);
    EXPECT_EQ(request(id).updatedAt, at(1200));

    // Only one request was filed, so no row can have this id.
    EXPECT_FALSE(beginRunAttempt(*db_, false, at(1300), id + 100)) << "missing request";
    ASSERT_TRUE(completeRun(*db_, at(1300), {}, id, second->id));
    EXPECT_FALSE(beginRunAttempt(*db_, false, at(1400), id)) << "a finished request never starts again";
    // The refused start must not have set the request back to running.
    EXPECT_EQ(request(id).status, kRequestFinished);
}

TEST_F(LibrarySyncRunRulesTest, CompletionRecordsOneOutcome)
{
    const qint64 id = file();
    const qint64 attemptId = beginRunAttempt(*db_, false, at(1100), id)->id;
    const SyncRunOutcome outcome{SyncRunOutcomeKind::partial, SyncSafeReason::networkFailure, 42, 123456};
    ASSERT_TRUE(completeRun(*db_, at(1500), outcome, id, attemptId));
    // The attempt is finished now, so a repeated completion is refused. The next call leaves the
    // attempt out and is refused because of the request's own status.
    EXPECT_FALSE(completeRun(*db_, at(1600), outcome, id, attemptId)) << "the attempt is no longer running";
    EXPECT_FALSE(completeRun(*db_, at(1600), outcome, id)) << "a finished request changes nothing";

    EXPECT_EQ(count(QStringLiteral("library_sync_run_outcome")), 1);
    Statement select = db_->prepare(QStringLiteral("SELECT * FROM library_sync_run_outcome"));
    ASSERT_EQ(select.step(), StepResult::Row);
    const LibrarySyncRunOutcomeTableData row = unattachedTables().librarySyncRunOutcomeTable().map(select);
    // The kind partial is stored as 4 and the reason networkFailure as 9, followed by the two
    // counters.
    EXPECT_EQ(row, (LibrarySyncRunOutcomeTableData{row.id, id, attemptId, 4, 9, 42, 123456, at(1500)}));
    EXPECT_EQ(attempt(attemptId).status, kAttemptFinished);
    EXPECT_EQ(attempt(attemptId).completedAt, at(1500));
    // Still 1500, so neither refused call at 1600 touched the request.
    EXPECT_EQ(request(id).updatedAt, at(1500));
}

TEST_F(LibrarySyncRunRulesTest, CompletionsThatMustChangeNothing)
{
    // Each case yields the attempt id to complete with, and the loop expects that completion to be
    // refused without side effects.
    struct Case {
        const char* what;
        // Sets up a request; returns the attempt id to complete with, if any.
        std::function<std::optional<qint64>(qint64 request)> prepare;
    };
    const Case cases[] = {
        {"running request without an attempt",
         [&](qint64 r) -> std::optional<qint64> {
             // A queued request may be completed without an attempt, but a running one may not:
             // the caller has to name the attempt that did the work.
             beginRunAttempt(*db_, false, at(1100), r);
             return std::nullopt;
         }},
        {"interrupted attempt",
         [&](qint64 r) -> std::optional<qint64> {
             const qint64 old = beginRunAttempt(*db_, false, at(1100), r)->id;
             // The second start interrupts the first attempt, whose id is then returned as the
             // stale one.
             beginRunAttempt(*db_, false, at(1101), r);
             return old;
         }},
        {"missing attempt", [&](qint64) -> std::optional<qint64> { return 987654; }},
        {"attempt of another request",
         [&](qint64) -> std::optional<qint64> {
             // This attempt really is running, but it belongs to another request. The different
             // target is needed, as the request would otherwise merge with the one being tested.
             LibrarySyncRequest other = kTimerCheck;
             other.target = {LibrarySyncTargetKind::starred, {}};
             return beginRunAttempt(*db_, false, at(1100), file(other))->id;
         }},
    };
    for (const Case& c : cases) {
        // Without this, file() could return the unfinished request left by the case before.
        db_->execute(QStringLiteral("DELETE FROM library_sync_run_request"));
        const qint64 r = file();
        const std::optional<qint64> attemptId = c.prepare(r);
        // Counted after prepare, because prepare may itself start attempts.
        const qint64 attemptsRunning = count(QStringLiteral("library_sync_run_attempt"), QStringLiteral("status = 0"));
        const LibrarySyncRunRequestTableData before = request(r);
        EXPECT_FALSE(completeRun(*db_, at(2000), {}, r, attemptId)) << c.what;
        EXPECT_EQ(request(r), before) << c.what;
        EXPECT_EQ(count(QStringLiteral("library_sync_run_outcome")), 0) << c.what;
        EXPECT_EQ(count(QStringLiteral("library_sync_run_attempt"), QStringLiteral("status = 0")), attemptsRunning)
            << c.what;
    }
}

TEST_F(LibrarySyncRunRulesTest, QueuedRequestCompletesWithoutAnAttempt)
{
    const qint64 id = file();
    // A run put off before it started has no attempt to name. This is the one situation in which
    // the id may be left out.
    ASSERT_TRUE(completeRun(*db_, at(1100), {SyncRunOutcomeKind::deferred, SyncSafeReason::offline, 0, 0}, id));
    EXPECT_EQ(integer(QStringLiteral("SELECT attempt_id IS NULL FROM library_sync_run_outcome")), 1);
    EXPECT_EQ(request(id).status, kRequestFinished);
}

TEST_F(LibrarySyncRunRulesTest, RequeueTouchesOnlyTheServersRunningRequests)
{
    const qint64 other = addServer();
    const qint64 running = file();
    const qint64 runningAttempt = beginRunAttempt(*db_, false, at(1100), running)->id;
    LibrarySyncRequest starred = kTimerCheck;
    // The different target gives this request a key of its own, so it stays queued and does not
    // join the running one.
    starred.target = {LibrarySyncTargetKind::starred, {}};
    const qint64 queued = file(starred);
    const qint64 elsewhere = enqueueRunRequest(*db_, at(1000), kTimerCheck, LibrarySyncPlanKind::probe, other);
    const qint64 elsewhereAttempt = beginRunAttempt(*db_, false, at(1100), elsewhere)->id;

    // Two conditions are tested at once. The starred request has the right server but is not
    // running, and the one elsewhere is running but has the wrong server.
    requeueInterruptedRuns(*db_, server_, at(1500));
    EXPECT_EQ(request(running).status, kRequestQueued);
    EXPECT_EQ(request(running).updatedAt, at(1500));
    EXPECT_EQ(attempt(runningAttempt).status, kAttemptInterrupted);
    // Still the time of filing, which shows that a request already in the queue is not rewritten.
    EXPECT_EQ(request(queued).updatedAt, at(1000));
    EXPECT_EQ(request(elsewhere).status, kRequestRunning);
    EXPECT_EQ(attempt(elsewhereAttempt).status, kAttemptRunning);
}

TEST_F(LibrarySyncRunRulesTest, TelemetryIsWrittenOnlyWhileRunningAndClearedWhenStale)
{
    const qint64 id = file();
    const qint64 old = beginRunAttempt(*db_, false, at(1000), id)->id;
    OrderedJson telemetry = OrderedJson::object();
    telemetry["version"] = 1;
    telemetry["elapsedMicros"] = 1500000;
    ASSERT_TRUE(updateRunAttempt(*db_, old, telemetry));
    // The keys stay in the order in which they were set; sorting by name would have put
    // elapsedMicros before version.
    EXPECT_EQ(attempt(old).telemetryJson, QStringLiteral("{\"version\":1,\"elapsedMicros\":1500000}"));

    // Starting this attempt interrupts the old one, which is why the next update is refused.
    const qint64 current = beginRunAttempt(*db_, false, at(1001), id)->id;
    EXPECT_FALSE(updateRunAttempt(*db_, old, OrderedJson::object())) << "the old attempt was interrupted";
    ASSERT_TRUE(updateRunAttempt(*db_, current, telemetry));

    // Both started long ago; only the one that still runs keeps its telemetry.
    clearStaleAttemptTelemetry(*db_, at(1000 + 10 * 604800));
    // Ten weeks have passed for both attempts, so the age is the same and the status decides.
    EXPECT_FALSE(attempt(old).telemetryJson.has_value());
    EXPECT_TRUE(attempt(current).telemetryJson.has_value());
}

TEST_F(LibrarySyncRunRulesTest, PruningKeepsExactlyNinetyDays)
{
    const qint64 now = 100'000'000;
    const qint64 retention = kRunHistoryRetention.count();
    struct Case {
        qint64 finishedAt;
        bool kept;
    };
    // The cut-off is now minus retention. A run finished exactly then is kept, and one finished a
    // second earlier is removed.
    const Case cases[] = {{now - retention, true}, {now - retention - 1, false}, {now - 5, true}};
    QList<qint64> ids;
    for (const Case& c : cases) {
        LibrarySyncRequest r = kTimerCheck;
        r.target = {LibrarySyncTargetKind::album, QString::number(c.finishedAt)};
        // Filed 100 seconds before it finishes. For the first case that lies before the cut-off,
        // and the run is still kept, so the age counts from completion and not from filing.
        const qint64 id = file(r, c.finishedAt - 100);
        completeRun(*db_, at(c.finishedAt), {}, id, beginRunAttempt(*db_, false, at(c.finishedAt - 50), id)->id);
        ids.append(id);
    }
    // Twice as old as the retention allows, but never finished, so it has no completion time to be
    // judged by.
    const qint64 open = file(kTimerCheck, now - 2 * retention);
    pruneRunHistory(*db_, at(now - retention));
    // ids and cases run in parallel. The request, its attempt and its outcome must stay or go
    // together.
    for (int i = 0; i < ids.size(); ++i) {
        const QString where = QStringLiteral("request_id = %1").arg(ids[i]);
        EXPECT_EQ(count(QStringLiteral("library_sync_run_request"), QStringLiteral("id = %1").arg(ids[i])),
                  cases[i].kept ? 1 : 0);
        EXPECT_EQ(count(QStringLiteral("library_sync_run_attempt"), where), cases[i].kept ? 1 : 0);
        EXPECT_EQ(count(QStringLiteral("library_sync_run_outcome"), where), cases[i].kept ? 1 : 0);
    }
    EXPECT_EQ(count(QStringLiteral("library_sync_run_request"), QStringLiteral("id = %1").arg(open)), 1)
        << "an unfinished request is never pruned";
}

TEST_F(LibrarySyncRunRulesTest, HistoryIsNewestFirstAndSurvivesAMissingAttempt)
{
    // 55 runs are five more than one history read returns.
    QList<qint64> ids;
    for (int i = 0; i < 55; ++i) {
        LibrarySyncRequest r = kTimerCheck;
        r.target = {LibrarySyncTargetKind::playlist, QString::number(i)};
        const qint64 id = file(r, 1000 + i);
        const qint64 attemptId = beginRunAttempt(*db_, i % 2 == 0, at(1000 + i), id)->id;
        // Two outcomes share a second: the greater id comes first.
        completeRun(*db_, at(5000 + i / 2), {SyncRunOutcomeKind::noChanges, SyncSafeReason::none, i, 0}, id, attemptId);
        ids.append(id);
    }
    // The outcome survives the loss of its attempt, so the run must still be listed, only without
    // a start time.
    db_->execute(QStringLiteral("DELETE FROM library_sync_run_attempt WHERE request_id = %1").arg(ids.last()));

    const QList<LibrarySyncRunHistoryEntry> history = readRunHistory(*db_, server_);
    // The entries run from ids[54] down to ids[5], which makes 50; the five oldest are cut off.
    ASSERT_EQ(history.size(), 50);
    EXPECT_EQ(history[0].requestId, ids[54]);
    EXPECT_FALSE(history[0].attemptStartedAt.has_value());
    // Runs 53 and 52 both completed at 5026, since 53 / 2 and 52 / 2 are both 26. The greater id
    // decides, so 53 comes first.
    EXPECT_EQ(history[1].requestId, ids[53]);
    EXPECT_EQ(history[1].attemptStartedAt, at(1053));
    EXPECT_EQ(history[1].targetKind, LibrarySyncTargetKind::playlist);
    // The request was filed as an automatic catalogue check, but with a single playlist as its
    // target it is stored as a hydration of that target.
    EXPECT_EQ(history[1].intent, SyncRunIntent::targetHydration);
    EXPECT_EQ(history[1].planKind, LibrarySyncPlanKind::deltaReconcile);
    // The counter was set to the loop index, so it shows that the outcome is joined to the right
    // request.
    EXPECT_EQ(history[1].requestCount, 53);
    EXPECT_EQ(history[2].requestId, ids[52]);
    EXPECT_EQ(history[49].requestId, ids[5]);
    // A server without runs gives an empty list and not an error.
    EXPECT_TRUE(readRunHistory(*db_, addServer()).isEmpty());
}

TEST_F(LibrarySyncRunRulesTest, HistoryReadOfStoredCodes)
{
    struct Case {
        const char* column;
        qint64 value;
        enum { Reads, OutOfRange, UnknownPlan } expect;
    };
    // Unknown codes are treated in three ways. An unknown safe reason, 17 or -1, is read as
    // unknownFailure, so it does not cost the reader the whole history. An origin, intent, target
    // kind or outcome kind outside its range throws std::out_of_range: origin 13 is read, 14 is
    // not. An unknown plan throws the history's own exception.
    const Case cases[] = {
        {"safe_reason", 17, Case::Reads}, {"safe_reason", -1, Case::Reads},
        {"origin", 13, Case::Reads},      {"origin", 14, Case::OutOfRange},
        {"intent", 5, Case::OutOfRange},  {"target_kind", 6, Case::OutOfRange},
        {"outcome_kind", 8, Case::OutOfRange}, {"plan_kind", 7, Case::UnknownPlan},
        {"plan_kind", 4, Case::Reads},
    };
    for (const Case& c : cases) {
        db_->execute(QStringLiteral("DELETE FROM library_sync_run_request"));
        const qint64 id = file();
        // Completed straight from the queue, so these entries are read without an attempt.
        completeRun(*db_, at(2000), {SyncRunOutcomeKind::failed, SyncSafeReason::databaseBusy, 0, 0}, id);
        // The reason and the kind of outcome are columns of the outcome table; the other codes
        // belong to the request.
        const QString table = QString::fromLatin1(c.column) == QLatin1String("safe_reason")
                                      || QString::fromLatin1(c.column) == QLatin1String("outcome_kind")
                                  ? QStringLiteral("library_sync_run_outcome")
                                  : QStringLiteral("library_sync_run_request");
        // Written by plain SQL because the typed calls take enums and would not produce such
        // codes.
        db_->execute(QStringLiteral("UPDATE %1 SET %2 = %3").arg(table, QString::fromLatin1(c.column)).arg(c.value));
        const QString label = QStringLiteral("%1 = %2").arg(QString::fromLatin1(c.column)).arg(c.value);
        switch (c.expect) {
        // The braces are required: C++ does not allow a jump to a later case past the
        // initialisation of history.
        case Case::Reads: {
            const auto history = readRunHistory(*db_, server_);
            ASSERT_EQ(history.size(), 1) << label.toStdString();
            if (QString::fromLatin1(c.column) == QLatin1String("safe_reason")) {
                EXPECT_EQ(history[0].safeReason, SyncSafeReason::unknownFailure);
            }
            break;
        }
        case Case::OutOfRange:
            EXPECT_THROW(readRunHistory(*db_, server_), std::out_of_range) << label.toStdString();
            break;
        case Case::UnknownPlan:
            EXPECT_THROW(readRunHistory(*db_, server_), SyncRunHistoryException) << label.toStdString();
            break;
        }
    }
}

TEST_F(LibrarySyncRunRulesTest, DefaultsAndReferenceChain)
{
    TableWriter writer(*db_);
    // The insert form asks only for columns without a default. The target key and the status are
    // left out and must come back as empty and 0.
    const qint64 id = writer
                          .insert(unattachedTables().librarySyncRunRequestTable(),
                                  LibrarySyncRunRequestTableCompanion::insert(server_, 1, 6, 0, 0, 0, 1, 0,
                                                                              QStringLiteral("k"), at(1), at(1)))
                          .value();
    EXPECT_EQ(request(id).targetKey, QString());
    EXPECT_EQ(request(id).status, 0);
    db_->execute(QStringLiteral("INSERT INTO library_sync_run_attempt (request_id, started_at) VALUES (%1, 5)").arg(id));
    const qint64 attemptId = db_->lastInsertRowId();
    EXPECT_EQ(attempt(attemptId).status, 0);
    EXPECT_EQ(attempt(attemptId).ownerKind, 0);
    db_->execute(QStringLiteral("INSERT INTO library_sync_run_outcome (request_id, attempt_id, outcome_kind, safe_reason, "
                                "completed_at) VALUES (%1, %2, 0, 0, 6)")
                     .arg(id)
                     .arg(attemptId));
    // Adding the two columns checks both defaults together, as a NULL in either would make the sum
    // NULL.
    EXPECT_EQ(integer(QStringLiteral("SELECT request_count + byte_count FROM library_sync_run_outcome")), 0);

    db_->execute(QStringLiteral("DELETE FROM library_sync_run_attempt WHERE id = %1").arg(attemptId));
    // Deleting an attempt keeps the outcome and only clears its reference.
    EXPECT_EQ(integer(QStringLiteral("SELECT attempt_id IS NULL FROM library_sync_run_outcome")), 1);

    // The earlier attempt has just been deleted. Without a new one the attempt table would be
    // empty already, and the check after deleting the server would prove nothing for it.
    beginRunAttempt(*db_, false, at(7), id);
    deleteServer(server_);
    // Deleting the server must reach all three tables, including the outcome that no longer refers
    // to an attempt.
    for (const char* table : {"library_sync_run_request", "library_sync_run_attempt", "library_sync_run_outcome"}) {
        EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
    }
}

TEST_F(LibrarySyncRunRulesTest, RecordsRoundTripWithEdgeValues)
{
    // The largest 64-bit value would be altered if it passed through a narrower integer or a
    // double on the way.
    const qint64 big = std::numeric_limits<qint64>::max();
    // Combines a non-ASCII key, a negative number, the epoch itself and a date far in the future.
    // The leading 0 only fills the place of the id.
    const LibrarySyncRunRequestTableData requestRow{0, server_, 1, 13, 4, 5, QStringLiteral("k\u00e9y"), 2, 6, -3,
                                                    QStringLiteral("a:b::c:"), 2, big, at(0), at(4102444800)};
    LibrarySyncRunRequestTableCompanion change = requestRow.toCompanion();
    // Marks the id as not given, so that the database assigns one; otherwise 0 would be stored.
    // The expected row takes over the assigned id below.
    change.id = absent;
    TableWriter writer(*db_);
    const qint64 id = writer.insert(unattachedTables().librarySyncRunRequestTable(), change).value();
    LibrarySyncRunRequestTableData expected = requestRow;
    expected.id = id;
    EXPECT_EQ(request(id), expected);
    // Equal rows must have equal hashes, also when one of them has been through the database.
    EXPECT_EQ(request(id).hash(), expected.hash());

    // Starts one day before the epoch, so negative times are covered, and has no completion time.
    const LibrarySyncRunAttemptTableData attemptRow{0, id, 1, 1, at(-86400), std::nullopt,
                                                    QStringLiteral("{\"version\":1}")};
    LibrarySyncRunAttemptTableCompanion attemptChange = attemptRow.toCompanion(true);
    attemptChange.id = absent;
    const qint64 attemptId = writer.insert(unattachedTables().librarySyncRunAttemptTable(), attemptChange).value();
    LibrarySyncRunAttemptTableData expectedAttempt = attemptRow;
    expectedAttempt.id = attemptId;
    EXPECT_EQ(attempt(attemptId), expectedAttempt);
    // JSON gives times in milliseconds, so -86400 seconds become -86400000. The missing completion
    // time is written as null and not left out, and the telemetry stays a string with escaped
    // quotes instead of becoming a nested object.
    EXPECT_EQ(QString::fromStdString(expectedAttempt.toJson().dump()),
              QStringLiteral("{\"id\":%1,\"requestId\":%2,\"status\":1,\"ownerKind\":1,\"startedAt\":-86400000,"
                             "\"completedAt\":null,\"telemetryJson\":\"{\\\"version\\\":1}\"}")
                  .arg(attemptId)
                  .arg(id));
}

} // namespace
} // namespace tarlo
