#pragma once

#include "api/models/album.h"
#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

inline constexpr int kHomeWarmupTargetLimit = 6;
inline constexpr int kHomeWarmupDecodeLimit = 3;
inline constexpr int kHomeWarmupAlbumSize = 600;
inline constexpr int kHomeWarmupSongSize = 128;

// One cover the home screen shows first, at the size it shows it.
struct HomeArtworkWarmupTarget {
    QString coverArtId;
    int size = 0;
    // The image cache key of the cover at that size, revision 0.
    QString cacheKey() const;
    bool operator==(const HomeArtworkWarmupTarget&) const = default;
};

QList<HomeArtworkWarmupTarget> albumWarmupTargets(const QList<Album>& albums);
QList<HomeArtworkWarmupTarget> albumRowWarmupTargets(const QList<AlbumsTableData>& albums);
QList<HomeArtworkWarmupTarget> songWarmupTargets(const QList<SongsTableData>& songs);
std::optional<HomeArtworkWarmupTarget> firstAlbumWarmupTarget(const QList<Album>& albums);
std::optional<HomeArtworkWarmupTarget> firstAlbumRowWarmupTarget(const QList<AlbumsTableData>& albums);
QList<Album> likedAlbumsOnly(const QList<Album>& albums, bool likedOnly);
QList<AlbumsTableData> likedAlbumRowsOnly(const QList<AlbumsTableData>& albums, bool likedOnly);
QList<SongsTableData> likedSongRowsOnly(const QList<SongsTableData>& songs, bool likedOnly);

// Distinct covers (trimmed ids, blank ones skipped), at most six.
class HomeWarmupTargetCollector {
public:
    // True once full.
    bool add(const QList<HomeArtworkWarmupTarget>& targets);
    const QList<HomeArtworkWarmupTarget>& targets() const { return targets_; }

private:
    QList<HomeArtworkWarmupTarget> targets_;
    QSet<QString> taken_;
};

// homeOnboardingWarmupTrackerProvider: the keys the current warm-up expects
// and those already warmed.
class HomeOnboardingWarmupTracker {
public:
    void expect(const QList<HomeArtworkWarmupTarget>& targets);
    void recordReady(const HomeArtworkWarmupTarget& target);
    const QSet<QString>& pending() const { return pending_; }
    const QSet<QString>& ready() const { return ready_; }

private:
    QSet<QString> pending_;
    QSet<QString> ready_;
};

// The targets of one home section, by its id; none for a section that
// shows no covers.
using HomeWarmupSectionTargets = std::function<QCoro::Task<QList<HomeArtworkWarmupTarget>>(QString sectionId)>;

// The visible sections in their order, each section's targets (a failing
// section skipped) until six are held.
QCoro::Task<QList<HomeArtworkWarmupTarget>> gatherHomeWarmupTargets(QStringList order, QSet<QString> hidden,
                                                                    HomeWarmupSectionTargets sectionTargets);

// homeOnboardingWarmupProvider: the operations bound to the state graph.
struct HomeOnboardingWarmup {
    // Gathers the targets and resets the tracker to them.
    std::function<QCoro::Task<QList<HomeArtworkWarmupTarget>>()> collect;
    // Completes when the cover is in the disk cache.
    std::function<QCoro::Task<void>(HomeArtworkWarmupTarget)> warm;
    // The network is not offline (read at each call).
    std::function<bool()> mayRun;
    std::function<void(HomeArtworkWarmupTarget)> recordReady;
};

struct HomeOnboardingWarmupRun {
    bool active = true;
};

// One warm-up started by the onboarding screen; closing it stops the run
// before its next target.
class HomeOnboardingWarmupSession {
public:
    explicit HomeOnboardingWarmupSession(std::shared_ptr<HomeOnboardingWarmupRun> run)
        : run_(std::move(run))
    {
    }
    void close() { run_->active = false; }
    bool isActive() const { return run_->active; }

private:
    std::shared_ptr<HomeOnboardingWarmupRun> run_;
};

// Decodes one target into the view's image cache (the screens give it).
using HomeWarmupPrecache = std::function<QCoro::Task<void>(HomeArtworkWarmupTarget)>;

// One target after the other: into the disk cache, recorded ready, and
// the first three decoded. Every failure is swallowed.
QCoro::Task<void> runHomeOnboardingWarmup(HomeOnboardingWarmup warmup, std::shared_ptr<HomeOnboardingWarmupRun> run,
                                          HomeWarmupPrecache precache);

} // namespace tarlo
