#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "features/home/domain/listenbrainz_discover_model.h"
#include "features/library/domain/library_sync_state.h"
#include "providers/library_cells.h"

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

namespace tarlo {

class AppGraph;
class CacheDao;
class LibraryDao;
class ReachabilityTimerSource;

// The home screen's data: the weekly ListenBrainz playlists and the state
// they keep across rebuilds of their cells.
class HomeCells {
public:
    using DiscoverStreamCell = StreamCell<ListenBrainzDiscoverPlaylists>;

    struct Inputs {
        // The idle wait before the start-up refresh of a cached feed.
        std::chrono::milliseconds discoverIdleDelay{120'000};
        // Timers of the waits; the event loop's own when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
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

    // ListenBrainzDiscoverRefreshEpochNotifier.refresh: the home refresh.
    void refreshListenBrainzDiscover();
    // After a token validation: the next start-up skips the idle delay.
    void refreshListenBrainzDiscoverAfterTokenValidation();

    // Builds still running end (the graph's dispose, before the database).
    QCoro::Task<void> dispose();

private:
    using WatchKey = std::tuple<int, bool, std::optional<QString>, int, bool>;

    WatchKey watchKey() const;
    void rebuildIfChanged();
    void rebuild();
    void bumpEpoch();
    void librarySyncChanged();
    QCoro::Task<void> runBuild(quint64 build, CancellationToken cancel);

    AppGraph& graph_;
    Inputs inputs_;
    ListenBrainzDiscoverState state_;
    std::unique_ptr<LibraryDao> library_;
    std::unique_ptr<CacheDao> cache_;
    DiscoverStreamCell* stream_ = nullptr;
    StateCell* bridge_ = nullptr;
    std::optional<WatchKey> lastKey_;
    quint64 build_ = 0;
    std::optional<CancellationToken> buildCancel_;
    std::optional<LibrarySyncStatus> lastSyncStatus_;
    int running_ = 0;
    std::optional<Completer<Unit>> idle_;
    bool disposed_ = false;
};

} // namespace tarlo
