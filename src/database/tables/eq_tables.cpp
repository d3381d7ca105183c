/*
 * Describes the preset and the state tables of the equalizer, each built once on first use and
 * keyed by id, and generates their record functions.
 */
#include "database/tables/eq_tables.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& EqPresetsTable::info()
{
    static const TableInfo table{"eq_presets", kColumns, {.primaryKey = {"id"}}, EqPresetsTableCompanion::kHasRowid};
    return table;
}

const TableInfo& EqStateTable::info()
{
    static const TableInfo table{"eq_state", kColumns, {.primaryKey = {"id"}}, EqStateTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(EqPresets)
TARLO_DEFINE_TABLE_RECORDS(EqState)

} // namespace tarlo
