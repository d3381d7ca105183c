// Logs and prints texts that carry credentials, the way the program would,
// so a test can check what reaches the console and the warning ring.
//
//   redaction_probe <ring-file> [throw|throw-in-slot|throw-in-coroutine]
//
// The warning ring is written raw to <ring-file>, one JSON text a line. With
// "throw" an exception carrying a credential escapes main at the end; with
// "throw-in-slot" it escapes a slot run by the event loop, after which the
// probe prints "still running" and ends normally; with "throw-in-coroutine"
// it escapes two coroutines nothing awaits (one started through
// launchDetached, one bare) after they resumed from the loop, after which the
// probe prints the detached one's warning and "still running".

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/credential_redaction.h"
#include "common/uncaught_error_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <QJsonDocument>
#include <QJsonValue>

#include <stdexcept>

namespace {

QCoro::Task<void> failAfterResuming(QString url)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(timer).waitForTimeout();
    throw std::runtime_error((QStringLiteral("request failed: ") + url).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    return tarlo::runWithRedactedPrint([&] {
        tarlo::installUncaughtErrorReport();
        tarlo::ErrorReportingApplication<QCoreApplication> app(argc, argv);
        const QStringList args = QCoreApplication::arguments();

        const QString url = QStringLiteral("https://alice:pa55word@music.example.org:4533/rest/ping.view"
                                           "?u=alice&t=tok3n&s=s4lt&p=enc:736563726574&apiKey=k3y&token=t0ken&f=json");
        const QString header = QStringLiteral("Authorization: Basic YWxpY2U6cGE1NXdvcmQ=");

        tarlo::AppLogger::info(QStringLiteral("info ") + url);
        tarlo::AppLogger::warning(QStringLiteral("warning ") + url + u' ' + header);
        tarlo::AppLogger::error(QStringLiteral("error ") + url, QStringLiteral("Authorization: Bearer b34rer"),
                                QStringLiteral("#0 request ") + url);
        tarlo::AppLogger::debug(QStringLiteral("debug ") + url);
        qDebug("qdebug %s", qPrintable(url));
        qInfo() << "qinfo" << url;
        qWarning("qwarning %s", qPrintable(header));
        qCritical("qcritical token=t0ken password=pa55word");
        tarlo::consolePrint(QStringLiteral("print ") + url);

        QFile ring(args.value(1));
        if (ring.open(QIODevice::WriteOnly)) {
            for (const tarlo::LogEntry& entry : tarlo::AppLogger::warningEntries()) {
                ring.write(QJsonDocument::fromVariant(QVariantList{entry.text}).toJson(QJsonDocument::Compact) + '\n');
            }
            // An escaping exception ends the process without unwinding.
            ring.close();
        }
        if (args.value(2) == QLatin1String("throw")) {
            throw std::runtime_error((QStringLiteral("request failed: ") + url).toStdString());
        }
        if (args.value(2) == QLatin1String("throw-in-slot")) {
            QTimer::singleShot(0, &app, [url] {
                throw std::runtime_error((QStringLiteral("request failed: ") + url).toStdString());
            });
            QTimer::singleShot(0, &app, [] {
                tarlo::consolePrint(QStringLiteral("still running"));
                QCoreApplication::exit(0);
            });
            return QCoreApplication::exec();
        }
        if (args.value(2) == QLatin1String("throw-in-coroutine")) {
            // The bare one's timer is due first; the detached one's failure ends the probe.
            failAfterResuming(url);
            tarlo::launchDetached(failAfterResuming(url), QStringLiteral("Probe work"), [&app](std::exception_ptr) {
                QTimer::singleShot(0, &app, [] {
                    for (const tarlo::LogEntry& entry : tarlo::AppLogger::warningEntries()) {
                        if (entry.text.startsWith(QStringLiteral("Probe work failed: "))) {
                            tarlo::consolePrint(entry.text);
                        }
                    }
                    tarlo::consolePrint(QStringLiteral("still running"));
                    QCoreApplication::exit(0);
                });
            });
            return QCoreApplication::exec();
        }
        return 0;
    });
}
