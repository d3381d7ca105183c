// A flush of an outgoing queue in a process of its own, for the tests that
// run two of them on one database file.
//
//   queue_claim_probe scrobbles <db> <port>
//       sends every due scrobble it can claim to the loopback server on
//       127.0.0.1:<port> ("POST /send/<id>"), then deletes it; exits once
//       nothing is due.
//   queue_claim_probe annotations <db> <port>
//       delivers the star queue under the dispatch lease: each row it takes
//       is sent the same way and completed under the lease; exits once
//       nothing is due.

#include "database/daos/scrobble_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/database_test_support.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpSocket>
#include <QThread>

using namespace tarlo;
using test::runTask;

namespace {

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// One request per row; true once the server answered 200.
bool send(quint16 port, qint64 id)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000)) {
        return false;
    }
    socket.write("POST /send/" + QByteArray::number(id)
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
    }
    return answer.startsWith("HTTP/1.1 200");
}

int flushScrobbles(TarloDatabase& db, quint16 port)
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
            if (!send(port, row.id)) {
                return 1;
            }
            runTask(dao.deleteScrobble(row.id));
        }
    }
}

int deliverAnnotations(TarloDatabase& db, quint16 port)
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
            if (!send(port, row->id)) {
                return 1;
            }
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
    bool ok = false;
    const quint16 port = args[3].toUShort(&ok);
    if (!ok) {
        return 2;
    }
    std::unique_ptr<TarloDatabase> db = test::openDatabase(args[2]);
    int code = 2;
    if (args[1] == QLatin1String("scrobbles")) {
        code = flushScrobbles(*db, port);
    } else if (args[1] == QLatin1String("annotations")) {
        code = deliverAnnotations(*db, port);
    }
    runTask(db->close());
    return code;
}
