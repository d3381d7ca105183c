/*
 * Describes the albums table, keyed by id, and defines its record code from the column list.
 */
#include "database/tables/albums_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& AlbumsTable::info()
{
    static const TableInfo table{"albums", kColumns, {.primaryKey = {"id"}}, AlbumsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(Albums)

} // namespace tarlo
