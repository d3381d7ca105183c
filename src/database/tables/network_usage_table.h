/*
 * Declares the ledger row; the Req columns are what networkUsageRow hands to insert, in list
 * order. Category and network type are both text, so exchanging them would still compile but file
 * each value under the wrong column.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The ledger of the application's own network traffic.
#define TARLO_NETWORK_USAGE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")  \
    X(category, "category", Text, NotNull, Req, nullptr, nullptr)             \
    X(operation, "operation", Text, Null, Opt, nullptr, nullptr)              \
    X(networkType, "network_type", Text, NotNull, Req, nullptr, nullptr)      \
    X(bytes, "bytes", Integer, NotNull, Opt, "0", nullptr)                    \
    X(requestCount, "request_count", Integer, NotNull, Opt, "1", nullptr)     \
    X(occurredAt, "occurred_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(NetworkUsage, TARLO_NETWORK_USAGE_COLUMNS, NoRowid)

} // namespace tarlo
