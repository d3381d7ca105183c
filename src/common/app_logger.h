#pragma once

#include "common/startup_timeline.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// One recorded log line of the in-memory rings.
struct LogEntry {
    QDateTime at;
    QString level; // "INFO", "WARNING" or "ERROR"
    qint64 seq = 0;
    QString text;

    bool operator==(const LogEntry&) const = default;
};

// The one logger of the application. Keeps the newest warnings/errors and
// infos in two bounded rings for problem reports; writes no log file.
// Safe to call from any thread.
class AppLogger {
public:
    static constexpr int kWarningRingSize = 300;
    static constexpr int kInfoRingSize = 200;
    static constexpr int kWarningTextLimit = 4000;
    static constexpr int kInfoTextLimit = 500;
    static constexpr int kWarningCutBeforeRedaction = 8000;
    static constexpr int kStackTraceLines = 15;

    static void info(const QString& message);
    static void warning(const QString& message);
    static void error(const QString& message,
                      const std::optional<QString>& error = std::nullopt,
                      const std::optional<QString>& stackTrace = std::nullopt);
    static void recordError(const QString& message, const QString& stackTrace);
    static void debug(const QString& message);
    static void record(const QString& level, const QString& message, bool isWarningOrError,
                       const std::optional<QString>& error = std::nullopt,
                       const std::optional<QString>& stackTrace = std::nullopt);

    static void registerSessionHosts(const QStringList& urls);
    static QString recentLogsReport(const std::optional<QString>& serverUrl, const QString& appVersion);

    // Snapshots of the rings, oldest first.
    static QList<LogEntry> warningEntries();
    static QList<LogEntry> infoEntries();

    // The start-up timeline held by the logger. startupEvent returns at once;
    // a failed write is logged as a warning.
    static void startupEvent(StartupEvent event, StartupEventDetails details = {});
    static QCoro::Task<QString> startupDetailsText();
    static StartupTimeline& startupTimeline();

    // Whether the developer console prints: on when TARLO_DEV_LOG=1 in the
    // environment at first use (development runs), off otherwise.
    static bool consoleEnabled();
};

QString capLogText(const QString& text, int limit, qsizetype alreadyDropped);

} // namespace tarlo
