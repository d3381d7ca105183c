/*
 * Declares the journal entry for one sync operation on one server. Entries disappear with their
 * server through the cascading foreign key.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// A short per-server journal of notable sync operations.
#define TARLO_LIBRARY_SYNC_OPERATION_LEDGER_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                     \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(operation, "operation", Text, NotNull, Req, nullptr, nullptr)                                              \
    X(reason, "reason", Text, NotNull, Req, nullptr, nullptr)                                                    \
    X(detailsJson, "details_json", Text, NotNull, Req, nullptr, nullptr)                                         \
    X(occurredAt, "occurred_at", DateTime, NotNull, Req, nullptr, nullptr)

// SQLite assigns the id, and everything else is required. As details_json may not be null, an
// entry without details still needs some text there.
TARLO_DECLARE_TABLE(LibrarySyncOperationLedger, TARLO_LIBRARY_SYNC_OPERATION_LEDGER_COLUMNS, NoRowid)

} // namespace tarlo
