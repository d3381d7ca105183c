#pragma once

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

    // None until a first version is stored.
    QCoro::Task<std::optional<qint64>> getCacheSystemVersion();
    QCoro::Task<void> setCacheSystemVersion(qint64 version);

private:
    TarloDatabase& database_;
};

} // namespace tarlo
