/*
 * Lists the starred_absence_candidates columns, from which the closing declaration builds the
 * table type. Rows go away with their server when SQLite enforces foreign keys.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// How often a liked item was missing from the server's starred items.
#define TARLO_STARRED_ABSENCE_CANDIDATES_COLUMNS(X) \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(entityType, "entity_type", Text, NotNull, Req, nullptr, nullptr)                                           \
    X(entityId, "entity_id", Text, NotNull, Req, nullptr, nullptr)                                               \
    X(firstObservedAt, "first_observed_at", DateTime, NotNull, Req, nullptr, nullptr)                            \
    X(lastObservedAt, "last_observed_at", DateTime, NotNull, Req, nullptr, nullptr)                              \
    X(observationCount, "observation_count", Integer, NotNull, Opt, "1", nullptr)

// observation_count starts at 1, so the insert itself counts as the first observation and a later
// one has to add to it.
TARLO_DECLARE_TABLE(StarredAbsenceCandidates, TARLO_STARRED_ABSENCE_CANDIDATES_COLUMNS, WithRowid)

} // namespace tarlo
