/*
 * Writes the outcome of a database open attempt to the start-up timeline without making the caller
 * wait or see an error.
 */
#include "database/database_startup_events.h"

#include "common/app_logger.h"
#include "common/startup_timeline.h"

namespace tarlo {

namespace {

// Takes the details by value, because the caller's copy is gone once a suspended write resumes.
QCoro::Task<void> recordIgnoringErrors(StartupEventDetails details)
{
    try {
        auto write = AppLogger::startupTimeline().record(StartupEvent::databaseOpen, details);
        co_await std::move(write);
    } catch (...) {
        // A failed diary write never decides an open.
    }
}

} // namespace

void recordDatabaseOpenEvent(int attempt, bool success)
{
    StartupEventDetails details;
    details.attempt = attempt;
    if (success) {
        details.outcome = StartupOutcome::success;
    } else {
        details.failureType = StartupFailure::storage;
        details.outcome = StartupOutcome::failure;
    }
    recordIgnoringErrors(details); // not waited for
}

} // namespace tarlo
