/*
 * Describes the artists table, keyed by the text id, and generates its record operations from the
 * column list.
 */
#include "database/tables/artists_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& ArtistsTable::info()
{
    static const TableInfo table{"artists", kColumns, {.primaryKey = {"id"}}, ArtistsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(Artists)

} // namespace tarlo
