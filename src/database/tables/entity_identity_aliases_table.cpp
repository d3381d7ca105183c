/*
 * Describes entity_identity_aliases to the shared table code and generates its records; the unique
 * key covers server, entity type and old id.
 */
#include "database/tables/entity_identity_aliases_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& EntityIdentityAliasTable::info()
{
    static const TableInfo table{"entity_identity_aliases", kColumns, {.primaryKey = {"id"}, .uniqueKeys = {{"server_id", "entity_type", "old_id"}}}, EntityIdentityAliasTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(EntityIdentityAlias)

} // namespace tarlo
