/*
 * Describes the single-key app_settings table and generates its record operations from the column
 * list.
 */
#include "database/tables/app_settings_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& AppSettingsTable::info()
{
    // The entries of hiddenInText are SQL column names, not field names, so renaming a column
    // means changing it here too.
    static const TableInfo table{"app_settings", kColumns, {.primaryKey = {"id"}, .hiddenInText = {"last_fm_api_key", "audio_muse_api_key"}}, AppSettingsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(AppSettings)

} // namespace tarlo
