#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class TarloDatabase;

// Throws the local library cache away for a rebuild from the server: the
// rolling-cache files and rows, the cover-art caches, the library metadata
// (songs something local still holds are kept) and the outside-service
// library cache. Downloads and the sign-in stay.
class LibraryCacheResetService {
public:
    using Step = std::function<QCoro::Task<void>()>;

    // rollingRoots: the folders rolling-cache files may lie in; a stored
    // path that leads elsewhere is never deleted.
    LibraryCacheResetService(TarloDatabase& database, QStringList rollingRoots, Step clearCoverArtCaches = {},
                             Step clearIntegrationLibraryCache = {});

    // Only file deletions are forgiven; any other failure reaches the caller.
    QCoro::Task<void> reset();

private:
    TarloDatabase& database_;
    QStringList rollingRoots_;
    Step clearCoverArtCaches_;
    Step clearIntegrationLibraryCache_;
};

} // namespace tarlo
