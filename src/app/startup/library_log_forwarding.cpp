/*
 * Takes over Qt's message handler so that library warnings land in the application log, and turns
 * QML errors into error entries with a stack trace. A record passes through the filter, then the
 * logger, then the handler that was there before. QML warnings arrive by the engine's signal
 * instead.
 */
#include "app/startup/library_log_forwarding.h"

#include "common/app_logger.h"
#include "common/uncaught_error_report.h"

#include <QQmlEngine>
#include <QQmlError>

#include <atomic>

namespace tarlo {
namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<bool> installed{false};

void forwardRecord(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        if (previousHandler) {
            previousHandler(type, context, message);
        }
        return;
    }
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    // A warning raised while logging one must not come back here.
    thread_local bool inside = false;
    // A nested record is dropped whole: it reaches neither the logger nor the previous handler.
    // The flag is per thread, so warnings from other threads still get through.
    if (inside) {
        return;
    }
    inside = true;
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    AppLogger::warning(category + QStringLiteral(": ") + message);
    inside = false;
    // The console (redacting) handler keeps printing what Qt reports.
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

void forwardLibraryLogRecords()
{
    // A second installation would make forwardRecord its own previous handler and recurse without
    // end.
    if (installed.exchange(true)) {
        return;
    }
    previousHandler = qInstallMessageHandler(forwardRecord);
}

void recordQmlErrors(const QList<QQmlError>& errors)
{
    for (const QQmlError& error : errors) {
        AppLogger::recordError(error.toString(), captureStackTrace());
    }
}

void recordQmlWarnings(QQmlEngine& engine)
{
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError>& errors) { recordQmlErrors(errors); });
}

} // namespace tarlo
