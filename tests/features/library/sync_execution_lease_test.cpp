// The execution lease as the coordinator keeps it over a real database file:
// the heartbeat, the bookkeeping retries after a failed run, and the work
// item such a run leaves behind being resumed by the next one.

#include "coordinator_fixture.h"

#include "common/app_logger.h"
#include "database/sqlite/sqlite_error.h"
#include "support/paths.h"
#include "support/statement_trace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::kManual;

// Counts the writes that run a statement starting with the prefix; while
// failures are left, such a write fails after the fact with the SQLite code
// (its transaction rolls back): by default a lock time-out, as when SQLite
// gave up waiting for the lock.
class LockTimeoutInjector final : public DatabaseInterceptor {
public:
    explicit LockTimeoutInjector(QString prefix, int code = SQLITE_BUSY)
        : prefix_(std::move(prefix))
        , code_(code)
    {
    }

    void intercept(const OperationInfo&, Connection& connection, const Next& next) override
    {
        Trace trace{prefix_.toUtf8(), false};
        {
            test::StatementTrace tracing(connection, &LockTimeoutInjector::traced, &trace);
            next(connection);
        }
        if (!trace.seen) {
            return;
        }
        ++seen;
        if (failuresLeft.fetch_sub(1) > 0) {
            throw SqliteException(code_, QStringLiteral("injected failure"));
        }
    }

    std::atomic<int> seen{0};
    std::atomic<int> failuresLeft{0};

private:
    struct Trace {
        QByteArray prefix;
        bool seen;
    };

    static int traced(unsigned, void* context, void* statement, void*)
    {
        auto* trace = static_cast<Trace*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        trace->seen = trace->seen || (sql && QByteArray(sql).startsWith(trace->prefix));
        return 0;
    }

    const QString prefix_;
    const int code_;
};

// Resumes the caller on the event loop until the condition holds.
QCoro::Task<void> eventually(std::function<bool()> condition)
{
    while (!condition()) {
        co_await QCoro::sleepFor(1ms);
    }
}

class SyncExecutionLeaseTest : public test::CoordinatorFixture {
protected:
    std::shared_ptr<LockTimeoutInjector> inject(const char* prefix, int code = SQLITE_BUSY)
    {
        auto injector = std::make_shared<LockTimeoutInjector>(QString::fromLatin1(prefix), code);
        db_->addInterceptor(injector);
        return injector;
    }

    // A second process takes the lease and keeps it until it is killed.
    void holdLeaseInAnotherProcess(QProcess& probe)
    {
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(test::binaryDir() + QStringLiteral("/tests/sync_run_probe"),
                    {QStringLiteral("hold-foreground"), path_, QString::number(serverId_)});
        ASSERT_TRUE(probe.waitForStarted(10000));
        QDeadlineTimer deadline(15000);
        while (!probe.canReadLine() && probe.state() == QProcess::Running && !deadline.hasExpired()) {
            probe.waitForReadyRead(100);
        }
        ASSERT_EQ(QString::fromUtf8(probe.readLine()).trimmed(), QStringLiteral("held")) << probe.exitCode();
    }

    int warningsContaining(const QString& text)
    {
        int n = 0;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            n += entry.text.contains(text) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(SyncExecutionLeaseTest, TheHeartbeatRenewsAndCancelsOnlyWhenTheRenewalChangedNoRow)
{
    enum class Disturbance { none, lockTimeouts, takenOver };
    struct Case {
        const char* what;
        Disturbance disturbance;
        bool cancelled;
    };
    const Case cases[] = {
        {"renewed", Disturbance::none, false},
        {"lock time-out counts as renewed", Disturbance::lockTimeouts, false},
        {"row taken over", Disturbance::takenOver, true},
    };
    heartbeatInterval_ = 1ms;
    replaceCoordinator(makeCoordinator());
    const auto renewals = inject("UPDATE library_sync_execution_lease SET heartbeat_at");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runTask(db_->execute(QStringLiteral("DELETE FROM library_sync_execution_lease")));
        renewals->failuresLeft = c.disturbance == Disturbance::lockTimeouts ? 1'000'000 : 0;
        const qint64 generationBefore = coordinator_->generation();
        std::optional<LibrarySyncDao::LeaseRow> leaseAfterTicks;
        catalogBody_ = [&](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
            if (c.disturbance == Disturbance::takenOver) {
                auto steal = [](Connection& connection) {
                    connection.execute(QStringLiteral("UPDATE library_sync_execution_lease SET owner_token = 'thief'"));
                };
                co_await db_->write(steal);
            }
            // Heartbeats stamp the coordinator's clock.
            now_ = now_.addSecs(120);
            const int ticksBefore = renewals->seen;
            std::function<bool()> settled = [&] {
                return c.cancelled ? coordinator_->generation() != generationBefore
                                   : renewals->seen >= ticksBefore + 3;
            };
            co_await eventually(settled);
            leaseAfterTicks = co_await LibrarySyncDao(*db_).getExecutionLease(serverId_);
            co_return context.state;
        };
        sync(kManual);
        EXPECT_EQ(coordinator_->generation() != generationBefore, c.cancelled);
        ASSERT_TRUE(leaseAfterTicks);
        if (c.disturbance == Disturbance::none) {
            EXPECT_EQ(leaseAfterTicks->heartbeatAt.toSecsSinceEpoch(), now_.toSecsSinceEpoch());
            EXPECT_EQ(leaseAfterTicks->expiresAt.toSecsSinceEpoch(), now_.toSecsSinceEpoch() + 600);
        } else {
            EXPECT_LT(leaseAfterTicks->heartbeatAt.toSecsSinceEpoch(), now_.toSecsSinceEpoch());
        }
    }
}

TEST_F(SyncExecutionLeaseTest, BookkeepingTriesThreeMoreTimesAndWarnsOncePerFailedTry)
{
    struct Case {
        int failures;
        int tries;
        int warnings;
    };
    const Case cases[] = {{0, 1, 0}, {2, 3, 2}, {5, 3, 3}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        const QString description = QStringLiteral("finish probe %1").arg(++run);
        int tries = 0;
        auto action = [&tries, &c]() -> QCoro::Task<void> {
            if (++tries <= c.failures) {
                throw std::runtime_error("still locked");
            }
            co_return;
        };
        runTask(coordinator_->retryBookkeeping(description, action));
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(warningsContaining(QStringLiteral("Could not %1 yet: ").arg(description)), c.warnings);
    }
}

TEST_F(SyncExecutionLeaseTest, AReleaseThatHitsALockTimeOutIsRetriedLater)
{
    // The server's preparation takes and releases the lease of its own; done
    // first, so that the release that fails is the run's.
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded);
    const auto releases = inject("DELETE FROM library_sync_execution_lease WHERE server_id = ? AND owner_token");
    releases->failuresLeft = 1;
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded);
    // The first release failed; the retry deletes the row.
    ASSERT_TRUE(test::waitUntil([&] { return releases->seen >= 2; }));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")), 0);
}

TEST_F(SyncExecutionLeaseTest, AnInterruptedRunIsClosedItsWorkRequeuedAndResumedByTheNext)
{
    // The engine's pass succeeds; recording the work item as done fails.
    const auto completions =
        inject("UPDATE library_sync_work SET status = 'completed'", SQLITE_CONSTRAINT);
    completions->failuresLeft = 1;
    EXPECT_ANY_THROW(sync(kManual));
    EXPECT_EQ(completions->seen, 1);
    const qint64 interrupted = count(QStringLiteral("SELECT max(id) FROM library_sync_run_request"));
    EXPECT_EQ(outcomeOf(interrupted), QStringLiteral("failed|unknownFailure"));
    // The claimed item went back into the queue under the lease, which is
    // free again afterwards.
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("queued"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")), 0);

    const LibrarySyncState resumed = sync(kManual);
    EXPECT_EQ(resumed.status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(resumed.planReason, QStringLiteral("resumeDeltaReconcile"));
    EXPECT_EQ(catalogRuns_, 2);
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("completed"));
    // The same item, not a second one for the same plan.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_work WHERE kind = 'deltaReconcile'")), 1);
}

// What a kill -9 during a sync leaves: the lease row of a process that is
// gone, which the next run must not wait 600 s for.
TEST_F(SyncExecutionLeaseTest, TheLeaseOfAKilledProcessIsTakenAtOnceWhileALiveHolderIsLogged)
{
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded); // prepares the server
    QProcess probe;
    holdLeaseInAnotherProcess(probe);
    if (HasFatalFailure()) {
        return;
    }

    const LibrarySyncState waiting = sync(kManual);
    EXPECT_EQ(waiting.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(waiting.planReason, QStringLiteral("leaseHeld"));
    bool logged = false;
    for (const LogEntry& entry : AppLogger::infoEntries()) {
        logged = logged || entry.text.contains(QLatin1String("sync execution lease is held by foreground since"));
    }
    EXPECT_TRUE(logged) << "a live holder is named";

    probe.kill();
    ASSERT_TRUE(probe.waitForFinished(10000));
    // Far from its expiry, the row is free: its process is gone.
    const LibrarySyncState next = sync(kManual);
    EXPECT_EQ(next.status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(catalogRuns_, 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")), 0);
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("*-sync-lease-*")}, QDir::Files).isEmpty())
        << "neither the dead holder's lock file nor this run's stays";
}

// The take that finds the killed holder's row fails (its transaction rolls
// back): the row still names the dead holder, so its lock file must still
// be there for the next take to see that the holder is gone.
TEST_F(SyncExecutionLeaseTest, AFailedTakeOfAKilledHoldersLeaseLeavesItFreeForTheNext)
{
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded); // prepares the server
    QProcess probe;
    holdLeaseInAnotherProcess(probe);
    if (HasFatalFailure()) {
        return;
    }
    probe.kill();
    ASSERT_TRUE(probe.waitForFinished(10000));
    const std::optional<LibrarySyncDao::LeaseRow> dead = runTask(LibrarySyncDao(*db_).getExecutionLease(serverId_));
    ASSERT_TRUE(dead);

    const auto takes = inject("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind");
    takes->failuresLeft = 1;
    const LibrarySyncState failed = sync(kManual);
    EXPECT_EQ(failed.failureCategory, QStringLiteral("databaseBusy"));
    EXPECT_EQ(takes->seen, 1);
    EXPECT_EQ(runTask(LibrarySyncDao(*db_).getExecutionLease(serverId_))->ownerToken, dead->ownerToken)
        << "the failed take changed the row";

    const LibrarySyncState next = sync(kManual);
    EXPECT_EQ(next.status, LibrarySyncStatus::succeeded) << next.planReason.value_or(QString()).toStdString();
    EXPECT_EQ(catalogRuns_, 2);
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("*-sync-lease-*")}, QDir::Files).isEmpty())
        << "the dead holder's lock file stayed after the take that replaced its row";
}

} // namespace
} // namespace tarlo
