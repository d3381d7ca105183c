// A second process on the same database file, for the tests of the sync
// execution lease and of interrupted runs.
//
//   sync_run_probe race <db> <server> <milliseconds> <validity-seconds> <log>
//       takes, renews, stalls and releases the lease at random until the
//       time is up; for every stretch it held the lease it appends
//       "<token> <from> <until>" (milliseconds since 1970) to the log.
//   sync_run_probe hold-background <db> <server>
//       holds the lease as the background worker and renews it every 100 ms;
//       prints "held" once it holds it and exits with 3 when a renewal fails.
//   sync_run_probe begin-run <db> <server>
//       takes the lease for 1 s, files a run, begins its attempt, prints
//       "attempt <request> <attempt>" and waits to be killed.
//   sync_run_probe resume-run <db> <server>
//       takes the lease once it is free, requeues the interrupted runs, files
//       the same run again, begins and completes it; prints
//       "completed <request> <attempt>".
//   sync_run_probe fenced-run <db> <server>
//       through the database object: takes the lease as the background
//       worker, claims a work item and begins a run under its write fence;
//       prints "running <request> <attempt> <work>", waits for a line on
//       standard input, then completes the item under the fence. When that
//       fails because the lease was lost it records the loss in the ledger
//       (unfenced) and prints "lost"; exits 4 when the write went through.
//   sync_run_probe hold-foreground <db> <server>
//       through the database object, as the application takes it: takes the
//       lease as the foreground with its owner lock, prints "held" and waits
//       to be killed.

#include "database/connection_setup.h"
#include "database/daos/library_sync_dao.h"
#include "database/database_test_support.h"
#include "database/sync_write_fence.h"
#include "support/task_runner.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/library_sync_run_rules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

using namespace tarlo;

namespace {

const LibrarySyncRequest kRequest{SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, {}, SyncNetworkGrant::none};

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

struct OpenDatabase {
    std::unique_ptr<BusyWaiter> busy;
    std::unique_ptr<Connection> connection;
};

OpenDatabase openDatabase(const QString& path)
{
    OpenDatabase db;
    db.connection = Connection::open(path, Connection::OpenMode::ReadWrite);
    db.busy = configureConnection(*db.connection, std::chrono::seconds(20));
    ensureSchema(*db.connection);
    return db;
}

void sleepMs(int low, int high)
{
    QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(low, high)));
}

int race(Connection& db, qint64 server, int milliseconds, int validitySeconds, const QString& logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::Append | QIODevice::Text)) {
        return 2;
    }
    const std::chrono::seconds validity(validitySeconds);
    const SyncLeaseOwnerKind kind = SyncLeaseOwnerKind::foreground;
    QDeadlineTimer deadline(milliseconds);
    QString token;
    // The current holding: from just after the taking or renewal returned,
    // until the expiry it wrote (or the moment the lease is given up).
    qint64 heldFromMs = 0;
    qint64 heldUntilMs = 0;
    auto msNow = [] { return QDateTime::currentMSecsSinceEpoch(); };
    auto flushHold = [&](qint64 untilMs) {
        log.write(QStringLiteral("%1 %2 %3\n").arg(token).arg(heldFromMs).arg(std::min(untilMs, heldUntilMs)).toUtf8());
        log.flush();
    };
    auto release = [&] {
        flushHold(msNow());
        releaseExecutionLease(db, token, server);
        token.clear();
    };
    while (!deadline.hasExpired()) {
        if (token.isEmpty()) {
            const QString candidate = newLeaseOwnerToken();
            const QDateTime at = now();
            if (acquireExecutionLease(db, at, kind, candidate, server, validity)) {
                token = candidate;
                heldFromMs = msNow();
                heldUntilMs = (at.toSecsSinceEpoch() + validitySeconds) * 1000;
            } else {
                sleepMs(20, 300);
            }
            continue;
        }
        const quint32 roll = QRandomGenerator::global()->bounded(100);
        if (roll < 20) {
            // A stall past the expiry: someone else may take over meanwhile.
            QThread::msleep(static_cast<unsigned long>(validitySeconds * 1000 + 300));
        } else if (roll < 30) {
            release();
            sleepMs(20, 200);
            continue;
        } else {
            sleepMs(50, 700);
        }
        const QDateTime at = now();
        if (renewExecutionLease(db, at, token, server, validity)) {
            // The renewed stretch takes over from here.
            const qint64 renewedMs = msNow();
            flushHold(renewedMs);
            heldFromMs = renewedMs;
            heldUntilMs = (at.toSecsSinceEpoch() + validitySeconds) * 1000;
        } else {
            flushHold(heldUntilMs);
            token.clear();
        }
    }
    if (!token.isEmpty()) {
        release();
    }
    return 0;
}

int holdBackground(Connection& db, qint64 server)
{
    const QString token = newLeaseOwnerToken();
    if (!acquireExecutionLease(db, now(), SyncLeaseOwnerKind::androidWorker, token, server)) {
        return 2;
    }
    say(QStringLiteral("held"));
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QThread::msleep(100);
        if (!renewExecutionLease(db, now(), token, server)) {
            say(QStringLiteral("lost"));
            return 3;
        }
    }
    return 0;
}

int beginRun(Connection& db, qint64 server)
{
    const QString token = newLeaseOwnerToken();
    if (!acquireExecutionLease(db, now(), SyncLeaseOwnerKind::foreground, token, server,
                               std::chrono::seconds(1))) {
        return 2;
    }
    const qint64 request = enqueueRunRequest(db, now(), kRequest, LibrarySyncPlanKind::deltaReconcile, server);
    const auto attempt = beginRunAttempt(db, false, now(), request);
    if (!attempt) {
        return 2;
    }
    say(QStringLiteral("attempt %1 %2").arg(request).arg(attempt->id));
    for (;;) {
        QThread::msleep(1000);
    }
}

int resumeRun(Connection& db, qint64 server)
{
    const QString token = newLeaseOwnerToken();
    const SyncLeaseOwnerKind kind = SyncLeaseOwnerKind::foreground;
    QDeadlineTimer deadline(15000);
    while (!acquireExecutionLease(db, now(), kind, token, server)) {
        if (deadline.hasExpired()) {
            return 2;
        }
        QThread::msleep(100);
    }
    // The first time this process holds the lease of the server.
    requeueInterruptedRuns(db, server, now());
    const qint64 request = enqueueRunRequest(db, now(), kRequest, LibrarySyncPlanKind::deltaReconcile, server);
    const auto attempt = beginRunAttempt(db, false, now(), request);
    if (!attempt || !completeRun(db, now(), {SyncRunOutcomeKind::completed, SyncSafeReason::none, 3, 100}, request,
                                 attempt->id)) {
        return 2;
    }
    releaseExecutionLease(db, token, server);
    say(QStringLiteral("completed %1 %2").arg(request).arg(attempt->id));
    return 0;
}

int fencedRun(const QString& path, qint64 server)
{
    using test::runTask;
    std::unique_ptr<TarloDatabase> database = test::openDatabase(path);
    LibrarySyncDao dao(*database);
    const QString token = newLeaseOwnerToken();
    if (!runTask(dao.acquireExecutionLease(server, token, SyncLeaseOwnerKind::androidWorker,
                                           now()))) {
        return 2;
    }
    const auto fence = std::make_shared<const SyncWriteFence>(server, token);
    const LibrarySyncWorkKind kind = LibrarySyncWorkKind::deltaReconcile;
    WorkEnqueue work{.serverId = server, .kind = kind, .priority = 20, .now = now()};
    runTask(dao.upsertWork(work, fence));
    const auto item = runTask(dao.findWork(kind, server, QString(), fence));
    if (!item || !runTask(dao.claimWork(item->id, now(), fence))) {
        return 2;
    }
    const EnqueuedRunRequest request =
        runTask(dao.enqueueRunRequest(server, kRequest, LibrarySyncPlanKind::deltaReconcile, now(), fence));
    const auto attempt = runTask(dao.startRunAttempt(request.id, true, now(), fence));
    if (!attempt) {
        return 2;
    }
    say(QStringLiteral("running %1 %2 %3").arg(request.id).arg(attempt->id).arg(item->id));

    std::string line;
    std::getline(std::cin, line);
    try {
        runTask(dao.completeWork(item->id, now(), fence));
        return 4;
    } catch (const SyncLeaseLostException&) {
        const auto holder = runTask(dao.getExecutionLease(server));
        runTask(dao.appendLedgerEntry(server, QStringLiteral("executionLeaseLost"), storedWordOf(kind), leaseLostDetails(holder)));
    }
    say(QStringLiteral("lost"));
    runTask(database->close());
    return 0;
}

int holdForeground(const QString& path, qint64 server)
{
    using test::runTask;
    std::unique_ptr<TarloDatabase> database = test::openDatabase(path);
    LibrarySyncDao dao(*database);
    const QString token = newLeaseOwnerToken();
    const LibrarySyncDao::ExecutionLeaseGrant grant = runTask(
        dao.takeExecutionLease(server, token, SyncLeaseOwnerKind::foreground, now()));
    if (!grant.held || !grant.ownerLock) {
        std::fprintf(stderr, "sync_run_probe: lease %s, owner lock %s\n", grant.held ? "held" : "not held",
                     grant.ownerLock ? "held" : "missing");
        return 2;
    }
    say(QStringLiteral("held"));
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        return 64;
    }
    const QString mode = args[1];
    if (mode == QLatin1String("fenced-run") || mode == QLatin1String("hold-foreground")) {
        try {
            return mode == QLatin1String("fenced-run") ? fencedRun(args[2], args[3].toLongLong())
                                                       : holdForeground(args[2], args[3].toLongLong());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sync_run_probe: %s\n", e.what());
            return 1;
        }
    }
    try {
        OpenDatabase opened = openDatabase(args[2]);
        Connection* db = opened.connection.get();
        const qint64 server = args[3].toLongLong();
        if (mode == QLatin1String("race") && args.size() == 7) {
            return race(*db, server, args[4].toInt(), args[5].toInt(), args[6]);
        }
        if (mode == QLatin1String("hold-background")) {
            return holdBackground(*db, server);
        }
        if (mode == QLatin1String("begin-run")) {
            return beginRun(*db, server);
        }
        if (mode == QLatin1String("resume-run")) {
            return resumeRun(*db, server);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sync_run_probe: %s\n", e.what());
        return 1;
    }
    return 64;
}
