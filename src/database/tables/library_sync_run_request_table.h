/*
 * Declares the queued form of a sync request: what to sync, why, under which network grant and
 * with which plan and priority. Attempts and outcomes hang from its id and are deleted with it,
 * and the request itself goes with its server.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Sync run requests; the enumeration columns hold the values' indexes as plain integers.
#define TARLO_LIBRARY_SYNC_RUN_REQUEST_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                     \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(contractVersion, "contract_version", Integer, NotNull, Req, nullptr, nullptr)                              \
    X(origin, "origin", Integer, NotNull, Req, nullptr, nullptr)                                                 \
    X(intent, "intent", Integer, NotNull, Req, nullptr, nullptr)                                                 \
    X(targetKind, "target_kind", Integer, NotNull, Req, nullptr, nullptr)                                        \
    X(targetKey, "target_key", Text, NotNull, Opt, "''", nullptr)                                                \
    X(networkGrant, "network_grant", Integer, NotNull, Req, nullptr, nullptr)                                    \
    X(planKind, "plan_kind", Integer, NotNull, Req, nullptr, nullptr)                                            \
    X(priority, "priority", Integer, NotNull, Req, nullptr, nullptr)                                             \
    X(coalescingKey, "coalescing_key", Text, NotNull, Req, nullptr, nullptr)                                     \
    X(status, "status", Integer, NotNull, Opt, "0", nullptr)                                                     \
    X(resumedFromRequestId, "resumed_from_request_id", Integer, Null, Opt, nullptr, nullptr)                     \
    X(createdAt, "created_at", DateTime, NotNull, Req, nullptr, nullptr)                                         \
    X(updatedAt, "updated_at", DateTime, NotNull, Req, nullptr, nullptr)

// A request without a target key stores an empty string, not null, and status starts at 0. The
// table sets no uniqueness on coalescing_key, so merging equal requests is up to the writing code.
// resumed_from_request_id is a bare number without a foreign key and may outlive the request it
// names. Both timestamps must be supplied on insert, and updated_at does not advance by itself.
TARLO_DECLARE_TABLE(LibrarySyncRunRequest, TARLO_LIBRARY_SYNC_RUN_REQUEST_COLUMNS, NoRowid)

} // namespace tarlo
