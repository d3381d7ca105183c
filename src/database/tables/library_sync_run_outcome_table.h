/*
 * Declares the record of a request's result, with its request and byte counts. The two foreign
 * keys behave differently: deleting the request removes the outcome, while deleting the attempt
 * just clears attempt_id and keeps the outcome.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// How each finished sync run request ended.
#define TARLO_LIBRARY_SYNC_RUN_OUTCOME_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                                  \
    X(requestId, "request_id", Integer, NotNull, Req, nullptr, "REFERENCES library_sync_run_request (id) ON DELETE CASCADE")  \
    X(attemptId, "attempt_id", Integer, Null, Opt, nullptr, "REFERENCES library_sync_run_attempt (id) ON DELETE SET NULL")    \
    X(outcomeKind, "outcome_kind", Integer, NotNull, Req, nullptr, nullptr)                                                   \
    X(safeReason, "safe_reason", Integer, NotNull, Req, nullptr, nullptr)                                                     \
    X(requestCount, "request_count", Integer, NotNull, Opt, "0", nullptr)                                                     \
    X(byteCount, "byte_count", Integer, NotNull, Opt, "0", nullptr)                                                           \
    X(completedAt, "completed_at", DateTime, NotNull, Req, nullptr, nullptr)

// Readers must therefore accept a null attempt_id. Kind, reason and completion time have no
// defaults, while both counts start at 0.
TARLO_DECLARE_TABLE(LibrarySyncRunOutcome, TARLO_LIBRARY_SYNC_RUN_OUTCOME_COLUMNS, NoRowid)

} // namespace tarlo
