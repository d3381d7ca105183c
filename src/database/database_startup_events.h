#pragma once

namespace tarlo {

// Records the start-up event databaseOpen for an open attempt: outcome
// success, or failure with failure type storage. Fire and forget.
void recordDatabaseOpenEvent(int attempt, bool success);

} // namespace tarlo
