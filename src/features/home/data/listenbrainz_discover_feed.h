#pragma once

#include "common/required_hook.h"
#include "features/home/data/listenbrainz_discover_pipeline.h"
#include "features/library/domain/library_sync_state.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

class ReachabilityTimerSource;

inline constexpr std::chrono::milliseconds kListenBrainzDiscoverIdleDelay{120'000};
inline constexpr std::chrono::milliseconds kListenBrainzDiscoverSyncPoll{250};

// What one build of the weekly-playlist feed reads. The watched values are
// taken when the build starts; a change of any of them starts a new build.
struct ListenBrainzDiscoverFeedInputs {
    // Its isCurrent and cancel tell whether this build still counts.
    ListenBrainzDiscoverContext context;
    // Read at each check: the weekly-playlists feature may be turned off.
    RequiredHook<bool()> featureAllowed;
    int epoch = 0;
    bool tokenValid = false;
    std::optional<QString> userName;
    bool offline = false;
    std::chrono::milliseconds idleDelay = kListenBrainzDiscoverIdleDelay;
    // The stored ListenBrainz token; a failed read counts as none.
    RequiredHook<QCoro::Task<std::optional<QString>>()> readToken;
    // AppSettingsDao::updateListenBrainz.
    RequiredHook<QCoro::Task<void>(bool tokenValid, std::optional<bool> enabled, std::optional<QString> userName,
                                   bool clearUserName)>
        updateListenBrainz;
    // The library sync's status and stage now.
    RequiredHook<LibrarySyncState()> syncState;
    // Waits this long; ends early once the build is cancelled.
    RequiredHook<QCoro::Task<void>(std::chrono::milliseconds)> wait;
};

using ListenBrainzDiscoverEmit = std::function<void(ListenBrainzDiscoverPlaylists)>;

// A wait on these timers that ends at once when `cancel` fires.
QCoro::Task<void> waitOrCancel(std::shared_ptr<ReachabilityTimerSource> timers, std::chrono::milliseconds delay,
                               CancellationToken cancel);

// One build of listenBrainzDiscoverStreamProvider: the weekly cache at once,
// placeholders while nothing is known, the resolver after the library sync
// and the idle delay (at once on a requested refresh), and the fallbacks
// when offline or when ListenBrainz fails. Failures with nothing to fall
// back on reach the caller.
QCoro::Task<void> runListenBrainzDiscoverFeed(ListenBrainzDiscoverFeedInputs inputs, ListenBrainzDiscoverEmit publish);

} // namespace tarlo
