/*
 * Describes playlists, keyed by id alone, so server and local playlists must not share an id.
 */
#include "database/tables/playlists_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& PlaylistsTable::info()
{
    static const TableInfo table{"playlists", kColumns, {.primaryKey = {"id"}}, PlaylistsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(Playlists)

} // namespace tarlo
