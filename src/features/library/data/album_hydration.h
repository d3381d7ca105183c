#pragma once

#include "common/network_type.h"
#include "features/library/data/album_hydration_progress.h"
#include "features/library/data/database_library_sync_engine.h"

#include <QStringList>

#include <optional>

namespace tarlo {

// Initial and maximum number of getAlbum requests in flight at once.
struct HydrationConcurrencyRange {
    int initial = 1;
    int maximum = 1;
    bool operator==(const HydrationConcurrencyRange&) const = default;
};
HydrationConcurrencyRange hydrationConcurrencyRange(NetworkType network, bool fullCatalog, bool playing);

// The width of the next slice: wider after clean fast slices, narrower
// after transient failures.
class AdaptiveHydrationConcurrency {
public:
    explicit AdaptiveHydrationConcurrency(HydrationConcurrencyRange range);
    int width() const { return width_; }
    int maximum() const { return maximum_; }
    void increase(int step) { width_ = std::min(maximum_, width_ + step); }
    void decrease() { width_ = std::max(1, width_ - 2); }

private:
    int maximum_ = 1;
    int width_ = 1;
};

// Trimmed, blanks dropped, each id once at its first position.
QStringList normalizeAlbumIds(const QStringList& ids);

// The bulk song search that can give a candidate generation its songs in
// pages instead of one request per album.
struct SongIndexFastPath {
    // The query to page with (given the remembered query only when that is
    // the empty text); none when the server offers no usable one.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> remembered)> chooseQuery;
    // Stores the songs it finds and publishes through the progress.
    std::function<QCoro::Task<void>(AlbumHydrationProgress&, QString query)> hydrate;
};

struct AlbumHydrationRequest {
    SyncProgressCallback onProgress;
    QStringList priorityAlbumIds;
    LibrarySyncState state;
    std::optional<QString> rememberedBulkSongQuery;
    // Both given: the candidate generation's albums, else the library's.
    std::optional<qint64> candidateServerId;
    std::optional<qint64> catalogGeneration;
    // Only these albums (the indexes phase).
    std::optional<QStringList> restrictedAlbumIds;
    // Albums the caller confirmed unchanged: not fetched in this run.
    QSet<QString> excludedAlbumIds;
    // The song-index fast path of a candidate run (bulk song search); none
    // skips it.
    std::optional<SongIndexFastPath> songIndexFastPath;
};

// What every catalogue pass hands album hydration: its progress, its
// priority albums (sorted), its state and the remembered bulk-song query.
AlbumHydrationRequest albumHydrationRequestFor(const CatalogPassContext& context);

// Fetches getAlbum for every album still waiting for its songs, in
// batches the request scope allows and slices whose width adapts, and
// stores the songs. Ends with the pending count and the freshness verdict.
QCoro::Task<LibrarySyncState> hydrateAlbums(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                            AlbumHydrationRequest request);

// The hydration-only catalogue pass (a targeted run with albums waiting).
LibrarySyncPhases::CatalogBody albumHydrationPass();

} // namespace tarlo
