/*
 * Describes library_recovery_review to the shared table code and generates its records; one item
 * exists per server, entity type and old id.
 */
#include "database/tables/library_recovery_review_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibraryRecoveryReviewTable::info()
{
    static const TableInfo table{"library_recovery_review", kColumns, {.primaryKey = {"id"}, .uniqueKeys = {{"server_id", "entity_type", "old_id"}}}, LibraryRecoveryReviewTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibraryRecoveryReview)

} // namespace tarlo
