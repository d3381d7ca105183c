#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "features/cover_art/data/cover_art_load_coordinator.h"
#include "features/home/data/listenbrainz_discover_pipeline.h"
#include "features/home/domain/cover_colour_field.h"
#include "features/home/domain/home_random_showcase.h"
#include "features/home/domain/home_showcase_items.h"
#include "features/home/domain/new_releases.h"
#include "features/home/data/home_onboarding_warmup.h"
#include "features/library/domain/artist_top_tracks.h"
#include "common/cell_family.h"
#include "api/models/album.h"
#include "features/library/domain/library_sync_state.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace tarlo {

class AppGraph;
class ArtistTopTrackResolver;
class BackgroundCoverColourWorker;
class CacheDao;
class CoverColourSampler;
class CoverColourRequest;
class ListenBrainzPlaylistRematchController;
class LibraryDao;
class ReachabilityTimerSource;

// The home screen's data: the weekly ListenBrainz playlists and the state
// they keep across rebuilds of their cells.
// homeTrendingRefreshProvider: refresh requests of the trending card.
struct HomeTrendingRefresh {
    int epoch = 0;
    bool manual = false;
    bool operator==(const HomeTrendingRefresh&) const = default;
};

class HomeCells;
class ScheduledTimer;

// coverColourFieldProvider / backgroundCoverColourFieldProvider: the field
// of one cover, or none; a missing field is asked for again after 1, 2 and
// 4 s while the cell is held, then no more.
class CoverColourFieldCell : public StateCell {
    Q_OBJECT
public:
    CoverColourFieldCell(HomeCells& home, QString coverArtId, qint64 revision, CoverArtLoadPriority priority);
    ~CoverColourFieldCell() override;

    const std::optional<CoverColourField>& value() const { return value_; }
    bool isLoading() const { return loading_; }
    int retries() const { return retries_; }
    // A missing field will be asked for again.
    bool retryPending() const { return retryPending_; }
    void start();

private:
    QCoro::Task<void> await(std::shared_ptr<CoverColourRequest> request, quint64 run);

    HomeCells& home_;
    QString coverArtId_;
    qint64 revision_;
    CoverArtLoadPriority priority_;
    std::optional<CoverColourField> value_;
    bool loading_ = true;
    int retries_ = 0;
    bool retryPending_ = false;
    quint64 run_ = 0;
    std::shared_ptr<CoverColourRequest> request_;
    std::unique_ptr<ScheduledTimer> retryTimer_;
};

// homeRandomShowcaseProvider's member: the slides of one filter pair.
class HomeRandomShowcaseCell : public StateCell {
public:
    using StateCell::StateCell;
    const HomeRandomShowcaseState& state() const { return state_; }
    void set(HomeRandomShowcaseState state)
    {
        if (isDisposed()) {
            return;
        }
        state_ = std::move(state);
        emit changed();
    }

private:
    HomeRandomShowcaseState state_;
};

class HomeCells {
public:
    using DiscoverStreamCell = StreamCell<ListenBrainzDiscoverPlaylists>;
    using ServerAlbumsCell = AsyncCell<QList<Album>>;
    using DownloadedAlbumsCell = AsyncCell<QList<AlbumsTableData>>;
    using SongRowsCell = StreamCell<QList<SongsTableData>>;
    using AlbumRowsCell = StreamCell<QList<AlbumsTableData>>;

    struct Inputs {
        // The idle wait before the start-up refresh of a cached feed.
        std::chrono::milliseconds discoverIdleDelay{120'000};
        // Timers of the waits; the event loop's own when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
        // homeDeezerStartupDelayProvider: the quiet wait before catalogue work.
        std::chrono::milliseconds catalogueStartupDelay{3000};
        // The colour worker's "tint" computation; none: it answers an error.
        CoverColourTintFunction coverColourTint;
        // The refresh's library sync (the sync controller's syncNow).
        RequiredHook<QCoro::Task<LibrarySyncState>()> refreshSync;
    };

    HomeCells(AppGraph& graph, Inputs inputs);
    ~HomeCells();

    // The feed's kept lists, flags and match cache.
    ListenBrainzDiscoverState& listenBrainzDiscoverState() { return state_; }
    // listenBrainzDiscoverStreamProvider.
    DiscoverStreamCell& listenBrainzDiscoverStream() { return *stream_; }
    // listenBrainzDiscoverStartupSyncStateProvider: the sync's status and
    // stage only; the idle state when the sync cannot be read.
    LibrarySyncState listenBrainzDiscoverStartupSyncState() const;

    // listenBrainzPlaylistRematchControllerProvider and its progress: the
    // weekly page's "Match".
    ListenBrainzPlaylistRematchController& listenBrainzPlaylistRematch();

    // ListenBrainzDiscoverRefreshEpochNotifier.refresh: the home refresh.
    void refreshListenBrainzDiscover();
    // After a token validation: the next start-up skips the idle delay.
    void refreshListenBrainzDiscoverAfterTokenValidation();

    // The album and song rows of the home sections, each made on first
    // read. Server lists are empty without a server.
    ServerAlbumsCell& randomAlbums();
    ServerAlbumsCell& frequentAlbums();
    ServerAlbumsCell& recentlyAdded();
    // Picked again after each library sync that ended well.
    ServerAlbumsCell& randomAlbumList();
    DownloadedAlbumsCell& downloadedRandomAlbums();
    SongRowsCell& recentlyPlayed();
    SongRowsCell& mostPlayedSongs();
    SongRowsCell& downloadedMostPlayedSongs();
    SongRowsCell& likedSongs();
    SongRowsCell& downloadedLikedSongs();
    AlbumRowsCell& recentlyPlayedAlbums();
    AlbumRowsCell& downloadedRecentlyPlayedAlbums();
    AlbumRowsCell& downloadedRecentlyAddedAlbums();

    // homeRandomAlbumShowcaseProvider: the showcase albums of the filters.
    using ShowcaseCell = AsyncCell<QList<HomeRandomShowcaseAlbum>>;
    std::shared_ptr<ShowcaseCell> randomAlbumShowcase(bool downloadedOnly, bool likedOnly);

    // homeRandomShowcaseProvider: the weekly and trending slides, then the
    // album slides, up to 12; kept per filter pair.
    std::shared_ptr<HomeRandomShowcaseCell> randomShowcase(bool downloadedOnly, bool likedOnly);

    // homeRandomShowcaseShuffleSeedProvider: a whole number below 2^31.
    ValueCell<int>& showcaseShuffleSeed();
    void reshuffleShowcase();
    ValueCell<int>& scrollToTopRequest();
    ValueCell<bool>& trendingScreenOpen();
    ValueCell<HomeTrendingRefresh>& trendingRefresh();
    // HomeTrendingRefreshNotifier.bump.
    void bumpTrendingRefresh(bool manual);

    // homeDeezerSyncRunningProvider: whether a library sync runs now;
    // false when the sync cannot be read.
    bool catalogueSyncRunning() const;
    // homeDeezerIdleProvider: the gate is waited for once per graph, later
    // waits find it open. False when the graph went away first.
    QCoro::Task<bool> waitForCatalogueIdle();
    // homeNewReleasesProvider: empty while the feature is off or nobody is
    // signed in; again on a change of either and when invalidated.
    using NewReleasesCell = AsyncCell<QList<HomeNewRelease>>;
    NewReleasesCell& newReleases();
    // Loads the new releases again when they were asked for.
    void refreshNewReleases();

    // homeTrendingProvider: the chart matched to the library, rows shown
    // before they are matched. Empty while the feature is off, nobody is
    // signed in or the library has no artists. Made with it: the bridge
    // that matches the chart again after a sync that ended well.
    using TrendingCell = StreamCell<QList<ResolvedArtistTopTrack>>;
    TrendingCell& trending();
    // HomeTrendingRefreshNotifier.consumeManualRequest: true once per
    // manual bump.
    bool consumeManualTrendingRequest();
    // trendingTrackResolverProvider: made again for another client or
    // account; read it per use.
    ArtistTopTrackResolver& trendingTrackResolver();
    // The state graph's refresh of integration library results (new
    // releases load again) and the clearing of their cache (trending too).
    void integrationLibraryResultsRefreshed();
    void integrationLibraryCacheCleared();
    // Forgets every stored trending match (the resolver's store, else the
    // stored namespace), after the writes under way.
    QCoro::Task<void> clearTrendingMatches();

    // Pull to refresh (the screen starts its update check): a new showcase
    // seed, a manual library sync and, after it, the album lists, the trending
    // chart and the weekly playlists load again. A sync that throws ends it
    // with that error and nothing invalidated.
    QCoro::Task<void> runHomeRefresh();

    // sharedCoverColourFieldCache: the graph's one cache of fields.
    CoverColourFieldCache& coverColourFieldCache() { return colourCache_; }
    // coverColourScopeProvider: the signed-in account's store scope.
    std::optional<QString> coverColourScope() const;
    // coverColourSamplerProvider: made on first use and made again (the
    // cache emptied) when the account changes.
    CoverColourSampler& coverColourSampler();
    std::shared_ptr<BackgroundCoverColourWorker> coverColourWorker();
    std::shared_ptr<CoverColourFieldCell> coverColourField(const QString& coverArtId, qint64 revision,
                                                           CoverArtLoadPriority priority);
    ReachabilityTimerSource& timers() { return *inputs_.timers; }

    // What the home refresh invalidates: the newest, random and random-list
    // albums and the downloaded random albums, where made.
    void invalidateAlbumLists();
    // The showcase section's retry: the random albums, every album
    // showcase that is made, then the weekly playlists.
    void retryShowcase();

    // homeOnboardingWarmupTrackerProvider.
    HomeOnboardingWarmupTracker& onboardingWarmupTracker() { return warmupTracker_; }
    // homeOnboardingWarmupProvider: its operations bound to this graph.
    HomeOnboardingWarmup onboardingWarmup();
    // homeWarmupTargetsForSection: the section's covers as its cells give
    // them now.
    QCoro::Task<QList<HomeArtworkWarmupTarget>> warmupTargetsForSection(bool downloadedOnly, bool likedOnly,
                                                                        QString sectionId);
    // collectHomeWarmupTargets: the visible sections' first six covers; the
    // tracker expects them.
    QCoro::Task<QList<HomeArtworkWarmupTarget>> collectWarmupTargets();
    // warmHomeArtworkCache: the cover in the disk cache, fetched when it is
    // not there. Nothing without a server.
    QCoro::Task<void> warmArtworkCache(HomeArtworkWarmupTarget target);
    // startHomeOnboardingWarmup: the run starts now and goes on its own.
    HomeOnboardingWarmupSession startOnboardingWarmup(HomeWarmupPrecache precache);

    // Builds still running end (the graph's dispose, before the database).
    QCoro::Task<void> dispose();

private:
    struct TrendingResolver;
    using WatchKey = std::tuple<int, bool, std::optional<QString>, int, bool>;

    WatchKey watchKey() const;
    void restartShowcases();
    void rebuildIfChanged();
    void rebuild();
    void bumpEpoch();
    void librarySyncChanged();
    QCoro::Task<void> runBuild(quint64 build, CancellationToken cancel);
    ListenBrainzDiscoverContext discoverContext(std::optional<CancellationToken> cancel);
    ServerAlbumsCell& serverAlbums(ServerAlbumsCell*& slot, const char* name, const char* type);
    template <typename Row>
    StreamCell<QList<Row>>& downloadedRows(StreamCell<QList<Row>>*& slot, const char* name,
                                           std::unique_ptr<Watch<QList<Row>>> watch, int limit, bool byAlbum);
    std::optional<QSet<QString>> downloadedIds(bool byAlbum);

    AppGraph& graph_;
    Inputs inputs_;
    ListenBrainzDiscoverState state_;
    LibraryDao* library_ = nullptr;
    CacheDao* cache_ = nullptr;
    DiscoverStreamCell* stream_ = nullptr;
    StateCell* bridge_ = nullptr;
    std::optional<WatchKey> lastKey_;
    quint64 build_ = 0;
    std::optional<CancellationToken> buildCancel_;
    std::optional<LibrarySyncStatus> lastSyncStatus_;
    int running_ = 0;
    std::optional<Completer<Unit>> idle_;
    bool disposed_ = false;

    std::shared_ptr<TrendingResolver> trendingResolverFor();
    void restartTrending();
    void trendingSyncChanged();
    QCoro::Task<void> runTrending(quint64 run, CancellationToken cancel, std::shared_ptr<TrendingResolver> resolver);

    ServerAlbumsCell* randomAlbums_ = nullptr;
    ServerAlbumsCell* frequentAlbums_ = nullptr;
    ServerAlbumsCell* recentlyAdded_ = nullptr;
    ServerAlbumsCell* randomAlbumList_ = nullptr;
    DownloadedAlbumsCell* downloadedRandomAlbums_ = nullptr;
    SongRowsCell* recentlyPlayed_ = nullptr;
    SongRowsCell* mostPlayed_ = nullptr;
    SongRowsCell* downloadedMostPlayed_ = nullptr;
    SongRowsCell* liked_ = nullptr;
    SongRowsCell* downloadedLiked_ = nullptr;
    AlbumRowsCell* recentlyPlayedAlbums_ = nullptr;
    AlbumRowsCell* downloadedRecentlyPlayedAlbums_ = nullptr;
    AlbumRowsCell* downloadedRecentlyAdded_ = nullptr;
    ValueCell<int>* shuffleSeed_ = nullptr;
    ValueCell<int>* scrollToTop_ = nullptr;
    ValueCell<bool>* trendingScreenOpen_ = nullptr;
    ValueCell<HomeTrendingRefresh>* trendingRefresh_ = nullptr;
    std::unique_ptr<ListenBrainzPlaylistRematchController> rematch_;
    CoverColourFieldCache colourCache_;
    std::shared_ptr<BackgroundCoverColourWorker> colourWorker_;
    std::shared_ptr<CoverArtLoadCoordinator> colourCoordinator_;
    std::unique_ptr<CoverColourSampler> sampler_;
    std::optional<QString> samplerScope_;
    std::vector<std::unique_ptr<CoverColourSampler>> retiredSamplers_;
    std::unique_ptr<CellFamily<QString, CoverColourFieldCell>> colourFields_;
    std::unique_ptr<CellFamily<int, ShowcaseCell>> showcases_;
    std::unique_ptr<CellFamily<int, HomeRandomShowcaseCell>> slides_;
    HomeRandomShowcaseSources showcaseSources(bool downloadedOnly, bool likedOnly, const ShowcaseCell& albums);
    std::optional<Completer<bool>> catalogueIdle_;
    CancellationToken catalogueAlive_;
    NewReleasesCell* newReleases_ = nullptr;
    HomeOnboardingWarmupTracker warmupTracker_;
    TrendingCell* trending_ = nullptr;
    StateCell* trendingBridge_ = nullptr;
    std::shared_ptr<TrendingResolver> trendingResolver_;
    std::optional<CancellationToken> trendingCancel_;
    quint64 trendingRun_ = 0;
    bool trendingWaitingForIdle_ = false;
    int lastConsumedManualEpoch_ = -1;
    bool trendingSyncEndedWell_ = false;
};

} // namespace tarlo
