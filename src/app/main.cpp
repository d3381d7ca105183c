#include "app/startup/tarlo_startup.h"
#include "app/startup/ui_script.h"
#include "features/integrations/domain/update_endpoints.h"
#include "features/settings/data/update_installer.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/termination_signals.h"
#include "common/uncaught_error_report.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <malloc.h>

namespace {

// Bounds the freed memory the allocator keeps, before any thread starts. By
// default each thread may get an arena of its own (eight per core), and every
// arena keeps what was freed in it: the audio engine starts and ends threads
// with its players, the database and the loaders have theirs. Large blocks
// (images, result lists) are mapped alone, so that freeing them gives them
// back instead of leaving holes in the heap. The environment's own settings
// win, for measuring.
void boundAllocatorRetention()
{
    if (!std::getenv("MALLOC_ARENA_MAX")) {
        mallopt(M_ARENA_MAX, 2);
    }
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }
}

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
    QElapsedTimer processClock;
    processClock.start();
    boundAllocatorRetention();
    // First of all: a SIGTERM from here on is remembered instead of killing
    // the process half-way through writing its files.
    tarlo::installTerminationSignalHandlers();
    return tarlo::runWithRedactedPrint([&] {
        tarlo::installUncaughtErrorReport();
        tarlo::configureApplicationIdentity();
        tarlo::pinLocalTimeZone();
        tarlo::ErrorReportingApplication<QGuiApplication> app(argc, argv);
        tarlo::quitOnTerminationSignals();

        tarlo::TarloStartup::Options options;
        options.processClock = processClock;
        options.grabPath = qEnvironmentVariable("TARLO_DEV_GRAB");
        // The program checks for updates at the build's addresses.
        options.overrides.updateEndpoints = tarlo::UpdateEndpoints::fromBuild();
        tarlo::TarloStartup startup(std::move(options));
        QObject::connect(&startup, &tarlo::TarloStartup::failed, &app, [&startup] {
            tarlo::reportUncaughtErrorRedacted(tarlo::errorText(startup.failure()), QString());
            // No window came up: end rather than run without one.
            QCoreApplication::exit(1);
        });
        QObject::connect(&startup, &tarlo::TarloStartup::quitRequested, &app, [] { QCoreApplication::exit(0); });
        // A build the updater started keeps its backup until it says it is up.
        QObject::connect(&startup, &tarlo::TarloStartup::firstScreenSettled, &app, [] { tarlo::reportUpdateStarted(); });
        // Automated runs only: off unless TARLO_DEV_SCRIPT names a script.
        tarlo::UiScript::startFromEnvironment(startup);

        int code = 0;
        // A stop requested before the loop would be lost in it: skip it.
        if (!tarlo::terminationRequested()) {
            QTimer::singleShot(0, &startup, [&startup] { startup.start(); });
            code = QGuiApplication::exec();
        }
        tarlo::stopQuittingOnTermination();
        QCoro::waitFor(startup.shutdown());
        finishStartupWrites(3000);
        if (startup.failure()) {
            return 1;
        }
        return tarlo::terminationRequested() ? 0 : code;
    });
}
