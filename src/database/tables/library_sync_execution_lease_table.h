/*
 * Declares the lease row that marks who is running a server's library sync. With server_id as the
 * primary key, a second owner cannot add a row beside the first and has to replace or update it.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// One library-sync lease per server; written by SQL only.
#define TARLO_LIBRARY_SYNC_EXECUTION_LEASE_COLUMNS(X) \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(ownerToken, "owner_token", Text, NotNull, Req, nullptr, nullptr)                                           \
    X(ownerKind, "owner_kind", Name<SyncLeaseOwnerKind>, NotNull, Req, nullptr, nullptr)                         \
    X(startedAt, "started_at", DateTime, NotNull, Req, nullptr, nullptr)                                         \
    X(heartbeatAt, "heartbeat_at", DateTime, NotNull, Req, nullptr, nullptr)                                     \
    X(expiresAt, "expires_at", DateTime, NotNull, Req, nullptr, nullptr)

// No column has a default, so an insert must supply the owner and all three times.
TARLO_DECLARE_TABLE_WITHOUT_COMPANION(LibrarySyncExecutionLease, TARLO_LIBRARY_SYNC_EXECUTION_LEASE_COLUMNS)

} // namespace tarlo
