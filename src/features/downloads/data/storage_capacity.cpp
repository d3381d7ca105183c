/*
 * Asks the volume that holds a path for its free bytes, climbing to an existing ancestor first.
 */
#include "features/downloads/data/storage_capacity.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace tarlo {

std::optional<qint64> downloadStorageFreeBytes(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1String("content://"))) {
        return std::nullopt;
    }
    QString probe = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        // The root is its own parent, so without this check a missing root would loop forever.
        if (parent == probe) {
            return std::nullopt;
        }
        probe = parent;
    }
    QStorageInfo storage(probe);
    if (!storage.isValid() || !storage.isReady()) {
        return std::nullopt;
    }
    const qint64 free = storage.bytesAvailable();
    return free >= 0 ? std::optional<qint64>(free) : std::nullopt;
}

} // namespace tarlo
