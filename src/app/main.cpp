#include "audio/mpv_backend/mpv_audio_backend.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/termination_signals.h"
#include "common/uncaught_error_report.h"
#include "common/error_description.h"
#include "database/tarlo_database.h"
#include "app/root/tarlo_app.h"
#include "app/root/tarlo_app_state.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"

#include <QDeadlineTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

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

// The database opens, and is created or upgraded, on its first query.
QCoro::Task<void> openDatabase(tarlo::TarloDatabase& database)
{
    try {
        co_await database.ensureOpenedForCleanup();
    } catch (...) {
        tarlo::AppLogger::warning(QStringLiteral("Database open failed: ")
                                  + tarlo::typeNameOf(std::current_exception()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return tarlo::runWithRedactedPrint([&] {
        tarlo::installUncaughtErrorReport();
        tarlo::configureApplicationIdentity();
        tarlo::pinLocalTimeZone();
        QGuiApplication app(argc, argv);
        tarlo::quitOnTerminationSignals();

        tarlo::AppLogger::startupEvent(tarlo::StartupEvent::processStart, {.outcome = tarlo::StartupOutcome::cold});
        // Registers the libmpv back end and loads libmpv; a missing library is
        // logged and start-up goes on.
        tarlo::initializeDesktopAudioBackend();

        tarlo::TarloDatabase database;
        openDatabase(database);

        int code = 0;
        // The graph outlives the database's close: reads it started (the
        // server configuration's first load) may still resume while the
        // database drains, and must find their objects alive.
        tarlo::AppGraph graph(tarlo::AppGraphOverrides{.database = &database});
        // The download service starts with the graph: its recovery of
        // interrupted downloads runs now, not when a screen first asks.
        graph.downloads();
        {
            tarlo::TarloAppState::Inputs inputs;
            // A diagnostics harness learns when the application is ready.
            inputs.onReady = graph.diagnostics().appReadyCallback();
            // The playback engine is not assembled yet: the overlay waits and,
            // after 5 s, offers its recovery actions.
            inputs.recovery.copyStartupDetails = []() -> QCoro::Task<void> {
                const QString details = co_await tarlo::AppLogger::startupTimeline().exportText();
                QGuiApplication::clipboard()->setText(details);
            };
            inputs.recovery.reloadServerConfig = [&graph]() -> QCoro::Task<void> {
                co_await graph.serverConfigState().reload();
            };
            tarlo::TarloAppState state(graph, std::move(inputs));
            QQmlApplicationEngine engine;
            code = tarlo::loadTarloApp(engine, state) ? QGuiApplication::exec() : 1;
        }
        QCoro::waitFor(graph.dispose());
        QCoro::waitFor(database.close());
        finishStartupWrites(3000);
        return code;
    });
}
