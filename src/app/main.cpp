#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/termination_signals.h"
#include "common/uncaught_error_report.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickWindow>

namespace {

// Gives queued start-up timeline writes a moment to land before the process ends.
void finishStartupWrites(int timeoutMs)
{
    tarlo::StartupTimeline& timeline = tarlo::AppLogger::startupTimeline();
    QDeadlineTimer deadline(timeoutMs);
    while (!timeline.isIdle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return tarlo::runWithRedactedPrint([&] {
        tarlo::installUncaughtErrorReport();
        tarlo::configureApplicationIdentity();
        QGuiApplication app(argc, argv);
        tarlo::quitOnTerminationSignals();

        tarlo::AppLogger::startupEvent(tarlo::StartupEvent::processStart, {.outcome = tarlo::StartupOutcome::cold});

        QQuickWindow window;
        window.setTitle(QStringLiteral("Tarlo"));
        window.resize(1100, 720);
        window.show();

        const int code = QGuiApplication::exec();
        finishStartupWrites(3000);
        return code;
    });
}
