#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Local changes a sync must not overwrite with older server data.
#define TARLO_LIBRARY_SYNC_LOCAL_MUTATIONS_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")  \
    X(entityType, "entity_type", Text, NotNull, Req, nullptr, nullptr)        \
    X(entityId, "entity_id", Text, NotNull, Req, nullptr, nullptr)            \
    X(operation, "operation", Text, NotNull, Req, nullptr, nullptr)           \
    X(createdAt, "created_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(LibrarySyncLocalMutations, TARLO_LIBRARY_SYNC_LOCAL_MUTATIONS_COLUMNS, NoRowid)

} // namespace tarlo
