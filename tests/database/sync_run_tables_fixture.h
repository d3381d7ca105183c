#pragma once

#include "database/table_file_fixture.h"

namespace tarlo::test {

// A fresh database file with helpers for the sync bookkeeping tests.
class SyncRunTablesTest : public TableFileTest {
protected:
    qint64 count(const QString& table, const QString& where = QStringLiteral("1"))
    {
        return db_->queryInt64(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where)).value_or(-1);
    }

    qint64 integer(const QString& sql) { return db_->queryInt64(sql).value_or(-1); }
};

} // namespace tarlo::test
