#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The single row (id 1) with the cache system's version.
#define TARLO_CACHE_SYSTEM_STATE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Req, nullptr, nullptr)                                    \
    X(cacheSystemVersion, "cache_system_version", Integer, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(CacheSystemState, TARLO_CACHE_SYSTEM_STATE_COLUMNS, NoRowid)

} // namespace tarlo
