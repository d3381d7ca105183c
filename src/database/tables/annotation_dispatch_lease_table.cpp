/*
 * Describes the annotation_dispatch_lease table, keyed by id, and generates its record operations
 * from the header's column list, without a companion type.
 */
#include "database/tables/annotation_dispatch_lease_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& AnnotationDispatchLeaseTable::info()
{
    // The other tables take this last flag from their companion's kHasRowid; with no companion
    // here, it is written out.
    static const TableInfo table{"annotation_dispatch_lease", kColumns, {.primaryKey = {"id"}}, false};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS_WITHOUT_COMPANION(AnnotationDispatchLease)

} // namespace tarlo
