#include "database/table_change_tracker.h"

#include "database/sqlite/connection.h"

#include <cstring>

namespace tarlo {

TableChangeTracker::TableChangeTracker(Connection& connection)
    : connection_(connection)
{
    connection_.setWriteListener([this](const char* table) { noteWrite(table); });
}

TableChangeTracker::~TableChangeTracker()
{
    connection_.setWriteListener({});
}

void TableChangeTracker::noteWrite(const char* table)
{
    if (!table || std::strncmp(table, "sqlite_", 7) == 0) {
        return; // internal tables (schema, sequences, statistics)
    }
    // A cached statement run in a loop names the same table each time.
    if (!tables_.isEmpty() && lastTable_ == table) {
        return;
    }
    lastTable_ = table;
    tables_.insert(QString::fromUtf8(table));
}

QSet<QString> TableChangeTracker::take()
{
    QSet<QString> taken;
    taken.swap(tables_);
    return taken;
}

} // namespace tarlo
