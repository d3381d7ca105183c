/*
 * Describes local_radio_stations, keyed by id alone, so two stations may share a name or a stream
 * address.
 */
#include "database/tables/local_radio_stations_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LocalRadioStationsTable::info()
{
    static const TableInfo table{"local_radio_stations", kColumns, {.primaryKey = {"id"}}, LocalRadioStationsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LocalRadioStations)

} // namespace tarlo
