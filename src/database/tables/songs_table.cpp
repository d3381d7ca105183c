/*
 * Describes songs with the text id as primary key and no other uniqueness rule.
 */
#include "database/tables/songs_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& SongsTable::info()
{
    static const TableInfo table{"songs", kColumns, {.primaryKey = {"id"}}, SongsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(Songs)

} // namespace tarlo
