/*
 * Declares the table that leads from an old id to its replacement, with the reason and time of the
 * match. Rows go with their server through ON DELETE CASCADE, where foreign keys are enforced.
 * server_id may be NULL, and SQLite treats NULLs as distinct in a unique key, so rows without a
 * server can repeat an old id.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Old ids of songs, albums and artists mapped to their new ids.
#define TARLO_ENTITY_IDENTITY_ALIAS_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                  \
    X(serverId, "server_id", Integer, Null, Opt, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(entityType, "entity_type", Text, NotNull, Req, nullptr, nullptr)                                        \
    X(oldId, "old_id", Text, NotNull, Req, nullptr, nullptr)                                                  \
    X(newId, "new_id", Text, NotNull, Req, nullptr, nullptr)                                                  \
    X(matchReason, "match_reason", Text, NotNull, Req, nullptr, nullptr)                                      \
    X(matchedAt, "matched_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(EntityIdentityAlias, TARLO_ENTITY_IDENTITY_ALIAS_COLUMNS, NoRowid)

} // namespace tarlo
