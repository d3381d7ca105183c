// A flush of an outgoing queue in a process of its own, for the tests that
// run two of them on one database file.
//
//   queue_claim_probe scrobbles <db> <log>
//       sends every due scrobble it can claim: appends "<id>" to the log for
//       each row it sends, then deletes it; exits once nothing is due.
//   queue_claim_probe annotations <db> <log>
//       delivers the star queue under the dispatch lease: for each row it
//       sends it appends "<id>" to the log and completes the row under the
//       lease; exits once nothing is due.

#include "database/daos/scrobble_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/database_test_support.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>

using namespace tarlo;
using test::runTask;

namespace {

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

void logSent(QFile& log, qint64 id)
{
    log.write(QByteArray::number(id) + '\n');
    log.flush();
}

int flushScrobbles(TarloDatabase& db, QFile& log)
{
    ScrobbleDao dao(db);
    while (true) {
        const QList<ScrobbleQueueTableData> due = runTask(dao.getDueScrobbles(now()));
        if (due.isEmpty()) {
            return 0;
        }
        for (const ScrobbleQueueTableData& row : due) {
            if (!runTask(dao.claimScrobble(row.id, now()))) {
                continue;
            }
            logSent(log, row.id);
            runTask(dao.deleteScrobble(row.id));
        }
    }
}

int deliverAnnotations(TarloDatabase& db, QFile& log)
{
    StarSyncDao dao(db);
    while (runTask(dao.getNextDue(now()))) {
        const QString token = newAnnotationOwnerToken();
        if (!runTask(dao.tryAcquireDispatchLease(token, now()))) {
            QThread::msleep(10);
            continue;
        }
        while (const std::optional<StarSyncQueueTableData> row = runTask(dao.getNextDue(now()))) {
            if (!runTask(dao.isQueued(row->id))) {
                continue;
            }
            logSent(log, row->id);
            const qint64 id = row->id;
            auto complete = [id](StarSyncDao& underLease) -> QCoro::Task<void> { co_await underLease.completeItem(id); };
            if (!runTask(dao.runWhileLeaseHeld(token, now(), complete))) {
                break;
            }
        }
        runTask(dao.releaseDispatchLease(token));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        return 2;
    }
    QFile log(args[3]);
    if (!log.open(QIODevice::Append | QIODevice::Text)) {
        return 2;
    }
    std::unique_ptr<TarloDatabase> db = test::openDatabase(args[2]);
    int code = 2;
    if (args[1] == QLatin1String("scrobbles")) {
        code = flushScrobbles(*db, log);
    } else if (args[1] == QLatin1String("annotations")) {
        code = deliverAnnotations(*db, log);
    }
    runTask(db->close());
    return code;
}
