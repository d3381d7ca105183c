/*
 * Checks the rules that read and write the library_sync_state row of a server, using Google Test.
 * The fixture tests send changes through a database: a companion object carries the columns to
 * write, upsertSyncState applies it, and the row is then read back with plain SQL and compared.
 * The plain tests need no database; they run decision functions over tables of cases against a
 * fixed now, so that boundaries can be hit to the second. Functions such as newCandidateChange
 * write nothing themselves; their result must be passed to upsertSyncState to take effect.
 */
#include "database/sync_run_tables_fixture.h"

#include "database/database_errors.h"
#include "database/rules/library_sync_state_rules.h"
#include "database/tables/database_tables.h"

#include <QCryptographicHash>
#include <QTimeZone>

namespace tarlo {
namespace {

// Adds one server before each test, because a state row must refer to an existing server. No state
// row exists yet at that point, so a test that needs one has to create it.
class LibrarySyncStateRulesTest : public test::SyncRunTablesTest {
protected:
    void SetUp() override
    {
        SyncRunTablesTest::SetUp();
        server_ = addServer();
    }

    // Reads with its own SELECT instead of ensureSyncState, which would create a missing row and
    // so hide the fact that a write had stored nothing.
    LibrarySyncStateTableData state(qint64 server)
    {
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM library_sync_state WHERE server_id = ?"));
        select.bindInt64(1, server);
        EXPECT_EQ(select.step(), StepResult::Row);
        return unattachedTables().librarySyncStateTable().map(select);
    }

    qint64 server_ = 0;
};

// The row a new server is expected to get. Tests compare whole rows against it, so a changed
// column default must be changed here as well.
LibrarySyncStateTableData defaultState(qint64 server)
{
    LibrarySyncStateTableData d;
    d.serverId = server;
    d.plannerVersion = 2;
    d.conditionalIndexesMode = QStringLiteral("unknown");
    d.bulkSearchMode = QStringLiteral("unknown");
    d.safePageSize = 500;
    d.detailConcurrency = 2;
    return d;
}

TEST_F(LibrarySyncStateRulesTest, EnsureCreatesTheDefaultRowOnce)
{
    const LibrarySyncStateTableData created = ensureSyncState(*db_, server_);
    EXPECT_EQ(created, defaultState(server_)) << created.toString().toStdString();

    // Moves one column off its default, so the second ensureSyncState call can be told apart from
    // one that resets the row: it must return 4.
    LibrarySyncStateTableCompanion change;
    change.serverId = server_;
    change.failureStreak = 4;
    upsertSyncState(*db_, change);
    EXPECT_EQ(ensureSyncState(*db_, server_).failureStreak, 4) << "an existing row is returned as it is";

    // An id without a server throws, and the count of 1 below shows that the failed call left no
    // row behind.
    EXPECT_THROW(ensureSyncState(*db_, server_ + 100), ServerNotConfiguredException);
    EXPECT_EQ(count(QStringLiteral("library_sync_state")), 1);
}

TEST_F(LibrarySyncStateRulesTest, UpsertWritesOnlyThePresentSlots)
{
    // There is no row yet, so this first upsert inserts one, and the slots left unset must come
    // out as the defaults.
    LibrarySyncStateTableCompanion first;
    first.serverId = server_;
    // The slot of a nullable column takes an optional, which separates three cases: slot unset
    // (keep the column), slot holding an empty optional (write NULL), slot holding a value (write
    // it).
    first.lastPlanKind = std::optional<QString>(QStringLiteral("deltaReconcile"));
    first.lastRunBytes = 1234;
    upsertSyncState(*db_, first);
    LibrarySyncStateTableData expected = defaultState(server_);
    expected.lastPlanKind = QStringLiteral("deltaReconcile");
    expected.lastRunBytes = 1234;
    EXPECT_EQ(state(server_), expected);

    // The row exists now, so this takes the update path. The plan kind and the 1234 bytes from the
    // first write must survive, as their slots are unset here.
    LibrarySyncStateTableCompanion check;
    check.serverId = server_;
    check.nextAutomaticCheckAt = std::optional<QDateTime>(at(1700000000));
    upsertSyncState(*db_, check);
    expected.nextAutomaticCheckAt = at(1700000000);
    EXPECT_EQ(state(server_), expected);

    // A present NULL clears; the key alone changes nothing.
    check.nextAutomaticCheckAt = std::optional<QDateTime>();
    upsertSyncState(*db_, check);
    LibrarySyncStateTableCompanion keyOnly;
    keyOnly.serverId = server_;
    upsertSyncState(*db_, keyOnly);
    expected.nextAutomaticCheckAt.reset();
    EXPECT_EQ(state(server_), expected);
}

TEST_F(LibrarySyncStateRulesTest, WritesForAnUnknownServerCreateNothing)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = server_ + 7;
    change.currentGeneration = 3;
    // Unlike ensureSyncState, both write functions quietly do nothing for an unknown server. A
    // caller gets no error and has to expect that no row was written.
    upsertSyncState(*db_, change);
    updateAndroidBackgroundState(*db_, server_ + 7, {.workState = QStringLiteral("unsupported")});
    EXPECT_EQ(count(QStringLiteral("library_sync_state")), 0);

    // The server id is the one slot that must be present; without it there is no row to address,
    // and the call throws before the database can matter.
    EXPECT_THROW(upsertSyncState(*db_, LibrarySyncStateTableCompanion()), std::invalid_argument);
    // A plain insert fails on the reference instead.
    EXPECT_THROW(db_->execute(QStringLiteral("INSERT INTO library_sync_state (server_id) VALUES (%1)").arg(server_ + 7)),
                 SqliteException);
}

TEST_F(LibrarySyncStateRulesTest, BackgroundObservationOfSignOut)
{
    LibrarySyncStateTableCompanion before;
    before.serverId = server_;
    // Gives the row values to lose: two of these columns are cleared below, while the worker
    // result is left out of the update and has to stay.
    before.androidWorkId = std::optional<QString>(QStringLiteral("work-1"));
    before.androidRequestedIntervalMinutes = std::optional<qint64>(60);
    before.androidWorkerResult = std::optional<QString>(QStringLiteral("succeeded"));
    upsertSyncState(*db_, before);

    // A wall time at two hours ahead of UTC, so 12:00 here is 10:00 UTC. The check below compares
    // seconds since the epoch, since the instant has to survive and not the offset.
    const QDateTime local = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone(7200));
    // In this argument an absent member means "keep", so setting a column to NULL needs its own
    // clear flag. An attempt count of 0 is a real value and is written.
    updateAndroidBackgroundState(*db_, server_,
                                 {.attemptCount = 0,
                                  .clearWorkId = true,
                                  .workState = QStringLiteral("unsupported"),
                                  .clearRequestedIntervalMinutes = true,
                                  .scheduleReconciledAt = local});
    const LibrarySyncStateTableData row = state(server_);
    EXPECT_EQ(row.androidWorkState, QStringLiteral("unsupported"));
    EXPECT_EQ(row.androidWorkAttemptCount, 0);
    EXPECT_FALSE(row.androidWorkId.has_value());
    EXPECT_FALSE(row.androidRequestedIntervalMinutes.has_value());
    EXPECT_EQ(row.androidScheduleReconciledAt->toSecsSinceEpoch(), local.toSecsSinceEpoch());
    EXPECT_EQ(row.androidWorkerResult, QStringLiteral("succeeded")) << "absent members keep their columns";
    EXPECT_FALSE(row.androidBackgroundSyncEnabled);
}

TEST_F(LibrarySyncStateRulesTest, BooleanCheckAndCascade)
{
    // The row has to exist first: an UPDATE that matches no rows would never reach the check on
    // the column and would not throw.
    ensureSyncState(*db_, server_);
    EXPECT_THROW(db_->execute(QStringLiteral("UPDATE library_sync_state SET android_background_sync_enabled = 2")),
                 SqliteException);
    // Deleting the server takes its state row along, so no separate cleanup of this table is
    // needed.
    deleteServer(server_);
    EXPECT_EQ(count(QStringLiteral("library_sync_state")), 0);
}

// Fills the row with values that are easily lost in storage: an empty string, the integer limits,
// the epoch itself and a time before it. Both the object and its hash must come back equal.
TEST_F(LibrarySyncStateRulesTest, RecordRoundTripsWithEdgeValues)
{
    LibrarySyncStateTableData d = defaultState(server_);
    d.providerFingerprint = providerFingerprint(QStringLiteral("https://music.example/sub"), QStringLiteral("1.16.1"));
    d.bulkSearchQuery = QString(); // empty, not absent
    d.averageLatencyMs = std::numeric_limits<qint64>::min();
    d.endpointFailureJson = QStringLiteral("{\"a\":\"&amp;\"}");
    // The epoch is stored as a zero, which must not be read back as an absent time.
    d.catalogCursor = at(0);
    d.currentGeneration = std::numeric_limits<qint64>::max();
    d.candidateGeneration = 4;
    d.candidateStatus = SyncCandidateStatus::awaitingDeletionConfirmation;
    d.candidateStartedAt = at(-1);
    d.lastPromotionDiagnosticsJson = dumpOrderedJson(LibraryPromotionDiagnostics{.songChanged = 2}.toJson());
    d.androidBackgroundSyncEnabled = true;
    d.androidWorkerStopReason = QStringLiteral("none");
    d.deletionCandidateFingerprint = QString(64, QLatin1Char('a'));
    d.deletionCandidateCount = 9;
    LibrarySyncStateTableCompanion change = d.toCompanion(true);
    upsertSyncState(*db_, change);
    const LibrarySyncStateTableData back = state(server_);
    EXPECT_EQ(back, d) << back.toString().toStdString();
    EXPECT_EQ(back.hash(), d.hash());
    EXPECT_TRUE(back.bulkSearchQuery.has_value());

    const nlohmann::ordered_json json = back.toJson();
    // Absent columns still appear, as null, so the size is fixed whatever the row holds. Adding or
    // removing a column changes this number.
    EXPECT_EQ(json.size(), 45u);
    EXPECT_EQ(json.begin().key(), "serverId");
    EXPECT_EQ(json["catalogCursor"], 0);
    // JSON times are in milliseconds: one second before the epoch gives -1000.
    EXPECT_EQ(json["candidateStartedAt"], -1000);
    EXPECT_EQ(json["androidBackgroundSyncEnabled"], true);
    EXPECT_TRUE(json["lastCheckedAt"].is_null());
    EXPECT_TRUE(back.toString().startsWith(
        QStringLiteral("LibrarySyncStateTableData(serverId: %1, plannerVersion: 2, providerFingerprint: "
                       "https://music.example/sub|1.16.1, conditionalIndexesMode: unknown,")
            .arg(server_)));
}

TEST_F(LibrarySyncStateRulesTest, DeletionDigestIgnoresTheCollectionOrder)
{
    const QDateTime started = at(1714557600);
    const DeletionCandidate a = deletionCandidate(5, started, {QStringLiteral("ar2"), QStringLiteral("ar1")},
                                                  {QStringLiteral("al1")}, {QStringLiteral("s3"), QStringLiteral("s1"), QStringLiteral("s2")});
    const DeletionCandidate b = deletionCandidate(5, started, {QStringLiteral("ar1"), QStringLiteral("ar2")},
                                                  {QStringLiteral("al1")}, {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")});
    EXPECT_EQ(a, b);
    // Two ar ids, one al id and three s ids: 2 + 1 + 3 = 6.
    EXPECT_EQ(a.count, 6);
    // The exact text that is hashed: generation, start in whole seconds, then the three id sets,
    // sorted, each in its own array. Any change to spacing, order or time unit gives a different
    // fingerprint.
    const QByteArray text = R"([5,1714557600,["ar1","ar2"],["al1"],["s1","s2","s3"]])";
    EXPECT_EQ(a.fingerprint, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));

    // Another generation, start or removal set gives another digest.
    EXPECT_NE(deletionCandidate(6, started, {}, {}, {}).fingerprint, deletionCandidate(5, started, {}, {}, {}).fingerprint);
    EXPECT_NE(deletionCandidate(5, at(1), {}, {}, {}).fingerprint, deletionCandidate(5, at(2), {}, {}, {}).fingerprint);
    // The same id in a different set must not collide. Separate arrays ensure this: ["x"],[]
    // differs from [],["x"], where one joined list would look the same.
    EXPECT_NE(deletionCandidate(5, started, {QStringLiteral("x")}, {}, {}).fingerprint,
              deletionCandidate(5, started, {}, {QStringLiteral("x")}, {}).fingerprint);
}

TEST_F(LibrarySyncStateRulesTest, PromotionDiagnosticsText)
{
    // Positional values follow the member order, and being distinct they expose a swapped pair.
    // The key "changed" has no member of its own: it is the sum of the artist, album and song
    // changes, 4 + 5 + 6 = 15.
    const LibraryPromotionDiagnostics d{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(dumpOrderedJson(d.toJson()),
              QStringLiteral("{\"analysisDurationMs\":1,\"applyDurationMs\":2,\"changed\":15,\"unchanged\":3,"
                             "\"artistChanged\":4,\"albumChanged\":5,\"songChanged\":6,\"removedSongs\":7,\"pages\":8,"
                             "\"maximumPageSize\":9,\"maximumPageLatencyMs\":10,\"rssGrowthBytes\":11,\"aliases\":12,"
                             "\"albumAliases\":13,\"artistAliases\":14}"));
}

TEST(LibrarySyncCandidateCycleTest, WhichCandidatesAreResumed)
{
    const qint64 now = 1'000'000;
    struct Case {
        const char* status;
        qint64 generation;
        qint64 ageSeconds;
        bool scanMovedOn;
        bool confirmationPending;
        bool resumed;
    };
    // The current generation is 3, so a candidate numbered 4 is ahead of it and one numbered 3 is
    // stale. Age must stay below 86400 seconds: 86399 resumes, 86400 does not. A scan that moved
    // on ends a collecting candidate but not one awaiting confirmation, and a pending confirmation
    // also lifts the age limit, as at 90000. A validating candidate is not resumed even when
    // fresh.
    const Case cases[] = {
        {"collecting", 4, 3600, false, false, true},
        {"ready", 4, 86399, false, false, true},
        {"applying", 4, 86400, false, false, false},
        {"awaitingDeletionConfirmation", 4, 100, true, false, true},
        {"awaitingDeletionConfirmation", 4, 90000, false, true, true},
        {"awaitingDeletionConfirmation", 4, 90000, false, false, false},
        {"collecting", 4, 100, true, false, false},
        {"validating", 4, 100, false, false, false},
        {"collecting", 3, 100, false, false, false},
    };
    for (const Case& c : cases) {
        LibrarySyncStateTableData state;
        state.currentGeneration = 3;
        state.candidateGeneration = c.generation;
        state.candidateStatus = StoredName<SyncCandidateStatus>::fromText(QString::fromLatin1(c.status));
        state.candidateStartedAt = QDateTime::fromSecsSinceEpoch(now - c.ageSeconds, Qt::UTC);
        const CandidateResumeInputs inputs{QDateTime::fromSecsSinceEpoch(now, Qt::UTC), c.scanMovedOn,
                                           c.confirmationPending};
        EXPECT_EQ(mayResumeCandidate(state, inputs), c.resumed) << c.status << " age " << c.ageSeconds;
    }
    // A state without a candidate has nothing to resume.
    EXPECT_FALSE(mayResumeCandidate(LibrarySyncStateTableData{}, {QDateTime::fromSecsSinceEpoch(now, Qt::UTC)}));
}

TEST_F(LibrarySyncStateRulesTest, CandidateCycleKeepsItsColumnsTogether)
{
    LibrarySyncStateTableCompanion published;
    published.serverId = server_;
    published.currentGeneration = 7;
    upsertSyncState(*db_, published);

    // The new candidate's number comes from the row passed in: current generation 7 gives
    // candidate 8, while the current generation stays 7 until promotion.
    upsertSyncState(*db_, newCandidateChange(state(server_), at(5000)));
    LibrarySyncStateTableData row = state(server_);
    EXPECT_EQ(row.candidateGeneration, 8);
    EXPECT_EQ(row.candidateStatus, SyncCandidateStatus::collecting);
    EXPECT_EQ(row.candidateStartedAt, at(5000));

    const DeletionCandidate deletion = deletionCandidate(8, at(5000), {}, {QStringLiteral("al")}, {QStringLiteral("s")});
    upsertSyncState(*db_, awaitDeletionConfirmationChange(server_, deletion));
    row = state(server_);
    EXPECT_EQ(row.deletionCandidateFingerprint, deletion.fingerprint);
    EXPECT_EQ(row.deletionCandidateCount, 2);

    // Promotion makes 8 the current generation and, in the same change, empties the candidate and
    // deletion columns. Were some left behind, the next run could mistake them for an open
    // candidate.
    upsertSyncState(*db_, promotionCompletedChange(server_, 8, {.analysisDurationMs = 3, .applyDurationMs = 40}));
    row = state(server_);
    EXPECT_EQ(row.currentGeneration, 8);
    EXPECT_EQ(row.lastApplyDurationMs, 40);
    EXPECT_TRUE(row.lastPromotionDiagnosticsJson->startsWith(QStringLiteral("{\"analysisDurationMs\":3,\"applyDurationMs\":40,")));
    // The optionals are tested for presence, not value, so one leftover column is enough to fail
    // this.
    EXPECT_FALSE(row.candidateGeneration || row.candidateStatus || row.candidateStartedAt || row.deletionCandidateFingerprint);
    EXPECT_EQ(row.deletionCandidateCount, 0);

    // Uses the row read after promotion, because a row from before it would still carry generation
    // 7 and yield number 8 again.
    upsertSyncState(*db_, newCandidateChange(row, at(6000)));
    upsertSyncState(*db_, awaitDeletionConfirmationChange(server_, deletion));
    // Discarding clears the same columns as promotion but must leave the current generation at 8,
    // so the published catalog stays in place.
    upsertSyncState(*db_, discardCandidateChange(server_));
    row = state(server_);
    EXPECT_FALSE(row.candidateGeneration || row.candidateStatus || row.candidateStartedAt || row.deletionCandidateFingerprint);
    EXPECT_EQ(row.candidateCarriedForwardCount, 0);
    EXPECT_EQ(row.deletionCandidateCount, 0);
    EXPECT_EQ(row.currentGeneration, 8);
}

TEST(LibrarySyncReadersTest, InitialSyncAutomaticCheckAndBackgroundWorker)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    const auto ago = [&](qint64 s) { return std::optional<QDateTime>(now.addSecs(-s)); };

    LibrarySyncStateTableData fresh;
    // With no time passed in and no sync recorded in the state, an initial sync is needed. A time
    // in the argument, a catalog sync time or, at generation 1, a usable time is enough to end
    // that.
    EXPECT_TRUE(needsInitialSync(std::nullopt, fresh));
    EXPECT_FALSE(needsInitialSync(ago(10), fresh));
    LibrarySyncStateTableData usable = fresh;
    usable.currentGeneration = 1;
    EXPECT_TRUE(needsInitialSync(std::nullopt, usable)) << "generation 1 but not yet usable";
    usable.initialCatalogUsableAt = ago(5);
    EXPECT_FALSE(needsInitialSync(std::nullopt, usable));
    LibrarySyncStateTableData synced = fresh;
    synced.lastCatalogSyncedAt = ago(5);
    EXPECT_FALSE(needsInitialSync(std::nullopt, synced));

    const std::chrono::seconds interval(3600);
    LibrarySyncStateTableData planned = fresh;
    // Shows the order of precedence. With no times at all the check is due now. Otherwise the
    // interval is added to the passed time, 3600 - 100 = 3500, but lastCheckedAt replaces that
    // time even when older, 3600 - 200 = 3400. A stored nextAutomaticCheckAt beats both and is
    // returned unchanged, even if it has passed.
    EXPECT_EQ(plannedAutomaticCheckAt(planned, std::nullopt, interval, now), now);
    EXPECT_EQ(plannedAutomaticCheckAt(planned, ago(100), interval, now), now.addSecs(3500));
    planned.lastCheckedAt = ago(200);
    EXPECT_EQ(plannedAutomaticCheckAt(planned, ago(100), interval, now), now.addSecs(3400));
    planned.nextAutomaticCheckAt = ago(1);
    EXPECT_EQ(plannedAutomaticCheckAt(planned, ago(100), interval, now), now.addSecs(-1));

    struct Case {
        std::optional<qint64> startedAgo;
        std::optional<qint64> completedAgo;
        std::optional<StoredName<SyncLeaseOwnerKind>> leaseKind;
        qint64 leaseExpiresIn;
        bool running;
    };
    // A start counts as running for less than 540 seconds, unless a completion at or after it
    // exists; a completion 200 seconds ago belongs to a run before the start 100 seconds ago.
    // Without a start, a worker lease counts while its expiry is still ahead, and a foreground
    // lease does not count.
    const Case cases[] = {
        {539, std::nullopt, std::nullopt, 0, true},
        {540, std::nullopt, std::nullopt, 0, false},
        {100, 50, std::nullopt, 0, false},
        {100, 100, std::nullopt, 0, false},
        {100, 200, std::nullopt, 0, true},
        {std::nullopt, std::nullopt, SyncLeaseOwnerKind::androidWorker, 1, true},
        {std::nullopt, std::nullopt, SyncLeaseOwnerKind::androidWorker, 0, false},
        {std::nullopt, std::nullopt, SyncLeaseOwnerKind::foreground, 100, false},
    };
    for (const Case& c : cases) {
        LibrarySyncStateTableData worker;
        if (c.startedAgo) {
            worker.androidWorkerStartedAt = ago(*c.startedAgo);
        }
        if (c.completedAgo) {
            worker.androidWorkerCompletedAt = ago(*c.completedAgo);
        }
        EXPECT_EQ(isBackgroundWorkerRunning(worker, c.leaseKind, now.addSecs(c.leaseExpiresIn), now), c.running)
            << c.startedAgo.value_or(-1) << " " << c.completedAgo.value_or(-1) << " "
            << storedTextOf(c.leaseKind).value_or(QString()).toStdString();
    }
}

TEST(LibrarySyncBackoffTest, Schedule)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    struct Case {
        qint64 streak;
        bool busy;
        qint64 waitSeconds;
    };
    // The ordinary wait is 15 minutes doubled per further failure and capped at 360: streak 5
    // gives 240, streak 6 would give 480 and is cut. Streak 40 checks that the doubling cannot
    // overflow, and streaks below 1 count as 1. A busy server gets 60 seconds for the first two
    // failures, then the ordinary schedule.
    const Case cases[] = {
        {1, true, 60},        {2, true, 60},         {3, true, 60 * 60},    {1, false, 15 * 60},
        {2, false, 30 * 60},  {3, false, 60 * 60},   {4, false, 120 * 60},  {5, false, 240 * 60},
        {6, false, 360 * 60}, {7, false, 360 * 60},  {40, false, 360 * 60}, {0, false, 15 * 60},
        {-3, false, 15 * 60}, {100, true, 360 * 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(now.secsTo(syncFailureBackoff(now, c.streak, c.busy)), c.waitSeconds)
            << "streak " << c.streak << (c.busy ? " busy" : "");
    }
    // The later of the two times is used: 3600 seconds beats the computed 900, but 10 seconds does
    // not shorten it.
    EXPECT_EQ(syncFailureBackoff(now, 1, false, now.addSecs(3600)), now.addSecs(3600)) << "a later retry time wins";
    EXPECT_EQ(syncFailureBackoff(now, 1, false, now.addSecs(10)), now.addSecs(900));
}

TEST(LibrarySyncBackoffTest, CircuitHoldsBackOnlyAutomaticOrigins)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    struct Case {
        qint64 streak;
        std::optional<qint64> eligibleIn;
        SyncRunOrigin origin;
        bool open;
    };
    // The circuit is open when three things hold: a streak of at least 3, an eligible time
    // strictly after now, and a timer or worker origin. An eligible time equal to now, or none,
    // leaves it closed. A pull to refresh, reconnect or resume passes even at streak 9.
    const Case cases[] = {
        {3, 10, SyncRunOrigin::timer, true},
        {3, 10, SyncRunOrigin::androidWorker, true},
        {2, 10, SyncRunOrigin::timer, false},
        {3, 0, SyncRunOrigin::timer, false},
        {3, std::nullopt, SyncRunOrigin::timer, false},
        {9, 10, SyncRunOrigin::libraryPullToRefresh, false},
        {9, 10, SyncRunOrigin::reconnect, false},
        {9, 10, SyncRunOrigin::resume, false},
    };
    for (const Case& c : cases) {
        LibrarySyncStateTableData state;
        state.failureStreak = c.streak;
        if (c.eligibleIn) {
            state.nextEligibleAt = now.addSecs(*c.eligibleIn);
        }
        EXPECT_EQ(isEndpointCircuitOpen(state, now, c.origin), c.open)
            << c.streak << " " << syncEnumName(c.origin).toStdString();
    }
}

} // namespace
} // namespace tarlo
