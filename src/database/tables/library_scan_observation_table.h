/*
 * Declares the row that remembers scan tokens for one server, with the last observed token and
 * time kept apart from the last reconciled ones. The row goes with its server through the
 * cascading foreign key, which SQLite enforces where foreign keys are switched on.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// What the sync learned from the server's scan status, per server.
#define TARLO_LIBRARY_SCAN_OBSERVATION_COLUMNS(X) \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(scanSupported, "scan_supported", Bool, NotNull, Opt, "1", nullptr)                                         \
    X(providerScanToken, "provider_scan_token", Text, Null, Opt, nullptr, nullptr)                               \
    X(observedToken, "observed_token", Text, Null, Opt, nullptr, nullptr)                                        \
    X(observedAt, "observed_at", DateTime, Null, Opt, nullptr, nullptr)                                          \
    X(reconciledToken, "reconciled_token", Text, Null, Opt, nullptr, nullptr)                                    \
    X(reconciledAt, "reconciled_at", DateTime, Null, Opt, nullptr, nullptr)                                      \
    X(pendingReconciliation, "pending_reconciliation", Bool, NotNull, Opt, "0", nullptr)

// A row inserted with just server_id starts as scan supported, nothing pending and all tokens and
// times null.
TARLO_DECLARE_TABLE(LibraryScanObservation, TARLO_LIBRARY_SCAN_OBSERVATION_COLUMNS, NoRowid)

} // namespace tarlo
