/*
 * Checks that leases and run records hold up between real operating system processes sharing one
 * database file. Each test starts helper processes in a named mode, reads the lines they print to
 * follow their progress, and then inspects the database through its own connection. Reading a line
 * first is what fixes the order of events: the test acts only once the helper has reported its
 * state. Exit codes and stored rows together show how each helper ended.
 */
#include "database/sync_run_tables_fixture.h"

#include "database/daos/library_sync_dao.h"
#include "database/database_test_support.h"
#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/library_sync_run_rules.h"
#include "support/paths.h"
#include "support/task_runner.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <iostream>
#include <map>

namespace tarlo {
namespace {

// Other OS processes on the same database file.
class LibrarySyncProcessTest : public test::SyncRunTablesTest {
protected:
    // The base class has to open the database before a server row can be added.
    void SetUp() override
    {
        SyncRunTablesTest::SetUp();
        server_ = addServer();
    }

    // A failed ASSERT leaves a test early with helpers still running. They are killed here so that
    // none outlives its test and goes on using the database file.
    void TearDown() override
    {
        for (auto& probe : probes_) {
            if (probe->state() != QProcess::NotRunning) {
                probe->kill();
                probe->waitForFinished(5000);
            }
        }
    }

    // The returned reference stays valid when more probes are started, because the vector holds
    // pointers and growing it does not move the processes. Error output goes straight to the
    // test's own, which leaves standard output for readLine.
    QProcess& start(const QStringList& args)
    {
        auto probe = std::make_unique<QProcess>();
        probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe->start(test::binaryDir() + QStringLiteral("/tests/sync_run_probe"), args);
        EXPECT_TRUE(probe->waitForStarted(10000));
        probes_.push_back(std::move(probe));
        return *probes_.back();
    }

    // Waits in slices of 100 ms because arriving data may be only part of a line. When the time
    // runs out it returns whatever is there, possibly an empty string, so the caller's comparison
    // fails instead of the test hanging.
    static QString readLine(QProcess& probe, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!probe.canReadLine() && !deadline.hasExpired()) {
            probe.waitForReadyRead(100);
        }
        return QString::fromUtf8(probe.readLine()).trimmed();
    }

    QString server() const { return QString::number(server_); }

    qint64 server_ = 0;
    std::vector<std::unique_ptr<QProcess>> probes_;
};

TEST_F(LibrarySyncProcessTest, RacingProcessesNeverHoldTheLeaseTogether)
{
    const QString log = dir_.filePath(QStringLiteral("holds.log"));
    // The four processes compete for the lease of one server and share one log, which is read only
    // after all of them have ended.
    for (int i = 0; i < 4; ++i) {
        start({QStringLiteral("race"), databasePath(), server(), QStringLiteral("7000"), QStringLiteral("1"), log});
    }
    for (auto& probe : probes_) {
        ASSERT_TRUE(probe->waitForFinished(60000));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        ASSERT_EQ(probe->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(probe->exitCode(), 0);
    }

    // Each stretch a token held the lease, in milliseconds.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The stretch is half-open: from belongs to it, until does not. A hold of [10, 20) followed by
    // one of [20, 30) is a clean hand-over and not an overlap.
    struct Hold {
        QString token;
        qint64 from;
        qint64 until;
    };
    std::vector<Hold> holds;
    while (!file.atEnd()) {
        const QStringList parts = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 3);
        holds.push_back({parts[0], parts[1].toLongLong(), parts[2].toLongLong()});
    }
    std::map<QString, int> perToken;
    for (const Hold& h : holds) {
        ++perToken[h.token];
    }
    // If a single token had held the lease throughout, the overlap check below would pass without
    // having compared anything.
    ASSERT_GE(perToken.size(), 3u) << "the lease changed hands too rarely to show anything";
    // The inner loop relies on this order to stop early. With [0, 10), [4, 6) and [12, 15), the
    // first hold is compared with the second, and the loop ends at the third because 12 is not
    // below 10.
    std::sort(holds.begin(), holds.end(), [](const Hold& a, const Hold& b) { return a.from < b.from; });
    std::string overlaps;
    for (size_t i = 0; i < holds.size(); ++i) {
        for (size_t j = i + 1; j < holds.size() && holds[j].from < holds[i].until; ++j) {
            // Stretches of the same token are not reported, since a holder cannot be in conflict
            // with itself.
            const Hold& a = holds[i];
            const Hold& b = holds[j];
            // An empty stretch (given up right after a renewal) held nothing.
            if (a.token != b.token && b.from < b.until) {
                overlaps += a.token.toStdString() + " [" + std::to_string(a.from) + ", " + std::to_string(a.until)
                            + ") and " + b.token.toStdString() + " [" + std::to_string(b.from) + ", "
                            + std::to_string(b.until) + ")\n";
            }
        }
    }
    EXPECT_TRUE(overlaps.empty()) << overlaps;
    if (!overlaps.empty()) {
        for (const Hold& h : holds) {
            std::cerr << h.token.toStdString() << " " << h.from << " " << h.until << "\n";
        }
    }
    EXPECT_FALSE(getExecutionLease(*db_, server_)) << "every holder released at the end";
}

TEST_F(LibrarySyncProcessTest, ForegroundTakerPreemptsTheBackgroundHolder)
{
    QProcess& worker = start({QStringLiteral("hold-background"), databasePath(), server()});
    // Waiting for this line makes sure that the lease is taken before the test looks at it.
    ASSERT_EQ(readLine(worker), QStringLiteral("held"));
    const auto held = getExecutionLease(*db_, server_);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->ownerKind, SyncLeaseOwnerKind::androidWorker);

    // A second background taker waits; a foreground one takes it at once.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both attempts pass the same time. The refusal of the first shows that the lease has not run
    // out, so the second succeeds because of its owner kind alone.
    EXPECT_FALSE(acquireExecutionLease(*db_, now, SyncLeaseOwnerKind::androidWorker, newLeaseOwnerToken(), server_));
    const QString token = newLeaseOwnerToken();
    ASSERT_TRUE(acquireExecutionLease(*db_, now, SyncLeaseOwnerKind::foreground, token, server_));

    // Nothing is sent to the worker; it has to find out about the loss by itself.
    EXPECT_EQ(readLine(worker), QStringLiteral("lost"));
    ASSERT_TRUE(worker.waitForFinished(10000));
    EXPECT_EQ(worker.exitCode(), 3);
    // The worker has exited by now, and its exit must not have removed or replaced the new
    // holder's lease.
    EXPECT_EQ(getExecutionLease(*db_, server_)->ownerToken, token);
}

TEST_F(LibrarySyncProcessTest, KilledRunIsRequeuedAndEndsWithOneOutcome)
{
    QProcess& first = start({QStringLiteral("begin-run"), databasePath(), server()});
    const QStringList begun = readLine(first).split(QLatin1Char(' '));
    // The line reads "attempt", the request id, the attempt id. The second process prints its ids
    // in the same positions.
    ASSERT_EQ(begun.size(), 3);
    ASSERT_EQ(begun[0], QStringLiteral("attempt"));
    // The process gets no chance to tidy up, so its request and attempt stay recorded as running
    // until someone else deals with them.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess& second = start({QStringLiteral("resume-run"), databasePath(), server()});
    const QStringList done = readLine(second, 30000).split(QLatin1Char(' '));
    ASSERT_TRUE(second.waitForFinished(30000));
    ASSERT_EQ(second.exitCode(), 0);
    ASSERT_EQ(done.size(), 3);
    EXPECT_EQ(done[1], begun[1]) << "the same request was taken up again";
    EXPECT_NE(done[2], begun[2]);

    EXPECT_EQ(count(QStringLiteral("library_sync_run_request")), 1);
    // Status 2 is a finished request, and its only outcome must belong to the second attempt.
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_request")), 2);
    EXPECT_EQ(count(QStringLiteral("library_sync_run_outcome")), 1);
    EXPECT_EQ(integer(QStringLiteral("SELECT attempt_id FROM library_sync_run_outcome")), done[2].toLongLong());
    // An interrupted attempt keeps completed_at empty, which sets it apart from the finished one
    // checked next.
    EXPECT_EQ(count(QStringLiteral("library_sync_run_attempt"),
                    QStringLiteral("id = %1 AND status = 1 AND completed_at IS NULL").arg(begun[2])),
              1)
        << "the killed attempt is recorded as interrupted";
    EXPECT_EQ(count(QStringLiteral("library_sync_run_attempt"),
                    QStringLiteral("id = %1 AND status = 2 AND completed_at IS NOT NULL").arg(done[2])),
              1);
}

// The interactive process pre-empts a background run that is writing under
// its fence: the run's claimed work and its attempt go back to the queue,
// its next fenced write fails and changes nothing, and it records the loss
// once.
TEST_F(LibrarySyncProcessTest, PreemptedFencedRunLosesItsNextWriteAndRecordsTheLossOnce)
{
    QProcess& worker = start({QStringLiteral("fenced-run"), databasePath(), server()});
    const QStringList running = readLine(worker).split(QLatin1Char(' '));
    // The line reads "running", then the ids of the request, the attempt and the claimed work.
    ASSERT_EQ(running.size(), 4) << running.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(running[0], QStringLiteral("running"));
    const QString request = running[1];
    const QString attempt = running[2];
    const QString work = running[3];
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT status FROM library_sync_work WHERE id = %1").arg(work)),
              QStringLiteral("running"));

    // The take-over goes through the DAO on a database object of its own, while db_ remains a
    // separate connection for looking at the result.
    std::unique_ptr<TarloDatabase> database = test::openDatabase(databasePath());
    LibrarySyncDao dao(*database);
    const QString token = newLeaseOwnerToken();
    ASSERT_TRUE(test::runTask(
        dao.acquireExecutionLease(server_, token, SyncLeaseOwnerKind::foreground, QDateTime::currentDateTimeUtc())));
    // The worker has not been told to go on yet, so these changes must come from the take-over
    // itself: work and request are queued again, and the attempt is marked interrupted.
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT status FROM library_sync_work WHERE id = %1").arg(work)),
              QStringLiteral("queued"));
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_request WHERE id = %1").arg(request)), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_attempt WHERE id = %1").arg(attempt)), 1);

    // Sent only after the take-over has completed, so that the worker's next write is certain to
    // meet a lease it no longer owns.
    worker.write("write\n");
    EXPECT_EQ(readLine(worker), QStringLiteral("lost"));
    ASSERT_TRUE(worker.waitForFinished(15000));
    EXPECT_EQ(worker.exitCode(), 0);

    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT status FROM library_sync_work WHERE id = %1").arg(work)),
              QStringLiteral("queued"))
        << "the fenced write after the take-over changed nothing";
    // The request waits in the queue for a later run, so no outcome may exist yet.
    EXPECT_EQ(count(QStringLiteral("library_sync_run_outcome")), 0);
    // Counting the whole ledger first proves that the loss is its single entry; the second count
    // then checks what that entry says.
    EXPECT_EQ(count(QStringLiteral("library_sync_operation_ledger")), 1);
    EXPECT_EQ(count(QStringLiteral("library_sync_operation_ledger"),
                    QStringLiteral("operation = 'executionLeaseLost' AND reason = 'deltaReconcile'")),
              1);
    const auto details = tryParseOrderedJson(
        db_->queryText(QStringLiteral("SELECT details_json FROM library_sync_operation_ledger")).value_or(QString()));
    ASSERT_TRUE(details);
    // The details name the process that took the lease, not the one that lost it.
    EXPECT_EQ((*details)["holder"]["ownerKind"], "foreground") << dumpOrderedJsonUtf8(*details);
    const auto lease = test::runTask(dao.getExecutionLease(server_));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->ownerToken, token) << "the new holder keeps the lease";
    test::runTask(database->close());
}

} // namespace
} // namespace tarlo
