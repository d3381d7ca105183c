#pragma once

#include "common/cancellation_token.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class ArtistTopTrackResolver;
class DeezerCatalog;
class IntegrationCallRecorder;
class LibraryDao;
struct DeezerTrack;

inline constexpr int kTrendingManualSearchWorkers = 6;
inline constexpr int kTrendingBackgroundSearchWorkers = 2;
inline constexpr int kTrendingManualProgressEvery = 6;

// The resolver's seed of the n-th chart track (n from 1).
ArtistTopTrackSeed trendingSeed(const DeezerTrack& track, qint64 rank);

struct HomeTrendingContext {
    // The feature is allowed and an account is signed in.
    bool enabled = false;
    LibraryDao* library = nullptr;
    DeezerCatalog* catalog = nullptr;
    ArtistTopTrackResolver* resolver = nullptr;
    IntegrationCallRecorder* recorder = nullptr;
    CancellationToken cancel;
    // False once the cell is disposed or rebuilt.
    std::function<bool()> isCurrent;
    std::function<bool()> screenOpen;
    // The shared idle gate; false when it was given up.
    std::function<QCoro::Task<bool>()> waitIdle;
    // Set while the run waits for the gate (opening the screen then
    // restarts it).
    std::function<void(bool)> setWaitingForIdle;
    // HomeTrendingRefreshNotifier.consumeManualRequest.
    std::function<bool()> consumeManualRequest;
    std::function<void(QList<ResolvedArtistTopTrack>)> publish;
};

// homeTrendingProvider's body: the chart matched to the library, each list
// published as it comes. A background chart failure is thrown (the cell's
// error); a foreground one is tried once more after the idle gate, then
// gives an empty chart. A cancelled or stale run ends quietly.
QCoro::Task<void> runHomeTrending(HomeTrendingContext context);

} // namespace tarlo
