/*
 * Declares the record of one try at carrying out a run request. A request may have several
 * attempts, since request_id is not unique, and deleting the request deletes them.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per execution of a sync run request.
#define TARLO_LIBRARY_SYNC_RUN_ATTEMPT_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                                  \
    X(requestId, "request_id", Integer, NotNull, Req, nullptr, "REFERENCES library_sync_run_request (id) ON DELETE CASCADE")  \
    X(status, "status", Integer, NotNull, Opt, "0", nullptr)                                                                  \
    X(ownerKind, "owner_kind", Integer, NotNull, Opt, "0", nullptr)                                                           \
    X(startedAt, "started_at", DateTime, NotNull, Req, nullptr, nullptr)                                                      \
    X(completedAt, "completed_at", DateTime, Null, Opt, nullptr, nullptr)                                                     \
    X(telemetryJson, "telemetry_json", Text, Null, Opt, nullptr, nullptr)

// An attempt can be inserted with just its request and start time; completed_at and telemetry_json
// may stay null until there is something to store.
TARLO_DECLARE_TABLE(LibrarySyncRunAttempt, TARLO_LIBRARY_SYNC_RUN_ATTEMPT_COLUMNS, NoRowid)

} // namespace tarlo
