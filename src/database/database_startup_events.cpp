#include "database/database_startup_events.h"

#include "common/app_logger.h"

#include <QString>

namespace tarlo {

void recordDatabaseOpenEvent(int attempt, bool success)
{
    // Goes to the start-up timeline once that is in place.
    AppLogger::debug(QStringLiteral("databaseOpen attempt %1: %2")
                         .arg(attempt)
                         .arg(success ? QStringLiteral("success") : QStringLiteral("failure (storage)")));
}

} // namespace tarlo
