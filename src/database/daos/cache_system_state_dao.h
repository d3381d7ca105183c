#pragma once

#include "database/tables/database_table_list.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class TarloDatabase;

// The version of the local cache layout that the stored library was built
// with (cache_system_state row 1).
class CacheSystemStateDao {
public:
    explicit CacheSystemStateDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps.
    const CacheSystemStateTable& cacheSystemStateTable() const;

    // None until a first version is stored.
    QCoro::Task<std::optional<qint64>> getCacheSystemVersion();
    QCoro::Task<void> setCacheSystemVersion(qint64 version);

private:
    TarloDatabase& database_;
};

} // namespace tarlo
