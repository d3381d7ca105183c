#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per distinct search text.
#define TARLO_RECENT_SEARCHES_COLUMNS(X) \
    X(query, "query", Text, NotNull, Req, nullptr, nullptr)                 \
    X(searchedAt, "searched_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(RecentSearches, TARLO_RECENT_SEARCHES_COLUMNS, WithRowid)

} // namespace tarlo
