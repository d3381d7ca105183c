#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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
class AppLogger {
public:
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
};

QString capLogText(const QString& text, int limit, qsizetype alreadyDropped);

} // namespace tarlo
