/*
 * Describes recent_searches, keyed by the query text, so repeating a search cannot add a second
 * row for it.
 */
#include "database/tables/recent_searches_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& RecentSearchesTable::info()
{
    static const TableInfo table{"recent_searches", kColumns, {.primaryKey = {"query"}}, RecentSearchesTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(RecentSearches)

} // namespace tarlo
