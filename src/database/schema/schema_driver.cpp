#include "database/schema/schema_driver.h"

namespace tarlo {

// Placeholder until the schema driver lands.
void ensureSchema(Connection&)
{
}

} // namespace tarlo
