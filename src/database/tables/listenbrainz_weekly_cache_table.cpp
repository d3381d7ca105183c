/*
 * Describes listenbrainz_weekly_cache, keyed by user and source patch together, so one user's
 * patches and different users' equal patches can coexist.
 */
#include "database/tables/listenbrainz_weekly_cache_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& ListenBrainzWeeklyCacheTable::info()
{
    static const TableInfo table{"listenbrainz_weekly_cache", kColumns, {.primaryKey = {"listen_brainz_user_name", "source_patch"}}, ListenBrainzWeeklyCacheTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(ListenBrainzWeeklyCache)

} // namespace tarlo
