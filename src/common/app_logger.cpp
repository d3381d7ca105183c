#include "common/app_logger.h"

// Placeholder until the ring logger lands.
namespace tarlo {
void AppLogger::info(const QString&) {}
void AppLogger::warning(const QString&) {}
void AppLogger::error(const QString&, const std::optional<QString>&, const std::optional<QString>&) {}
void AppLogger::recordError(const QString&, const QString&) {}
void AppLogger::debug(const QString&) {}
void AppLogger::record(const QString&, const QString&, bool, const std::optional<QString>&, const std::optional<QString>&) {}
void AppLogger::registerSessionHosts(const QStringList&) {}
QString AppLogger::recentLogsReport(const std::optional<QString>&, const QString&) { return {}; }
QList<LogEntry> AppLogger::warningEntries() { return {}; }
QList<LogEntry> AppLogger::infoEntries() { return {}; }
QString capLogText(const QString& text, int, qsizetype) { return text; }
} // namespace tarlo
