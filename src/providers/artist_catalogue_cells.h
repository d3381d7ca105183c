#pragma once

#include "api/models/deezer_models.h"
#include "features/library/domain/artist_top_tracks.h"
#include "providers/async_value.h"
#include "common/cell_family.h"
#include "providers/library_cells.h"

#include <QHash>
#include <QPointer>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class AppGraph;
class ArtistTopTrackMatchStore;
class ArtistTopTrackResolver;
class ReachabilityTimerSource;
class ScheduledTimer;
class SubsonicApiClient;
struct LibrarySyncState;

// The artist page's cells fed by outside services are keyed by the row's id
// and name: a rename starts afresh.
struct ArtistDetailScreenKey {
    QString artistId;
    QString name;
    bool operator==(const ArtistDetailScreenKey&) const = default;
};
size_t qHash(const ArtistDetailScreenKey& key, size_t seed = 0);

// A related artist: a library artist when `artistId` is set, else one the
// catalogue knows.
struct SimilarArtistEntry {
    QString name;
    std::optional<QString> artistId;
    std::optional<qint64> deezerArtistId;
    std::optional<QString> coverArtId;
    std::optional<QString> imageUrl;
    bool operator==(const SimilarArtistEntry&) const = default;
};

// Catalogue artists related to `artistName`, as library artists where the
// index found one (`resolved` by each name's normalized key): the matched
// ones first, each group in the catalogue's order, the artist itself never.
QList<SimilarArtistEntry> mergeFansAlsoLike(const ArtistDetailScreenKey& key, const QList<DeezerArtist>& related,
                                            const QHash<QString, ArtistsTableData>& resolved);

// What the artist page shows of the outside catalogue and the top-track
// lists, per artist; the match store, the resolver and the sync bridge are
// shared by all pages. Cells that call outside services cancel their
// requests when they go.
class ArtistCatalogueCells : public QObject {
    Q_OBJECT
public:
    using SeedsCell = AsyncCell<QList<ArtistTopTrackSeed>>;
    using TopTracksCell = StreamCell<QList<ResolvedArtistTopTrack>>;
    using PlaylistCell = AsyncCell<QList<ResolvedArtistTopTrack>>;
    using DeezerIdCell = AsyncCell<std::optional<qint64>>;
    using DeezerDetailsCell = AsyncCell<std::optional<DeezerArtist>>;
    using FansCell = AsyncCell<QList<SimilarArtistEntry>>;
    using DeezerAlbumsCell = AsyncCell<QList<DeezerAlbum>>;

    static constexpr std::chrono::seconds kSeedsKeepAlive{300};
    static constexpr int kSectionLimit = 10;

    struct Inputs {
        // The seeds' keep-alive timers; the system's otherwise.
        std::shared_ptr<ReachabilityTimerSource> timers;
    };

    explicit ArtistCatalogueCells(AppGraph& graph, Inputs inputs = {}, QObject* parent = nullptr);
    ~ArtistCatalogueCells() override;

    // artistTopSongsAllowedProvider.
    bool topSongsAllowed() const;
    ArtistTopTrackMatchStore& matchStore();
    // The artist ids and top-track seeds of open pages are found again.
    void refreshIntegrationResults();
    // Forgets every stored top-song match, after the writes under way.
    QCoro::Task<void> clearMatches();
    ArtistTopTrackResolver& resolver();

    std::shared_ptr<SeedsCell> seeds(const ArtistDetailScreenKey& key);
    // The first ten seeds, resolved; every list the resolver hands out.
    std::shared_ptr<TopTracksCell> topTracks(const ArtistDetailScreenKey& key) { return topTracks_.get(key); }
    // All seeds, resolved; the finished list only.
    std::shared_ptr<PlaylistCell> topTracksPlaylist(const ArtistDetailScreenKey& key) { return playlists_.get(key); }
    std::shared_ptr<DeezerIdCell> deezerId(const ArtistDetailScreenKey& key) { return deezerIds_.get(key); }
    std::shared_ptr<DeezerDetailsCell> deezerDetails(const ArtistDetailScreenKey& key) { return details_.get(key); }
    std::shared_ptr<FansCell> fansAlsoLike(const ArtistDetailScreenKey& key) { return fans_.get(key); }
    std::shared_ptr<DeezerAlbumsCell> deezerAlbums(const ArtistDetailScreenKey& key) { return albums_.get(key); }

    bool seedsLive(const ArtistDetailScreenKey& key) const { return seeds_.contains(key); }

    // artistTopTrackMatchSyncBridgeProvider: a sync that newly ends
    // succeeded or partial forgets the remembered pairings and resolves
    // every open list again.
    void onLibrarySyncState(const LibrarySyncState& state);
    QCoro::Task<void> rematchAfterSync();

    void dispose();

    // The resolver with what it leans on; runs keep the one they started on.
    struct ResolverBundle;

signals:
    // Every top-track cell has been told to resolve again.
    void rematched();

private:
    struct SeedsSlot {
        std::shared_ptr<SeedsCell> cell;
        int dependents = 0;
        std::shared_ptr<ScheduledTimer> release;
    };
    std::unique_ptr<SeedsCell> makeSeeds(const ArtistDetailScreenKey& key);
    std::unique_ptr<TopTracksCell> makeTopTracks(const ArtistDetailScreenKey& key);
    std::unique_ptr<PlaylistCell> makePlaylist(const ArtistDetailScreenKey& key);
    std::unique_ptr<DeezerIdCell> makeDeezerId(const ArtistDetailScreenKey& key);
    std::unique_ptr<DeezerDetailsCell> makeDetails(const ArtistDetailScreenKey& key);
    std::unique_ptr<FansCell> makeFans(const ArtistDetailScreenKey& key);
    std::unique_ptr<DeezerAlbumsCell> makeAlbums(const ArtistDetailScreenKey& key);
    void holdSeeds(const ArtistDetailScreenKey& key);
    void letGoOfSeeds(const ArtistDetailScreenKey& key);
    void rebuildResolver();
    void rebuildStore();

    AppGraph& graph_;
    Inputs inputs_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    std::shared_ptr<ArtistTopTrackMatchStore> store_;
    std::shared_ptr<ResolverBundle> resolver_;
    // Replaced objects that a request in flight may still use.
    std::vector<std::shared_ptr<void>> retired_;
    QList<QPointer<TopTracksCell>> liveResolved_;
    QList<QPointer<PlaylistCell>> livePlaylists_;
    QList<QPointer<DeezerIdCell>> liveIds_;
    QHash<ArtistDetailScreenKey, SeedsSlot> seeds_;
    CellFamily<ArtistDetailScreenKey, TopTracksCell> topTracks_;
    CellFamily<ArtistDetailScreenKey, PlaylistCell> playlists_;
    CellFamily<ArtistDetailScreenKey, DeezerIdCell> deezerIds_;
    CellFamily<ArtistDetailScreenKey, DeezerDetailsCell> details_;
    CellFamily<ArtistDetailScreenKey, FansCell> fans_;
    CellFamily<ArtistDetailScreenKey, DeezerAlbumsCell> albums_;
    std::optional<int> lastSyncStatus_;
    bool disposed_ = false;
};

} // namespace tarlo
