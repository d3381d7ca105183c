/*
 * Exercises the sync data-access object against a real SQLite file in a temporary directory, with
 * one configured server and a clock the tests move by hand. A base fixture opens the database and
 * offers raw-SQL readers, so results are checked apart from the object under test. A derived
 * fixture builds a half-finished worker run under an execution lease and hands its write fence to
 * a table of operations, run once after the lease is lost and once while it is held. The remaining
 * tests cover the work queue, sync state, leases, scan observations, run history and stored names
 * the build does not know. Rows are often forced into a state by direct SQL, because the normal
 * calls would not produce it.
 */
#include <gtest/gtest.h>

#include "database/daos/library_sync_dao.h"
#include "database/database_errors.h"
#include "database/database_test_support.h"
#include "database/sync_write_fence.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"
#include "support/task_runner.h"
#include "database/tables/database_tables.h"

#include <QTemporaryDir>

#include <functional>

namespace tarlo {
namespace {

using test::runTask;

// Builds whole-second UTC times. The tables hold times as epoch seconds, so a value written
// through at() compares equal after it is read back.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// The moment the tests start from. Times are written as offsets from it, so kNow + 600 reads as
// ten minutes later and no result depends on the real clock.
constexpr qint64 kNow = 1'800'000'000;

// The tables snapshot() reads. A change in a table that is not listed here does not show in a
// before-and-after comparison.
const char* const kSyncTables[] = {
    "library_sync_work",        "library_sync_state",         "library_scan_observation",
    "library_sync_run_request", "library_sync_run_attempt",   "library_sync_run_outcome",
    "library_sync_execution_lease", "library_sync_operation_ledger", "library_sync_candidate_albums",
};

// A database file with one configured server, a data-access object on a
// fixed clock, and the readers the tests compare with.
class LibrarySyncDaoTest : public ::testing::Test {
protected:
    // Opens a fresh database for each test and keeps the id of the inserted server in server_.
    // That row has to exist before sync state is touched: ensureSyncState throws for a server
    // without configuration.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = test::openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
        auto addServer = [](Connection& c) {
            TableWriter writer(c);
            return writer
                .insert(unattachedTables().serverConfigTable(), ServerConfigTableCompanion::insert(QStringLiteral("https://music.example"),
                                                                                QStringLiteral("me"),
                                                                                QStringLiteral("1.16.1")))
                .value();
        };
        server_ = runTask(db_->write(addServer));
        // The clock captures this and reads now_ at each call, so a test moves time by assigning
        // now_ and need not build a new object.
        dao_ = std::make_unique<LibrarySyncDao>(*db_, [this] { return now_; });
    }

    void TearDown() override
    {
        // The data-access object was built on *db_, so it goes first and nothing can use it once
        // the database is closed.
        dao_.reset();
        runTask(db_->close());
    }

    // Returns the first column of the first row, or -1 when there is no row. A count(*) that finds
    // nothing still yields 0, so the two results stay apart.
    qint64 scalar(const QString& sql)
    {
        const auto rows = runTask(db_->select<qint64>(sql, {}, test::firstInt));
        return rows.empty() ? -1 : rows.front();
    }

    QString text(const QString& sql)
    {
        const auto rows = runTask(db_->select<QString>(sql, {}, [](const Statement& s) {
            return s.columnIsNull(0) ? QStringLiteral("NULL") : s.columnText(0);
        }));
        return rows.empty() ? QStringLiteral("<none>") : rows.front();
    }

    void exec(const QString& sql) { runTask(db_->execute(sql)); }

    // Every row of the sync tables as text, sorted.
    QStringList snapshot()
    {
        // Reads all the tables inside one read call and writes each cell as column=value. A failed
        // comparison therefore prints the column that changed.
        auto read = [](Connection& c) {
            QStringList rows;
            for (const char* table : kSyncTables) {
                Statement select = c.prepare(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)));
                while (select.step() == StepResult::Row) {
                    QStringList cells;
                    for (int i = 0; i < select.columnCount(); ++i) {
                        cells << select.columnName(i) + QLatin1Char('=')
                                     + (select.columnIsNull(i) ? QStringLiteral("NULL") : select.columnText(i));
                    }
                    rows << QLatin1String(table) + QStringLiteral(": ") + cells.join(QStringLiteral(", "));
                }
            }
            // The SELECTs have no ORDER BY, so SQLite promises no row order. Sorting makes two
            // snapshots of the same rows equal.
            rows.sort();
            return rows;
        };
        return runTask(db_->read(read));
    }

    // Puts a work item into any status and returns its id. The upsert creates the row, then plain
    // SQL sets status, cool-down and update time, which skips the transition rules that claimWork
    // and the others apply. Neither write passes a scope, so the helper also works while a lease
    // is held. The row is found again by server, kind and entity id, so calling it twice with the
    // same three changes one row.
    qint64 addWork(LibrarySyncWorkKind kind, const QString& entityId, const QString& status,
                   std::optional<qint64> notBefore = std::nullopt, qint64 updatedAt = kNow)
    {
        WorkEnqueue work{.serverId = server_, .kind = kind, .priority = 60, .entityId = entityId, .now = at(updatedAt)};
        runTask(dao_->upsertWork(work));
        auto set = [server = server_, kind, entityId, status, notBefore, updatedAt](Connection& c) {
            // The values bind by position and must follow the order of the question marks below:
            // three for SET, three for WHERE. An absent notBefore binds NULL, which means no
            // cool-down.
            const SqlParams params{status,
                                   notBefore ? SqlValue(*notBefore) : SqlValue(),
                                   updatedAt,
                                   server,
                                   QString(storedWordOf(kind)),
                                   entityId};
            executeStatement(c,
                             QStringLiteral("UPDATE library_sync_work SET status = ?, not_before = ?, updated_at = ? "
                                            "WHERE server_id = ? AND kind = ? AND entity_id = ?"),
                             params);
        };
        runTask(db_->write(set));
        return runTask(dao_->findWork(kind, server_, entityId))->id;
    }

    // Members are destroyed in reverse order, so the directory declared first outlives the
    // database whose file it holds.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<LibrarySyncDao> dao_;
    qint64 server_ = 0;
    // Read by the clock given to dao_ and by the fence of the derived fixture, so one assignment
    // moves the time for both.
    QDateTime now_ = at(kNow);
};

// ---- The write fence over every operation of a sync run ----

struct Seeded {
    // Ids of the rows the fence fixture creates. The operations below take them from here because
    // the database hands them out at run time.
    qint64 server = 0;
    qint64 queuedWork = 0;
    qint64 runningWork = 0;
    qint64 request = 0;
    qint64 attempt = 0;
};

using FencedOperation = std::function<QCoro::Task<void>(LibrarySyncDao&, const Seeded&, ScopePtr)>;

// One write to run under a fence. The name goes into SCOPED_TRACE, so a failure inside the loop
// says which operation it came from.
struct FencedCase {
    const char* name;
    FencedOperation run;
};

// Used for the seeded request, as the base for a changed one in the enqueueRunRequest case, and in
// the telemetry test, where sending it twice must give the same request.
const LibrarySyncRequest kCatalogRequest{SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, {},
                                         SyncNetworkGrant::none};

// Each writes through the data-access object with the run's scope.
const std::vector<FencedCase>& fencedCases()
{
    // The order matters when the lease is held, because all cases then run in turn on one
    // database. After deleteAllWork, for instance, claimWork and completeWork get ids whose rows
    // are gone and must still return without throwing. After a take-over nothing may change, so
    // there the cases meet the seeded rows as they were. A new write operation needs an entry here
    // to be covered by both loops.
    static const std::vector<FencedCase> cases = {
        {"upsertWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             WorkEnqueue work{.serverId = s.server, .kind = LibrarySyncWorkKind::deltaReconcile, .priority = 90};
             co_await d.upsertWork(work, f);
         }},
        {"updateWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             WorkFilter filter{.id = s.queuedWork};
             WorkUpdate update{.status = LibrarySyncWorkStatus::completed};
             co_await d.updateWork(filter, update, f);
         }},
        {"failWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.failWork(s.queuedWork, QStringLiteral("sync"), at(kNow + 60), at(kNow), f);
         }},
        {"updateWorkCheckpoint",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.updateWorkCheckpoint(s.queuedWork, QStringLiteral("{\"a\":1}"), f);
         }},
        {"cancelQueuedWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.cancelQueuedWork(s.server, LibrarySyncWorkKind::fullRepair, QString(), at(kNow), f);
         }},
        {"deleteWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             // Names the seeded running item, so an unfenced delete would remove a row and the
             // snapshot would differ.
             const QStringList ids{QStringLiteral("album:a1")};
             co_await d.deleteWork(s.server, LibrarySyncWorkKind::targetedHydration, ids, f);
         }},
        {"deleteWorkRows",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             // Generation 3 matches the seeded page "3:0"; with another number the call would have
             // nothing to delete.
             co_await d.deleteWorkRows(s.server, 3, f);
         }},
        {"deleteCompletedWork",
         [](LibrarySyncDao& d, const Seeded&, ScopePtr f) -> QCoro::Task<void> {
             // The seeded completed page was updated at kNow - 10, before this cutoff, so it
             // qualifies for deletion.
             co_await d.deleteCompletedWork(at(kNow + 1), f);
         }},
        {"deleteAllWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> { co_await d.deleteAllWork(s.server, f); }},
        {"claimWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.claimWork(s.queuedWork, at(kNow), f);
         }},
        {"completeWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.completeWork(s.runningWork, at(kNow), f);
         }},
        {"requeueWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.requeueWork(s.runningWork, at(kNow + 600), at(kNow), f);
         }},
        {"cancelWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.cancelWork(s.runningWork, at(kNow), f);
         }},
        {"markWorkAwaitingConfirmation",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.markWorkAwaitingConfirmation(s.runningWork, at(kNow), f);
         }},
        {"requeueRunningWork",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.requeueRunningWork(s.server, at(kNow), f);
         }},
        {"ensureSyncState",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> { co_await d.ensureSyncState(s.server, f); }},
        {"upsertSyncState",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             LibrarySyncStateTableCompanion change;
             change.serverId = s.server;
             change.failureStreak = 9;
             co_await d.upsertSyncState(change, f);
         }},
        {"updateAndroidBackgroundState",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             AndroidBackgroundStateUpdate update;
             update.workerResult = QStringLiteral("success");
             co_await d.updateAndroidBackgroundState(s.server, update, f);
         }},
        {"setNextAutomaticCheckAt",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.setNextAutomaticCheckAt(s.server, at(kNow + 3600), f);
         }},
        {"markBackgroundSyncEnabled",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.markBackgroundSyncEnabled(s.server, f);
         }},
        {"resetSyncWorkForSignOut",
         [](LibrarySyncDao& d, const Seeded&, ScopePtr f) -> QCoro::Task<void> { co_await d.resetSyncWorkForSignOut(f); }},
        {"discardDeletionCandidate",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             // Generation 3 is the candidate that the fixture holds in the state awaiting deletion
             // confirmation.
             co_await d.discardDeletionCandidate(s.server, 3, f);
         }},
        {"recordScanObservation",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             // The token differs from the seeded "t1". Reporting the same token again changes
             // nothing, so it would be a weaker check of the fence.
             co_await d.recordScanObservation(s.server, false, true, QStringLiteral("t2"), f);
         }},
        {"markScanReconciled",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.markScanReconciled(s.server, QStringLiteral("t1"), f);
         }},
        {"enqueueRunRequest",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             // An equal open request is joined instead of added, so intent and plan kind differ
             // here from those of the seeded request.
             LibrarySyncRequest request = kCatalogRequest;
             request.intent = SyncRunIntent::repairLibrary;
             co_await d.enqueueRunRequest(s.server, request, LibrarySyncPlanKind::fullRepair, at(kNow), f);
         }},
        {"startRunAttempt",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.startRunAttempt(s.request, false, at(kNow), f);
         }},
        {"updateRunAttempt",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             OrderedJson telemetry = OrderedJson::object();
             telemetry["requests"] = 4;
             co_await d.updateRunAttempt(s.attempt, telemetry, f);
         }},
        {"completeRun",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             // Finishes the seeded request together with its attempt. The cases that start and
             // update an attempt stand before this one, because a finished request starts no
             // further attempt.
             const SyncRunOutcome outcome{SyncRunOutcomeKind::completed, SyncSafeReason::none, 3, 100};
             co_await d.completeRun(s.request, outcome, at(kNow), s.attempt, f);
         }},
        {"requeueInterruptedRuns",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             co_await d.requeueInterruptedRuns(s.server, at(kNow), f);
         }},
        {"clearAttemptTelemetry",
         [](LibrarySyncDao& d, const Seeded&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.clearAttemptTelemetry(at(kNow + 1), f);
         }},
        {"pruneRunHistory",
         [](LibrarySyncDao& d, const Seeded&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.pruneRunHistory(at(kNow + 1), f);
         }},
        {"appendLedgerEntry",
         [](LibrarySyncDao& d, const Seeded& s, ScopePtr f) -> QCoro::Task<void> {
             const OrderedJson details = OrderedJson::object();
             co_await d.appendLedgerEntry(s.server, QStringLiteral("catalogPromotion"),
                                          QStringLiteral("validatedFullCandidate"), details, f);
         }},
    };
    return cases;
}

class LibrarySyncDaoFenceTest : public LibrarySyncDaoTest {
protected:
    // A run of the background worker in the middle of its work: a queued and
    // a running item, a running attempt, a staged candidate waiting for
    // confirmation and an observed scan.
    void SetUp() override
    {
        // The base has to run first: it sets server_ and creates dao_, which the lines below use.
        LibrarySyncDaoTest::SetUp();
        seeded_.server = server_;
        // The lease comes before the seeding, since several writes below carry fence_ and would be
        // refused if workerToken_ did not hold the lease.
        ASSERT_TRUE(runTask(dao_->acquireExecutionLease(server_, workerToken_, SyncLeaseOwnerKind::androidWorker, now_)));
        // The fence is bound to the server, the worker's token and the test clock. It stays the
        // same object after a take-over, which is how a worker that has not noticed the loss is
        // imitated.
        fence_ = std::make_shared<const SyncWriteFence>(server_, workerToken_, [this] { return now_; });

        seeded_.queuedWork = addWork(LibrarySyncWorkKind::fullRepair, QString(), QStringLiteral("queued"));
        seeded_.runningWork = addWork(LibrarySyncWorkKind::targetedHydration, QStringLiteral("album:a1"),
                                      QStringLiteral("running"));
        // The entity id is generation:offset, so this is the page at offset 0 of generation 3. It
        // is ten seconds old, which places it before the cutoff of the deleteCompletedWork case.
        addWork(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("3:0"), QStringLiteral("completed"), std::nullopt,
                kNow - 10);
        seeded_.request = runTask(dao_->enqueueRunRequest(server_, kCatalogRequest, LibrarySyncPlanKind::deltaReconcile,
                                                          now_, fence_))
                              .id;
        seeded_.attempt = runTask(dao_->startRunAttempt(seeded_.request, true, now_, fence_))->id;
        LibrarySyncStateTableCompanion candidate;
        candidate.serverId = server_;
        candidate.candidateGeneration = std::optional<qint64>(3);
        candidate.candidateStatus = SyncCandidateStatus::awaitingDeletionConfirmation;
        runTask(dao_->upsertSyncState(candidate, fence_));
        // Stages an album by plain SQL in the same generation 3 that the state names as its
        // candidate, so a discard that got through would have a row to delete.
        exec(QStringLiteral("INSERT INTO library_sync_candidate_albums (server_id, generation, id, name) "
                            "VALUES (%1, 3, 'al1', 'Album')")
                 .arg(server_));
        runTask(dao_->recordScanObservation(server_, false, true, QStringLiteral("t1"), fence_));
    }

    // The interactive process pre-empts the worker.
    void takeOver()
    {
        // A foreground owner with a new token gets the lease five seconds later, although the
        // worker's lease is still running: LeaseReleases shows that a lease lasts 600 seconds.
        // now_ itself stays at kNow, so the fence fails because the holder changed and not because
        // time ran out.
        ASSERT_TRUE(runTask(dao_->acquireExecutionLease(server_, newLeaseOwnerToken(), SyncLeaseOwnerKind::foreground,
                                                        now_.addSecs(5))));
    }

    QString workerToken_ = newLeaseOwnerToken();
    std::shared_ptr<const SyncWriteFence> fence_;
    Seeded seeded_;
};

// Acquiring the lease is the only call made here, so the put-back has to be part of it: the
// running item is queued again, and the request and its attempt change status along with it.
// Otherwise these rows would go on claiming to belong to a worker that may no longer write.
TEST_F(LibrarySyncDaoFenceTest, TheTakeOverPutsTheWorkersRunBack)
{
    takeOver();
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM library_sync_work WHERE id = %1").arg(seeded_.runningWork)),
              QStringLiteral("queued"));
    // Request and attempt keep their status as an integer, unlike the work table, which stores a
    // word. Hence scalar() here and text() above.
    EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM library_sync_run_request WHERE id = %1").arg(seeded_.request)),
              0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM library_sync_run_attempt WHERE id = %1").arg(seeded_.attempt)),
              1);
    EXPECT_EQ(text(QStringLiteral("SELECT owner_kind FROM library_sync_execution_lease")), QStringLiteral("foreground"));
}

// Checks both halves of the fence for each operation: it throws SyncLeaseLostException, and it
// leaves no partial write behind. Comparing within the loop ties a stray change to the operation
// that made it.
TEST_F(LibrarySyncDaoFenceTest, EveryWriteAfterATakeOverFailsAndChangesNothing)
{
    takeOver();
    // Taken after the take-over, because the take-over itself rewrites the worker's rows and the
    // lease.
    const QStringList before = snapshot();
    for (const FencedCase& operation : fencedCases()) {
        SCOPED_TRACE(operation.name);
        EXPECT_THROW(runTask(operation.run(*dao_, seeded_, fence_)), SyncLeaseLostException);
        EXPECT_EQ(snapshot(), before);
    }
}

// The counterpart of the test above. The same calls with the same arguments pass here, so the
// exceptions there come from the lost lease and not from bad arguments.
TEST_F(LibrarySyncDaoFenceTest, UnderTheHeldLeaseTheSameWritesGoThrough)
{
    for (const FencedCase& operation : fencedCases()) {
        SCOPED_TRACE(operation.name);
        EXPECT_NO_THROW(runTask(operation.run(*dao_, seeded_, fence_)));
    }
    // None of the operations may drop or replace the lease, not even the sign-out reset or the end
    // of a run. Otherwise the worker would lock itself out halfway.
    EXPECT_EQ(text(QStringLiteral("SELECT owner_token FROM library_sync_execution_lease")), workerToken_);
}

// Covers the other way a fence is passed: to the transaction as a whole. The object built on the
// transaction calls completeWork without a scope, so the refusal can only stem from the one given
// to db_->transaction.
TEST_F(LibrarySyncDaoFenceTest, InsideATransactionTheTransactionsScopeFences)
{
    takeOver();
    const QStringList before = snapshot();
    auto body = [this](DatabaseTransaction& tx) -> QCoro::Task<void> {
        LibrarySyncDao inTransaction(*db_, tx, [this] { return now_; });
        co_await inTransaction.completeWork(seeded_.runningWork, now_);
    };
    // The exception has to travel out of the transaction to the caller, and the comparison below
    // shows that nothing was committed.
    EXPECT_THROW(runTask(db_->transaction(body, fence_)), SyncLeaseLostException);
    EXPECT_EQ(snapshot(), before);
}

// ---- Work queue ----

TEST_F(LibrarySyncDaoTest, UpdateWorkWritesTheGivenColumnsOfTheFilteredRows)
{
    // Two rows match the later filter. The album row is running but of another kind, and the last
    // one differs in both kind and status, so a filter that ignored a field would touch too many
    // rows.
    const qint64 repair = addWork(LibrarySyncWorkKind::fullRepair, QString(), QStringLiteral("running"));
    const qint64 snapshotWork = addWork(LibrarySyncWorkKind::catalogSnapshot, QString(), QStringLiteral("running"));
    const qint64 album = addWork(LibrarySyncWorkKind::targetedHydration, QStringLiteral("album:a"), QStringLiteral("running"));
    const qint64 queued = addWork(LibrarySyncWorkKind::deltaReconcile, QString(), QStringLiteral("queued"));
    // Stores a checkpoint that the deferring update further down leaves out, to show that an
    // absent column keeps its value.
    runTask(dao_->updateWorkCheckpoint(album, QStringLiteral("{\"k\":1}")));

    auto status = [&](qint64 id) { return text(QStringLiteral("SELECT status FROM library_sync_work WHERE id = %1").arg(id)); };

    // The whole-library run completes its running catalogue work only.
    WorkFilter catalog{.serverId = server_,
                       .kinds = {LibrarySyncWorkKind::fullRepair, LibrarySyncWorkKind::catalogSnapshot},
                       .statuses = {LibrarySyncWorkStatus::running}};
    // The nullable columns are optional twice over. A member left out leaves the column alone,
    // while a present but empty one, as in these last three, writes NULL.
    WorkUpdate complete{.status = LibrarySyncWorkStatus::completed,
                        .now = at(kNow + 5),
                        .checkpointJson = std::optional<QString>(),
                        .lastErrorType = std::optional<QString>(),
                        .notBefore = std::optional<QDateTime>()};
    // The return value is the number of rows changed: the repair and the snapshot.
    EXPECT_EQ(runTask(dao_->updateWork(catalog, complete)), 2);
    EXPECT_EQ(status(repair), QStringLiteral("completed"));
    EXPECT_EQ(status(snapshotWork), QStringLiteral("completed"));
    EXPECT_EQ(status(album), QStringLiteral("running"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT updated_at FROM library_sync_work WHERE id = %1").arg(repair)), kNow + 5);

    // By id, without a time: the clock's now; absent columns stay, present
    // ones are written (the error type redacted).
    now_ = at(kNow + 9);
    WorkFilter byId{.id = album};
    // No time and no checkpoint are given, so updated_at comes from the clock at kNow + 9 and the
    // checkpoint survives. The error text carries a URL with a password, which must not reach the
    // table.
    WorkUpdate defer{.status = LibrarySyncWorkStatus::queued,
                     .attemptCount = 4,
                     .lastErrorType = std::optional<QString>(QStringLiteral("GET https://h/rest/ping?u=me&p=secret")),
                     .notBefore = std::optional<QDateTime>(at(kNow + 900))};
    EXPECT_EQ(runTask(dao_->updateWork(byId, defer)), 1);
    const auto row = runTask(dao_->findWork(LibrarySyncWorkKind::targetedHydration, server_, QStringLiteral("album:a")));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, LibrarySyncWorkStatus::queued);
    EXPECT_EQ(row->attemptCount, 4);
    EXPECT_EQ(row->checkpointJson, QStringLiteral("{\"k\":1}"));
    EXPECT_EQ(row->notBefore, at(kNow + 900));
    EXPECT_EQ(row->updatedAt, at(kNow + 9));
    ASSERT_TRUE(row->lastErrorType);
    EXPECT_FALSE(row->lastErrorType->contains(QStringLiteral("secret"))) << row->lastErrorType->toStdString();

    // The put-back of a take-over: the server's running rows.
    WorkFilter running{.serverId = server_, .statuses = {LibrarySyncWorkStatus::running}};
    WorkUpdate requeue{.status = LibrarySyncWorkStatus::queued, .now = at(kNow)};
    // Nothing is running any more: two rows were completed, the album was queued again by its id,
    // and the last was queued from the start. Zero rows is a normal result and not an error.
    EXPECT_EQ(runTask(dao_->updateWork(running, requeue)), 0);
    EXPECT_EQ(status(queued), QStringLiteral("queued"));

    // A filter without any condition would match the whole table, so it is rejected with an
    // exception before anything is written.
    WorkFilter none;
    EXPECT_THROW(runTask(dao_->updateWork(none, requeue)), std::invalid_argument);
}

// failWork overwrites the cool-down with whatever the caller passes, even with nothing, and raises
// the attempt count by one per call. It also accepts an item that has already failed, as the
// second call does.
TEST_F(LibrarySyncDaoTest, FailWorkStoresTheCallersCooldown)
{
    const qint64 id = addWork(LibrarySyncWorkKind::fullRepair, QString(), QStringLiteral("running"));
    runTask(dao_->failWork(id, QStringLiteral("SubsonicApiException"), at(kNow + 42), at(kNow + 1)));
    // The first call stored kNow + 42. Passing no time must clear it, so not_before reads back
    // empty and the count stands at 2.
    runTask(dao_->failWork(id, QStringLiteral("failed: https://h/rest?t=abc&s=salt"), std::nullopt, at(kNow + 2)));
    const auto row = runTask(dao_->findWork(LibrarySyncWorkKind::fullRepair, server_));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, LibrarySyncWorkStatus::failed);
    EXPECT_EQ(row->attemptCount, 2);
    EXPECT_EQ(row->notBefore, std::nullopt);
    EXPECT_EQ(row->updatedAt, at(kNow + 2));
    EXPECT_FALSE(row->lastErrorType->contains(QStringLiteral("abc"))) << row->lastErrorType->toStdString();

    runTask(dao_->failWork(id, QStringLiteral("sync"), at(kNow + 42), at(kNow + 3)));
    EXPECT_EQ(runTask(dao_->findWork(LibrarySyncWorkKind::fullRepair, server_))->notBefore, at(kNow + 42));
    const QStringList before = snapshot();
    // No row has this id. The call must neither throw nor create one.
    runTask(dao_->failWork(id + 100, QStringLiteral("sync"), at(kNow), at(kNow)));
    EXPECT_EQ(snapshot(), before) << "a missing item is left alone";
}

// The query returns the first and last completed page of a generation, ordered by the offset as a
// number. For offsets 40, 120 and 0 that gives 0 and 120; ordered as text, "40" would sort after
// "120" and be taken for the last.
TEST_F(LibrarySyncDaoTest, CompletedAlbumPageBounds)
{
    struct Case {
        const char* name;
        QStringList completed; // offsets of generation 7, in filing order
        QStringList expected;
    };
    // A single page is returned once and not as both first and last. An offset that is no number
    // counts as 0, so "x" sorts before 40.
    const Case cases[] = {
        {"none", {}, {}},
        {"one page", {QStringLiteral("40")}, {QStringLiteral("7:40")}},
        {"first and last", {QStringLiteral("40"), QStringLiteral("120"), QStringLiteral("0")},
         {QStringLiteral("7:0"), QStringLiteral("7:120")}},
        {"no number counts as 0", {QStringLiteral("40"), QStringLiteral("x")}, {QStringLiteral("7:x"), QStringLiteral("7:40")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, so the items of the previous case have to go first.
        runTask(dao_->deleteAllWork(server_));
        for (const QString& offset : c.completed) {
            addWork(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("7:") + offset, QStringLiteral("completed"));
        }
        // Pages of other generations, or not completed, do not count.
        addWork(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("17:500"), QStringLiteral("completed"));
        // With 900 this would be the last page if the status were ignored. In the same way,
        // "17:500" above would slip in if the generation were matched by how the id ends.
        addWork(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("7:900"), QStringLiteral("queued"));
        QStringList bounds;
        for (const auto& row : runTask(dao_->listCompletedAlbumPageBounds(server_, 7))) {
            bounds << row.entityId;
        }
        EXPECT_EQ(bounds, c.expected);
    }
}

TEST_F(LibrarySyncDaoTest, DeletionsOfWork)
{
    // The counts below follow from these five rows: two hydrations, a repair that shares an entity
    // id with one of them, and completed pages of generations 3 and 4, the first of which is 100
    // seconds older.
    addWork(LibrarySyncWorkKind::targetedHydration, QStringLiteral("album:a"), QStringLiteral("queued"));
    addWork(LibrarySyncWorkKind::targetedHydration, QStringLiteral("album:b"), QStringLiteral("queued"));
    addWork(LibrarySyncWorkKind::fullRepair, QStringLiteral("album:a"), QStringLiteral("queued"));
    addWork(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("3:0"), QStringLiteral("completed"), std::nullopt, kNow - 100);
    addWork(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("4:0"), QStringLiteral("completed"), std::nullopt, kNow);

    const QStringList none;
    // An empty id list deletes nothing; it does not stand for all ids.
    runTask(dao_->deleteWork(server_, LibrarySyncWorkKind::targetedHydration, none));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_work")), 5);
    // A repeated id and an unknown one are both accepted. One hydration goes, and the repair for
    // the same album stays.
    const QStringList ids{QStringLiteral("album:a"), QStringLiteral("album:a"), QStringLiteral("album:zz")};
    runTask(dao_->deleteWork(server_, LibrarySyncWorkKind::targetedHydration, ids));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_work WHERE entity_id = 'album:a'")), 1)
        << "only the given kind goes";

    // Only the page updated at kNow - 100 goes. The one updated exactly at the cutoff stays, and
    // the next line then removes it by its generation.
    EXPECT_EQ(runTask(dao_->deleteCompletedWork(at(kNow))), 1) << "strictly before the cutoff";
    EXPECT_EQ(runTask(dao_->deleteWorkRows(server_, 4)), 1);
    // Left over are the hydration of album:b and the repair, both queued, which is why the pending
    // count and the final deletion both give 2.
    EXPECT_EQ(runTask(dao_->countPendingWork(server_)), 2);
    EXPECT_EQ(runTask(dao_->deleteAllWork(server_)), 2);
}

TEST_F(LibrarySyncDaoTest, TargetedHydrationDueTest)
{
    // One stored item and the expected answer to whether the album should be fetched now, with the
    // clock standing at kNow.
    struct Case {
        const char* name;
        std::optional<QString> status; // none: no item
        std::optional<qint64> notBefore;
        qint64 updatedAt;
        bool due;
    };
    // The edges are inclusive. A cool-down that ends exactly now is over, and a completed fetch is
    // due again after 12 hours: 43200 seconds is enough, 43140 is a minute short. Running and
    // cancelled items stay not due however old they are, which is why they are dated a whole day
    // back.
    const Case cases[] = {
        {"no item", std::nullopt, std::nullopt, kNow, true},
        {"queued", QStringLiteral("queued"), std::nullopt, kNow, true},
        {"queued in its cool-down", QStringLiteral("queued"), kNow + 1, kNow, false},
        {"failed after its cool-down", QStringLiteral("failed"), kNow, kNow, true},
        {"running", QStringLiteral("running"), std::nullopt, kNow - 86400, false},
        {"cancelled", QStringLiteral("cancelled"), std::nullopt, kNow - 86400, false},
        {"awaiting confirmation", QStringLiteral("awaitingConfirmation"), std::nullopt, kNow, true},
        {"completed 11 h 59 min ago", QStringLiteral("completed"), std::nullopt, kNow - 43140, false},
        {"completed 12 h ago", QStringLiteral("completed"), std::nullopt, kNow - 43200, true},
    };
    // The id carries spaces while the stored key is "album:a1". Without trimming, the item would
    // not be found and the cases that expect false would come out as due.
    const LibrarySyncTarget target{LibrarySyncTargetKind::album, QStringLiteral(" a1 ")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(dao_->deleteAllWork(server_));
        if (c.status) {
            addWork(LibrarySyncWorkKind::targetedHydration, QStringLiteral("album:a1"), *c.status, c.notBefore, c.updatedAt);
        }
        EXPECT_EQ(runTask(dao_->shouldRunTargetedHydration(server_, target)), c.due);
    }
}

TEST_F(LibrarySyncDaoTest, TransitionsOfAClaimedItem)
{
    // Follows one item through its life. The calls report by their result whether the transition
    // took place, so a refused one is an ordinary false and not an exception.
    const qint64 id = addWork(LibrarySyncWorkKind::deltaReconcile, QString(), QStringLiteral("queued"));
    EXPECT_TRUE(runTask(dao_->claimWork(id, at(kNow))));
    EXPECT_FALSE(runTask(dao_->claimWork(id, at(kNow)))) << "a running item is not claimed twice";
    // Puts back the server's running items without setting a cool-down, which is why the claim one
    // second later succeeds.
    EXPECT_EQ(runTask(dao_->requeueRunningWork(server_, at(kNow + 1))), 1);
    EXPECT_TRUE(runTask(dao_->claimWork(id, at(kNow + 2))));
    // Unlike the put-back above, this sets a cool-down until kNow + 600, so the claim at kNow + 4
    // has to fail.
    EXPECT_TRUE(runTask(dao_->requeueWork(id, at(kNow + 600), at(kNow + 3))));
    EXPECT_EQ(runTask(dao_->findWork(LibrarySyncWorkKind::deltaReconcile, server_))->notBefore, at(kNow + 600));
    EXPECT_FALSE(runTask(dao_->claimWork(id, at(kNow + 4)))) << "not due before its cool-down";
    // Marking works here on a queued item, and the completion below accepts an item that is
    // awaiting confirmation.
    EXPECT_TRUE(runTask(dao_->markWorkAwaitingConfirmation(id, at(kNow + 5))));
    EXPECT_FALSE(runTask(dao_->isWorkCompleted(id)));
    EXPECT_TRUE(runTask(dao_->completeWork(id, at(kNow + 6))));
    EXPECT_TRUE(runTask(dao_->isWorkCompleted(id)));
    EXPECT_FALSE(runTask(dao_->cancelWork(id, at(kNow + 7)))) << "a completed item stays completed";
    // An id that does not exist answers false, the same as an unfinished item.
    EXPECT_FALSE(runTask(dao_->isWorkCompleted(id + 50)));
}

TEST_F(LibrarySyncDaoTest, WatchedPendingCount)
{
    std::unique_ptr<Watch<qint64>> watch = dao_->watchPendingWorkCount(server_);
    // The watch has no value until its first result arrives. Waiting for the initial 0 makes sure
    // that the later 1 is a real update and not the first read.
    ASSERT_TRUE(test::waitUntil([&] { return watch->value() == 0; }));
    addWork(LibrarySyncWorkKind::fullRepair, QString(), QStringLiteral("queued"));
    addWork(LibrarySyncWorkKind::deltaReconcile, QString(), QStringLiteral("completed"));
    // Two items were added but the count is to settle at 1, because a completed item is not
    // pending.
    EXPECT_TRUE(test::waitUntil([&] { return watch->value() == 1; })) << watch->value().value_or(-1);
    runTask(dao_->deleteAllWork(server_));
    EXPECT_TRUE(test::waitUntil([&] { return watch->value() == 0; }));
}

// ---- Sync state ----

TEST_F(LibrarySyncDaoTest, BackgroundStatusWatchAndWriters)
{
    // The value is optional twice: the outer one is empty until the first result has arrived, the
    // inner one while the server has no state row. The tests below must therefore check the outer
    // one before they look inside.
    auto watch = dao_->watchAndroidBackgroundSyncStatus(server_);
    ASSERT_TRUE(test::waitUntil([&] { return watch->value().has_value(); }));
    EXPECT_FALSE(watch->value()->has_value()) << "no row yet";

    now_ = at(kNow + 30);
    // Creates the missing state row and stamps it with the clock's time, kNow + 30. Waiting on the
    // watch afterwards shows that the write reached it.
    runTask(dao_->markBackgroundSyncEnabled(server_));
    ASSERT_TRUE(test::waitUntil([&] { return watch->value()->has_value(); }));
    EXPECT_TRUE((*watch->value())->androidBackgroundSyncEnabled);
    EXPECT_EQ((*watch->value())->androidScheduleReconciledAt, at(kNow + 30));

    runTask(dao_->setNextAutomaticCheckAt(server_, at(kNow + 3600)));
    EXPECT_EQ(runTask(dao_->ensureSyncState(server_)).nextAutomaticCheckAt, at(kNow + 3600));
    // Passing no time clears the stored one and does not leave it as it was.
    runTask(dao_->setNextAutomaticCheckAt(server_, std::nullopt));
    EXPECT_EQ(runTask(dao_->ensureSyncState(server_)).nextAutomaticCheckAt, std::nullopt);

    // No row for a server without configuration.
    runTask(dao_->setNextAutomaticCheckAt(server_ + 9, at(kNow)));
    // The write for the unknown server is dropped silently, so the one row of the configured
    // server remains. ensureSyncState has to return a row and throws in the same situation.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_state")), 1);
    EXPECT_THROW(runTask(dao_->ensureSyncState(server_ + 9)), ServerNotConfiguredException);
}

TEST_F(LibrarySyncDaoTest, SignOutResetKeepsTheCatalogueState)
{
    // Fills both groups of columns: the generation and cursor, which survive a sign-out, and the
    // candidate columns, which describe an unfinished run and have to go.
    LibrarySyncStateTableCompanion change;
    change.serverId = server_;
    change.currentGeneration = 5;
    change.catalogCursor = std::optional<QDateTime>(at(kNow - 5));
    change.candidateGeneration = std::optional<qint64>(6);
    change.candidateStatus = SyncCandidateStatus::collecting;
    change.candidateStartedAt = std::optional<QDateTime>(at(kNow));
    change.candidateCarriedForwardCount = 12;
    runTask(dao_->upsertSyncState(change));
    addWork(LibrarySyncWorkKind::fullRepair, QString(), QStringLiteral("queued"));

    runTask(dao_->resetSyncWorkForSignOut());
    const LibrarySyncStateTableData state = runTask(dao_->ensureSyncState(server_));
    EXPECT_EQ(state.currentGeneration, 5);
    EXPECT_EQ(state.catalogCursor, at(kNow - 5));
    // The nullable candidate columns go back to empty, while the carried-forward count goes back
    // to 0.
    EXPECT_EQ(state.candidateGeneration, std::nullopt);
    EXPECT_EQ(state.candidateStatus, std::nullopt);
    EXPECT_EQ(state.candidateStartedAt, std::nullopt);
    EXPECT_EQ(state.candidateCarriedForwardCount, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_work")), 0);
}

TEST_F(LibrarySyncDaoTest, DiscardingAHeldDeletion)
{
    // Points the state row at a candidate generation in a given status, with a pending deletion.
    // Calling it again overwrites the same row, which lets the test change one condition at a
    // time.
    auto hold = [&](qint64 generation, const QString& status) {
        LibrarySyncStateTableCompanion change;
        change.serverId = server_;
        change.candidateGeneration = std::optional<qint64>(generation);
        change.candidateStatus = StoredName<SyncCandidateStatus>::fromText(status);
        change.deletionCandidateFingerprint = std::optional<QString>(QStringLiteral("digest"));
        change.deletionCandidateCount = 3;
        change.candidateCarriedForwardCount = 2;
        runTask(dao_->upsertSyncState(change));
    };
    // Stages one artist, album and song in generations 4 and 5 each. Generation 4 is there to show
    // that discarding 5 leaves its neighbour alone.
    for (int generation : {4, 5}) {
        exec(QStringLiteral("INSERT INTO library_sync_candidate_artists (server_id, generation, id, name) "
                            "VALUES (%1, %2, 'ar', 'Artist')")
                 .arg(server_)
                 .arg(generation));
        exec(QStringLiteral("INSERT INTO library_sync_candidate_albums (server_id, generation, id, name) "
                            "VALUES (%1, %2, 'al', 'Album')")
                 .arg(server_)
                 .arg(generation));
        exec(QStringLiteral("INSERT INTO library_sync_candidate_songs (server_id, generation, id, title) "
                            "VALUES (%1, %2, 's', 'Song')")
                 .arg(server_)
                 .arg(generation));
    }
    // Both are repairs. The one awaiting confirmation belongs to the held deletion and goes with
    // it; the running one must stay.
    addWork(LibrarySyncWorkKind::fullRepair, QString(), QStringLiteral("awaitingConfirmation"));
    addWork(LibrarySyncWorkKind::fullRepair, QStringLiteral("other"), QStringLiteral("running"));

    // Refused: another generation, another status, a live lease.
    hold(5, QStringLiteral("validating"));
    const QStringList untouched = snapshot();
    EXPECT_FALSE(runTask(dao_->discardDeletionCandidate(server_, 5)));
    hold(5, QStringLiteral("awaitingDeletionConfirmation"));
    // The status is right now, but the state holds generation 5. A caller that still refers to 4
    // must not discard a candidate it has not seen.
    EXPECT_FALSE(runTask(dao_->discardDeletionCandidate(server_, 4)));
    // Inserted by plain SQL so that the lease ends after a single second, at kNow + 1. With
    // generation and status both right, this lease is all that stands in the way.
    exec(QStringLiteral("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, started_at, "
                        "heartbeat_at, expires_at) VALUES (%1, 'w', 'androidWorker', %2, %2, %3)")
             .arg(server_)
             .arg(kNow)
             .arg(kNow + 1));
    const QStringList held = snapshot();
    EXPECT_FALSE(runTask(dao_->discardDeletionCandidate(server_, 5)));
    EXPECT_EQ(snapshot(), held);

    // An expired lease does not hold it back.
    now_ = at(kNow + 1);
    // The clock stands exactly at expires_at, so a lease already counts as expired in that very
    // second.
    EXPECT_TRUE(runTask(dao_->discardDeletionCandidate(server_, 5)));
    for (const char* table :
         {"library_sync_candidate_artists", "library_sync_candidate_albums", "library_sync_candidate_songs"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE generation = 5").arg(QLatin1String(table))), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE generation = 4").arg(QLatin1String(table))), 1);
    }
    // group_concat joins the statuses of all rows left, so the single word "running" also proves
    // that one row remains.
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(status) FROM library_sync_work")), QStringLiteral("running"));
    const LibrarySyncStateTableData state = runTask(dao_->ensureSyncState(server_));
    EXPECT_EQ(state.candidateGeneration, std::nullopt);
    EXPECT_EQ(state.candidateStatus, std::nullopt);
    EXPECT_EQ(state.deletionCandidateFingerprint, std::nullopt);
    EXPECT_EQ(state.deletionCandidateCount, 0);
    EXPECT_EQ(state.candidateCarriedForwardCount, 0);
    EXPECT_FALSE(untouched.isEmpty());
}

// ---- Lease, scan observation, runs ----

TEST_F(LibrarySyncDaoTest, LeaseReleases)
{
    // Renewing and releasing depend on the owner's token. The token "b", which does not hold the
    // lease, fails at both, by an answer of false or 0 and without an exception.
    ASSERT_TRUE(runTask(dao_->acquireExecutionLease(server_, QStringLiteral("a"), SyncLeaseOwnerKind::foreground, now_)));
    EXPECT_TRUE(runTask(dao_->renewExecutionLease(server_, QStringLiteral("a"), now_.addSecs(10))));
    EXPECT_FALSE(runTask(dao_->renewExecutionLease(server_, QStringLiteral("b"), now_.addSecs(10))));
    // Renewed at ten seconds and valid for 600 more, which makes 610. The refused renewal by "b"
    // has not changed this.
    EXPECT_EQ(runTask(dao_->getExecutionLease(server_))->expiresAt, now_.addSecs(610));
    EXPECT_EQ(runTask(dao_->releaseSignOutLease(server_)), 0) << "not a sign-out lease";
    EXPECT_EQ(runTask(dao_->releaseExecutionLease(server_, QStringLiteral("b"))), 0);
    EXPECT_EQ(runTask(dao_->releaseExecutionLease(server_, QStringLiteral("a"))), 1);

    // A sign-out lease blocks even the foreground, so no sync can begin while signing out. It has
    // its own release, which returned 0 above for an ordinary lease.
    runTask(dao_->writeSignOutLease(now_));
    EXPECT_FALSE(runTask(dao_->acquireExecutionLease(server_, QStringLiteral("c"), SyncLeaseOwnerKind::foreground, now_)));
    EXPECT_EQ(runTask(dao_->releaseSignOutLease(server_)), 1);
    EXPECT_FALSE(runTask(dao_->getExecutionLease(server_)));
}

TEST_F(LibrarySyncDaoTest, ScanObservationThroughTheDatabase)
{
    runTask(dao_->recordScanObservation(server_, true, true, QStringLiteral("t0")));
    EXPECT_FALSE(runTask(dao_->getScanObservation(server_))) << "a scanning report writes nothing";
    // The token is trimmed before it is stored. Without that, the plain "t1" reported below would
    // count as a new token.
    runTask(dao_->recordScanObservation(server_, false, true, QStringLiteral("  t1 ")));
    // Moves the clock so that a second write would be visible: observedAt would then read kNow +
    // 60 and not kNow.
    now_ = at(kNow + 60);
    runTask(dao_->recordScanObservation(server_, false, true, QStringLiteral("t1")));
    auto row = runTask(dao_->getScanObservation(server_));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->observedToken, QStringLiteral("t1"));
    EXPECT_EQ(row->observedAt, at(kNow)) << "the same token again changes nothing";
    EXPECT_TRUE(row->pendingReconciliation);

    // Clears the pending flag and records the time from the clock, which stands at kNow + 60 by
    // now.
    runTask(dao_->markScanReconciled(server_, QStringLiteral("t1")));
    row = runTask(dao_->getScanObservation(server_));
    EXPECT_FALSE(row->pendingReconciliation);
    EXPECT_EQ(row->reconciledAt, at(kNow + 60));
}

TEST_F(LibrarySyncDaoTest, StoredTelemetryIsRedacted)
{
    const auto request =
        runTask(dao_->enqueueRunRequest(server_, kCatalogRequest, LibrarySyncPlanKind::deltaReconcile, now_));
    // The second call returns a record equal to the first, id included, so asking twice does not
    // queue two runs.
    EXPECT_EQ(runTask(dao_->enqueueRunRequest(server_, kCatalogRequest, LibrarySyncPlanKind::deltaReconcile, now_)),
              request)
        << "an open request is joined";
    const auto attempt = runTask(dao_->startRunAttempt(request.id, false, now_));
    ASSERT_TRUE(attempt);
    OrderedJson telemetry = OrderedJson::object();
    // Secrets stand in a plain string and, on the next line, inside an array, so redaction has to
    // go through nested values as well.
    telemetry["lastError"] = "GET https://music.example/rest/getIndexes.view?u=me&t=0123abcd&s=salt99&p=hunter2";
    telemetry["errors"] = OrderedJson::array({"https://music.example/rest/ping.view?p=hunter2"});
    runTask(dao_->updateRunAttempt(attempt->id, telemetry));
    // Reads the column directly, so the check sees what lies in the file and not what a reader
    // might have cleaned up on the way out.
    const QString stored = text(QStringLiteral("SELECT telemetry_json FROM library_sync_run_attempt"));
    for (const char* secret : {"hunter2", "0123abcd", "salt99"}) {
        EXPECT_FALSE(stored.contains(QLatin1String(secret))) << stored.toStdString();
    }
    // Redaction must not cut through quotes or brackets, or the stored telemetry could no longer
    // be parsed.
    EXPECT_TRUE(tryParseOrderedJson(stored).has_value()) << "still JSON";

    const SyncRunOutcome outcome{SyncRunOutcomeKind::failed, SyncSafeReason::databaseBusy, 2, 10};
    // Closes the request. From here on it shows up in the history, and starting an attempt for it
    // returns nothing.
    runTask(dao_->completeRun(request.id, outcome, now_.addSecs(5), attempt->id));
    const auto history = runTask(dao_->listRunHistory(server_));
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].requestId, request.id);
    EXPECT_EQ(history[0].safeReason, SyncSafeReason::databaseBusy);
    EXPECT_FALSE(runTask(dao_->startRunAttempt(request.id, false, now_))) << "a finished request starts nothing";
}

// Rows another build wrote, with names this build does not know: they read,
// match no value, keep their text, and change nothing that counts rows.
TEST_F(LibrarySyncDaoTest, NamesThisBuildDoesNotKnowAreKept)
{
    // Written by plain SQL, because the enums have no value for these names. One row has an
    // unknown kind with a known status, the other the reverse, so the two effects can be told
    // apart.
    exec(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, entity_id, priority, status, created_at, "
                        "updated_at) VALUES (%1, 'laterKind', '', 70, 'queued', %2, %2), "
                        "(%1, 'fullRepair', '', 10, 'laterStatus', %2, %2)")
             .arg(server_)
             .arg(kNow - 10));
    const QList<LibrarySyncDao::WorkRow> due = runTask(dao_->listDueWork(server_, at(kNow)));
    ASSERT_EQ(due.size(), 1) << "a status this build does not know is never due";
    // value() is empty for an unknown name while text() still returns it, so the stored word is
    // not lost.
    EXPECT_FALSE(due[0].kind.value());
    EXPECT_EQ(due[0].kind.text(), QStringLiteral("laterKind"));
    EXPECT_EQ(planKindOf(due[0].kind), std::nullopt) << "a kind this build does not know resumes no plan";
    EXPECT_TRUE(isWorkDue(due[0], at(kNow)));
    // The row with the unknown status is not counted as pending, which leaves the one with the
    // unknown kind.
    EXPECT_EQ(runTask(dao_->countPendingWork(server_)), 1);

    const auto repair = runTask(dao_->findWork(LibrarySyncWorkKind::fullRepair, server_));
    ASSERT_TRUE(repair);
    EXPECT_FALSE(repair->status.value());
    EXPECT_EQ(repair->status.text(), QStringLiteral("laterStatus"));
    // An unknown status equals no known value, so comparing it with one is simply false and needs
    // no check for emptiness first.
    EXPECT_NE(repair->status, LibrarySyncWorkStatus::queued);
    EXPECT_FALSE(isWorkDue(*repair, at(kNow)));
    // The default here is the opposite of isWorkDue. That test needs a status it knows, this one
    // names the statuses that wait, so an unknown status is held back there and let through here.
    EXPECT_TRUE(isTargetedHydrationDue(repair, at(kNow))) << "only cancelled, running and fresh completed rows wait";
    EXPECT_FALSE(runTask(dao_->claimWork(repair->id, at(kNow))));

    // Creates the state row, since the UPDATE below would otherwise find nothing to change.
    runTask(dao_->ensureSyncState(server_));
    exec(QStringLiteral("UPDATE library_sync_state SET candidate_generation = 1, candidate_status = 'laterStatus', "
                        "candidate_started_at = %1 WHERE server_id = %2")
             .arg(kNow - 60)
             .arg(server_));
    const LibrarySyncDao::StateRow state = runTask(dao_->ensureSyncState(server_));
    ASSERT_TRUE(state.candidateStatus);
    EXPECT_FALSE(state.candidateStatus->value());
    EXPECT_EQ(storedTextOf(state.candidateStatus), QStringLiteral("laterStatus"));
    EXPECT_FALSE(mayResumeCandidate(state, {.now = at(kNow)}));
    // The generation matches and no lease exists yet, so it is the unknown status that makes the
    // discard refuse.
    EXPECT_FALSE(runTask(dao_->discardDeletionCandidate(server_, 1)));

    exec(QStringLiteral("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, started_at, "
                        "heartbeat_at, expires_at) VALUES (%1, 'other', 'laterOwner', %2, %2, %3)")
             .arg(server_)
             .arg(kNow)
             .arg(kNow + 600));
    const auto lease = runTask(dao_->getExecutionLease(server_));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->ownerKind.text(), QStringLiteral("laterOwner"));
    // The report about the lease holder carries the stored word through, as a JSON string and
    // therefore with its quotes.
    EXPECT_EQ(dumpOrderedJson(leaseLostDetails(lease)["holder"]["ownerKind"]), QStringLiteral(R"("laterOwner")"));
    // The lease runs until kNow + 600 and is still alive at kNow + 1. A foreground owner may push
    // out a live androidWorker, as takeOver() does, but an unknown kind of owner is not taken for
    // a background one and keeps its lease.
    EXPECT_FALSE(runTask(dao_->acquireExecutionLease(server_, QStringLiteral("mine"), SyncLeaseOwnerKind::foreground,
                                                     at(kNow + 1))))
        << "only a background holder gives way to the foreground";
}

} // namespace
} // namespace tarlo
