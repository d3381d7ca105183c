/*
 * Lists the columns of the work table once, and the declaration macro at the end turns that list
 * into the table's types. A row inserted with just its Req columns starts queued, in the
 * background class, with priority 0 and no attempts. Both timestamps lack a default, so the writer
 * must supply them.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// Per-server units of library-sync work with their retry state.
#define TARLO_LIBRARY_SYNC_WORK_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                     \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(kind, "kind", Name<LibrarySyncWorkKind>, NotNull, Req, nullptr, nullptr)                                  \
    X(entityId, "entity_id", Text, NotNull, Opt, "''", nullptr)                                                  \
    X(priority, "priority", Integer, NotNull, Opt, "0", nullptr)                                                 \
    X(workClass, "work_class", Text, NotNull, Opt, "'background'", nullptr)                                      \
    X(status, "status", Name<LibrarySyncWorkStatus>, NotNull, Opt, "'queued'", nullptr)                           \
    X(checkpointJson, "checkpoint_json", Text, Null, Opt, nullptr, nullptr)                                      \
    X(attemptCount, "attempt_count", Integer, NotNull, Opt, "0", nullptr)                                        \
    X(notBefore, "not_before", DateTime, Null, Opt, nullptr, nullptr)                                            \
    X(lastErrorType, "last_error_type", Text, Null, Opt, nullptr, nullptr)                                       \
    X(createdAt, "created_at", DateTime, NotNull, Req, nullptr, nullptr)                                         \
    X(updatedAt, "updated_at", DateTime, NotNull, Req, nullptr, nullptr)

// entity_id is NotNull because it is part of the unique key: SQLite treats nulls as distinct
// there, so null entity ids would let the same work be filed twice.
TARLO_DECLARE_TABLE(LibrarySyncWork, TARLO_LIBRARY_SYNC_WORK_COLUMNS, NoRowid)

} // namespace tarlo
