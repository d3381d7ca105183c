#pragma once

#include "database/tables/album_info_cache_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

// Reused while its age in whole days is at most 6.
bool albumInfoIsFresh(const QDateTime& fetchedAt, const QDateTime& now);

} // namespace tarlo
