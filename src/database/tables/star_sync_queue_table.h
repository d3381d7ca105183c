/*
 * Lists the star_sync_queue columns, from which the closing declaration builds the table type.
 * item_type is stored by the enum's value names, so renaming an AnnotatedItemType value would
 * leave rows already queued unreadable.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// Likes and ratings the server has not received yet.
#define TARLO_STAR_SYNC_QUEUE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")  \
    X(itemId, "item_id", Text, NotNull, Req, nullptr, nullptr)                \
    X(itemType, "item_type", Name<AnnotatedItemType>, NotNull, Req, nullptr, nullptr) \
    X(action, "action", Text, NotNull, Req, nullptr, nullptr)                 \
    X(operation, "operation", Text, NotNull, Opt, "'star'", nullptr)          \
    X(attemptCount, "attempt_count", Integer, NotNull, Opt, "0", nullptr)     \
    X(notBefore, "not_before", DateTime, Null, Opt, nullptr, nullptr)         \
    X(lastErrorType, "last_error_type", Text, Null, Opt, nullptr, nullptr)    \
    X(queuedAt, "queued_at", DateTime, NotNull, Req, nullptr, nullptr)

// The default of operation carries inner quotes because definitionSql copies default text
// unchanged, and SQL needs them around a text literal.
TARLO_DECLARE_TABLE(StarSyncQueue, TARLO_STAR_SYNC_QUEUE_COLUMNS, NoRowid)

} // namespace tarlo
