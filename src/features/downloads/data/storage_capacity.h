#pragma once

#include <QString>

#include <optional>

namespace tarlo {

// Free bytes available to this user on the storage that holds `path` (the
// nearest existing ancestor when the path itself is not there yet); none
// when the volume cannot be asked.
std::optional<qint64> downloadStorageFreeBytes(const QString& path);

} // namespace tarlo
