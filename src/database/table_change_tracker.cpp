#include "database/table_change_tracker.h"

#include "database/sqlite/connection.h"

#include <sqlite3.h>

#include <cstring>

namespace tarlo {

namespace {

int authorize(void* tracker, int action, const char* first, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        static_cast<TableChangeTracker*>(tracker)->noteWrite(first);
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

} // namespace

TableChangeTracker::TableChangeTracker(Connection& connection)
    : connection_(connection)
{
    sqlite3_set_authorizer(connection_.raw(), &authorize, this);
}

TableChangeTracker::~TableChangeTracker()
{
    sqlite3_set_authorizer(connection_.raw(), nullptr, nullptr);
}

void TableChangeTracker::noteWrite(const char* table)
{
    if (!table || std::strncmp(table, "sqlite_", 7) == 0) {
        return; // internal tables (schema, sequences, statistics)
    }
    tables_.insert(QString::fromUtf8(table));
}

QSet<QString> TableChangeTracker::take()
{
    QSet<QString> taken;
    taken.swap(tables_);
    return taken;
}

} // namespace tarlo
