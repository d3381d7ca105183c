#pragma once

#include "database/tarlo_database.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace tarlo {

struct CatalogDiffStats {
    qint64 artistsChanged = 0;
    qint64 artistsUnchanged = 0;
    qint64 albumsChanged = 0;
    qint64 albumsUnchanged = 0;
    qint64 songsChanged = 0;
    qint64 songsUnchanged = 0;
    qint64 pages = 0;
    qint64 maxPage = 0;
    std::chrono::milliseconds elapsed{0};
    qint64 rssGrowth = 0;
    std::chrono::milliseconds slowestPage{0};
};

// Marks every staged row of a complete candidate generation as changed or
// unchanged against the live row of its id, page by page with an adaptive
// page bound, yielding to the event loop between pages.
class LibraryCatalogDiffAnalyzer {
public:
    static constexpr int kMinPage = 96;
    static constexpr int kMaxPage = 384;

    LibraryCatalogDiffAnalyzer(TarloDatabase& database, std::function<QSet<QString>()> readProtectedSongIds = {},
                               ScopePtr writeScope = {});

    QCoro::Task<CatalogDiffStats> analyze(qint64 generation, qint64 serverId);

private:
    TarloDatabase& database_;
    std::function<QSet<QString>()> readProtectedSongIds_;
    ScopePtr writeScope_;
};

} // namespace tarlo
