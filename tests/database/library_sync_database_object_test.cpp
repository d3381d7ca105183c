/*
 * Drives the sync statements through the writes and reads of a database kept in a temporary file.
 * A write that throws after queueing a run must leave no request, while a second write, fenced by
 * a lease taken beforehand, must leave one outcome. The order matters: the lease is committed
 * first, the fence names the same server and token, and the release comes last.
 */
#include <gtest/gtest.h>

#include "database/database_test_support.h"
#include "database/sync_write_fence.h"
#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"
#include "support/task_runner.h"
#include "database/tables/database_tables.h"

#include <QTemporaryDir>

namespace tarlo {
namespace {

// The sync statements run inside the transactions of the database object:
// they join them rather than opening their own, so a rolled-back
// transaction takes all of their writes with it.
TEST(LibrarySyncDatabaseObjectTest, StatementsJoinTheDatabaseTransactions)
{
    // Declared before the database, so it is destroyed after it and the directory outlives the
    // open file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<TarloDatabase> db = test::openDatabase(dir.filePath(QStringLiteral("tarlo.sqlite")));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    auto addServer = [](Connection& c) {
        TableWriter writer(c);
        return writer
            .insert(unattachedTables().serverConfigTable(), ServerConfigTableCompanion::insert(QStringLiteral("https://music.example"),
                                                                            QStringLiteral("me"), QStringLiteral("1.16.1")))
            .value();
    };
    const qint64 server = test::runTask(db->write(addServer));

    // A run that fails half-way leaves nothing behind.
    auto failingRun = [server, now](Connection& c) -> qint64 {
        const qint64 request = enqueueRunRequest(c, now, {}, LibrarySyncPlanKind::deltaReconcile, server);
        beginRunAttempt(c, false, now, request);
        // Thrown after both writes have run, so a count of zero below can come only from the
        // rollback.
        throw std::runtime_error("run failed");
    };
    EXPECT_THROW(test::runTask(db->write(failingRun)), std::runtime_error);
    // A query without a value gives -1, which cannot pass for an empty table.
    auto countRequests = [](Connection& c) {
        return c.queryInt64(QStringLiteral("SELECT count(*) FROM library_sync_run_request")).value_or(-1);
    };
    EXPECT_EQ(test::runTask(db->read(countRequests)), 0);

    // A fenced run: request, attempt and outcome in one transaction under the lease.
    const QString token = newLeaseOwnerToken();
    auto takeLease = [server, now, token](Connection& c) {
        return acquireExecutionLease(c, now, SyncLeaseOwnerKind::foreground, token, server);
    };
    ASSERT_TRUE(test::runTask(db->write(takeLease)));
    // The fence must carry the token of the lease row just written, or the two would name
    // different holders.
    const auto fence = std::make_shared<const SyncWriteFence>(server, token);
    auto fencedRun = [server, now](Connection& c) -> bool {
        const qint64 request = enqueueRunRequest(c, now, {}, LibrarySyncPlanKind::deltaReconcile, server);
        const auto attempt = beginRunAttempt(c, false, now, request);
        // The run ends 60 seconds after it began, inside the 600 seconds a lease lasts.
        return completeRun(c, now.addSecs(60), {}, request, attempt->id);
    };
    EXPECT_TRUE(test::runTask(db->write(fencedRun, fence)));
    auto releaseLease = [server, token](Connection& c) { releaseExecutionLease(c, token, server); };
    test::runTask(db->write(releaseLease));
    auto outcomes = [](Connection& c) {
        return c.queryInt64(QStringLiteral("SELECT count(*) FROM library_sync_run_outcome")).value_or(-1);
    };
    // One outcome exactly: the fenced run's, with none from the run that threw.
    EXPECT_EQ(test::runTask(db->read(outcomes)), 1);
    test::runTask(db->close());
}

} // namespace
} // namespace tarlo
