#pragma once

#include "database/tables/database_table_list.h"
#include "database/tables/tables.h"

namespace tarlo {

class Connection;
class TarloDatabase;

// One definition of every table, each made over the database object it
// belongs to and never changed afterwards: the data-access objects and the
// statements on the worker threads share them.
class DatabaseTables {
public:
    explicit DatabaseTables(TarloDatabase* database);
    DatabaseTables(const DatabaseTables&) = delete;
    DatabaseTables& operator=(const DatabaseTables&) = delete;

    TarloDatabase* database() const { return database_; }

#define TARLO_TABLE_ACCESSOR(Type, accessor) \
    const Type& accessor() const { return accessor##_; }
    TARLO_DATABASE_TABLES(TARLO_TABLE_ACCESSOR)
#undef TARLO_TABLE_ACCESSOR

    // The definition of the given table type.
    template <typename Table>
    const Table& of() const;

private:
    TarloDatabase* database_;
#define TARLO_TABLE_MEMBER(Type, accessor) const Type accessor##_;
    TARLO_DATABASE_TABLES(TARLO_TABLE_MEMBER)
#undef TARLO_TABLE_MEMBER
};

#define TARLO_TABLE_OF(Type, accessor)                       \
    template <>                                              \
    inline const Type& DatabaseTables::of<Type>() const      \
    {                                                        \
        return accessor##_;                                  \
    }
TARLO_DATABASE_TABLES(TARLO_TABLE_OF)
#undef TARLO_TABLE_OF

// The definitions of the database the connection serves. A connection
// opened on its own (a file check, a test) serves no database object and
// gets a set that belongs to none.
const DatabaseTables& tablesOf(const Connection& connection);
// That set: the definitions of no database object.
const DatabaseTables& unattachedTables();

} // namespace tarlo
