/*
 * Declares the table of unsettled identities, each with its old id, saved titles and a reason.
 * server_id is NOT NULL, so unlike in entity_identity_aliases the unique key over server, entity
 * type and old id holds for every row, and a further finding for the same item cannot be added as
 * a second row. A new row starts with the disposition pending, whose default carries its own
 * quotes because it is SQL text.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// Items whose identity the sync could not settle on its own.
#define TARLO_LIBRARY_RECOVERY_REVIEW_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                                     \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")  \
    X(entityType, "entity_type", Name<IdentityKind>, NotNull, Req, nullptr, nullptr)                               \
    X(oldId, "old_id", Text, NotNull, Req, nullptr, nullptr)                                                     \
    X(savedTitle, "saved_title", Text, Null, Opt, nullptr, nullptr)                                              \
    X(savedSubtitle, "saved_subtitle", Text, Null, Opt, nullptr, nullptr)                                        \
    X(evidenceGeneration, "evidence_generation", Integer, Null, Opt, nullptr, nullptr)                           \
    X(reason, "reason", Text, NotNull, Req, nullptr, nullptr)                                                    \
    X(candidateJson, "candidate_json", Text, Null, Opt, nullptr, nullptr)                                        \
    X(disposition, "disposition", Text, NotNull, Opt, "'pending'", nullptr)                                      \
    X(createdAt, "created_at", DateTime, NotNull, Req, nullptr, nullptr)                                         \
    X(updatedAt, "updated_at", DateTime, NotNull, Req, nullptr, nullptr)

// Deleting a server's row in server_config deletes its items too, where foreign keys are enforced.
TARLO_DECLARE_TABLE(LibraryRecoveryReview, TARLO_LIBRARY_RECOVERY_REVIEW_COLUMNS, NoRowid)

} // namespace tarlo
