#pragma once

#include "common/cancellation_token.h"
#include "features/home/domain/new_releases.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace tarlo {

class DeezerArtistResolver;
class DeezerCatalog;
class IntegrationCallRecorder;
class LibraryDao;

inline constexpr int kHomeNewReleasesArtistLimit = 30;
inline constexpr int kHomeNewReleasesWorkers = 3;
inline constexpr std::chrono::milliseconds kCatalogueIdlePoll{250};
inline constexpr std::chrono::milliseconds kCatalogueStartupDelay{3000};

// A wait that answers false when its token was cancelled first.
using CatalogueDelay = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

// isIdleForCatalogue: polls while a sync runs, then waits the start-up
// delay; a sync that starts meanwhile sends it back to polling. False when
// `alive` was cancelled first.
QCoro::Task<bool> waitUntilIdleForCatalogue(std::function<bool()> syncRunning, CatalogueDelay delay,
                                            std::chrono::milliseconds startupDelay, CancellationToken alive);

struct HomeNewReleasesContext {
    LibraryDao* library = nullptr;
    DeezerArtistResolver* resolver = nullptr;
    DeezerCatalog* catalog = nullptr;
    IntegrationCallRecorder* recorder = nullptr;
    // The shared idle gate; false when the caller went away meanwhile.
    std::function<QCoro::Task<bool>()> waitIdle;
    std::function<QDateTime()> clock;
    CancellationToken cancel;
};

// homeNewReleasesProvider's body: the 30 most played (then the best
// filled-in) artists, three at a time through the catalogue, their last
// 30 days of releases. An artist's failure is counted and skipped; a
// cancelled run gives nothing.
QCoro::Task<QList<HomeNewRelease>> loadHomeNewReleases(HomeNewReleasesContext context);

} // namespace tarlo
