/*
 * Declares the flow header, which starts enabled unless the insert says otherwise. Neither
 * timestamp has a default, and nothing in the list refreshes updated_at, so each writer sets it
 * itself.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Named, ordered song lists headed by a master song.
#define TARLO_MATCH_FLOWS_COLUMNS(X) \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                     \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)                 \
    X(enabled, "enabled", Bool, NotNull, Opt, "1", nullptr)               \
    X(createdAt, "created_at", DateTime, NotNull, Req, nullptr, nullptr)  \
    X(updatedAt, "updated_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(MatchFlows, TARLO_MATCH_FLOWS_COLUMNS, WithRowid)

} // namespace tarlo
