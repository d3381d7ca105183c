// A second process that saves the play queue through the data-access object
// and then waits to be killed, for the test that a saved queue survives the
// end of the process that saved it.
//
//   play_queue_probe save <db> <current index> <song id>...
//       saves the queue (shuffle off, repeat all, position 1234 ms), prints
//       "saved <unknown ids>" and sleeps until killed.

#include "database/daos/play_queue_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"

#include <QCoreApplication>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace tarlo;

namespace {

QCoro::Task<QString> fixedFile(QString path)
{
    co_return path;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3 || args[0] != QLatin1String("save")) {
        return 2;
    }
    ReopeningExecutor::Options options;
    const QString path = args[1];
    options.resolveFile = [path] { return fixedFile(path); };
    options.recordOpenEvent = [](int, bool) {};
    TarloDatabase database(std::make_unique<ReopeningExecutor>(options));
    PlayQueueDao dao(database);
    const qint64 current = args[2].toLongLong();
    const SavedQueueResult result = QCoro::waitFor(
        dao.saveQueue(current, std::nullopt, 1234, RepeatMode::all, ShuffleMode::off, args.mid(3)));
    std::fputs(qPrintable(QStringLiteral("saved ") + result.unknownSongIds.join(u',') + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    for (;;) {
        QThread::sleep(60);
    }
}
