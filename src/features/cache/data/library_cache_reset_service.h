#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class TarloDatabase;

// Empties the rolling playback cache and the local library mirror so that
// the next sync rebuilds them; permanent downloads, their files and the
// songs something local still holds are kept.
class LibraryCacheResetService {
public:
    struct Operations {
        std::function<QCoro::Task<void>()> clearCoverArtCaches;
        std::function<QCoro::Task<void>()> clearIntegrationLibraryCache;
        // The folders rolling files may be deleted from; by default the
        // rolling cache folder.
        QStringList rollingRoots;
    };

    LibraryCacheResetService(TarloDatabase& database, Operations operations);

    // Errors other than those of single file deletions reach the caller.
    QCoro::Task<void> reset();

private:
    TarloDatabase& database_;
    Operations operations_;
};

} // namespace tarlo
