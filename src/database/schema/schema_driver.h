#pragma once

namespace tarlo {

class Connection;

// Brings the schema of a newly opened pool up to date. Runs on the writer
// connection before the pool serves any other statement.
void ensureSchema(Connection& writer);

} // namespace tarlo
