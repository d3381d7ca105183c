#pragma once

#include "database/tables/table_types.h"

#include <vector>

namespace tarlo {

// The declarations of all tables of the schema, in the order of creation.
const std::vector<const TableInfo*>& allTables();

} // namespace tarlo
