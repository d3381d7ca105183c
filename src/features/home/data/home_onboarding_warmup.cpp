/*
 * Chooses cover images for the home sections and caches them ahead of display. Album and song rows
 * become targets, with external catalogue entries left out, and gatherHomeWarmupTargets merges the
 * targets section by section through a collector that removes blanks and repeats and stops at a
 * limit. runHomeOnboardingWarmup then takes a collected list, warms one target at a time, reports
 * each success and decodes a limited number. The tracker compares such reports with the expected
 * targets by cache key, so expect has to come before recordReady.
 */
#include "features/home/data/home_onboarding_warmup.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "utils/catalog_source.h"

#include <exception>

namespace tarlo {

namespace {

// A missing cover becomes an empty id, which the collector later drops.
QString coverIdOf(const std::optional<QString>& coverArt)
{
    return coverArt.value_or(QString());
}

// Trimming serves only the blank test here; the target carries the id as stored. Gives nullopt
// when the list is empty or has no local album with a cover.
template <typename Row>
std::optional<HomeArtworkWarmupTarget> firstWithCover(const QList<Row>& albums, bool (*external)(const Row&))
{
    for (const Row& album : albums) {
        if (!external(album) && !coverIdOf(album.coverArt).trimmed().isEmpty()) {
            return HomeArtworkWarmupTarget{coverIdOf(album.coverArt), kHomeWarmupAlbumSize};
        }
    }
    return std::nullopt;
}

// These are named functions because the templates deduce Row from a function pointer, which a
// lambda argument would not allow.
bool externalAlbum(const Album& album) { return isExternalCatalogId(album.id, album.isExternal); }
bool externalAlbumRow(const AlbumsTableData& album) { return isExternalCatalogId(album.id, album.isExternal); }
bool externalSongRow(const SongsTableData& song) { return isExternalCatalogId(song.id, song.isExternal); }

// Rows without a cover still yield a target with an empty id, so the result may hold blanks until
// it passes through the collector.
template <typename Row>
QList<HomeArtworkWarmupTarget> targetsOf(const QList<Row>& rows, bool (*external)(const Row&), int size)
{
    QList<HomeArtworkWarmupTarget> targets;
    for (const Row& row : rows) {
        if (!external(row)) {
            targets.append(HomeArtworkWarmupTarget{coverIdOf(row.coverArt), size});
        }
    }
    return targets;
}

// With likedOnly false the rows come back unchanged; otherwise the starred ones are kept in their
// order.
template <typename Row>
QList<Row> starredOnly(const QList<Row>& rows, bool likedOnly)
{
    if (!likedOnly) {
        return rows;
    }
    QList<Row> kept;
    for (const Row& row : rows) {
        if (row.starred) {
            kept.append(row);
        }
    }
    return kept;
}

} // namespace

QString HomeArtworkWarmupTarget::cacheKey() const
{
    return coverArtImageCacheKey(coverArtId, size, 0);
}

QList<HomeArtworkWarmupTarget> albumWarmupTargets(const QList<Album>& albums)
{
    return targetsOf(albums, &externalAlbum, kHomeWarmupAlbumSize);
}

QList<HomeArtworkWarmupTarget> albumRowWarmupTargets(const QList<AlbumsTableData>& albums)
{
    return targetsOf(albums, &externalAlbumRow, kHomeWarmupAlbumSize);
}

QList<HomeArtworkWarmupTarget> songWarmupTargets(const QList<SongsTableData>& songs)
{
    return targetsOf(songs, &externalSongRow, kHomeWarmupSongSize);
}

std::optional<HomeArtworkWarmupTarget> firstAlbumWarmupTarget(const QList<Album>& albums)
{
    return firstWithCover(albums, &externalAlbum);
}

std::optional<HomeArtworkWarmupTarget> firstAlbumRowWarmupTarget(const QList<AlbumsTableData>& albums)
{
    return firstWithCover(albums, &externalAlbumRow);
}

QList<Album> likedAlbumsOnly(const QList<Album>& albums, bool likedOnly) { return starredOnly(albums, likedOnly); }

QList<AlbumsTableData> likedAlbumRowsOnly(const QList<AlbumsTableData>& albums, bool likedOnly)
{
    return starredOnly(albums, likedOnly);
}

QList<SongsTableData> likedSongRowsOnly(const QList<SongsTableData>& songs, bool likedOnly)
{
    return starredOnly(songs, likedOnly);
}

// Returns true once the limit is reached, which tells the caller to stop loading. Repeats are
// judged by trimmed id alone, not by size: if a cover arrives first at song size and then at album
// size, only the song-size target stays. Earlier sections therefore win.
bool HomeWarmupTargetCollector::add(const QList<HomeArtworkWarmupTarget>& targets)
{
    for (const HomeArtworkWarmupTarget& target : targets) {
        if (targets_.size() >= kHomeWarmupTargetLimit) {
            return true;
        }
        const QString id = target.coverArtId.trimmed();
        if (id.isEmpty() || taken_.contains(id)) {
            continue;
        }
        taken_.insert(id);
        targets_.append(HomeArtworkWarmupTarget{id, target.size});
        if (targets_.size() >= kHomeWarmupTargetLimit) {
            return true;
        }
    }
    return targets_.size() >= kHomeWarmupTargetLimit;
}

// Both sets are cleared, so covers made ready for an earlier list do not count towards this one.
void HomeOnboardingWarmupTracker::expect(const QList<HomeArtworkWarmupTarget>& targets)
{
    pending_.clear();
    ready_.clear();
    for (const HomeArtworkWarmupTarget& target : targets) {
        pending_.insert(target.cacheKey());
    }
}

// Keys that were not expected are ignored, which keeps ready_ a subset of pending_. A repeated
// report changes nothing.
void HomeOnboardingWarmupTracker::recordReady(const HomeArtworkWarmupTarget& target)
{
    const QString key = target.cacheKey();
    if (pending_.contains(key)) {
        ready_.insert(key);
    }
}

// Sections are loaded one after another in the given order, and a section that throws is logged
// and passed over without losing the targets gathered so far.
QCoro::Task<QList<HomeArtworkWarmupTarget>> gatherHomeWarmupTargets(QStringList order, QSet<QString> hidden,
                                                                    HomeWarmupSectionTargets sectionTargets)
{
    HomeWarmupTargetCollector collector;
    for (const QString& section : std::as_const(order)) {
        if (hidden.contains(section)) {
            continue;
        }
        QList<HomeArtworkWarmupTarget> targets;
        try {
            targets = co_await sectionTargets(section);
        } catch (...) {
            AppLogger::debug(QStringLiteral("Home warm-up: section %1 skipped: %2")
                                 .arg(section, errorText(std::current_exception())));
            continue;
        }
        // Leaving the loop here spares the loading of sections whose targets would no longer fit.
        if (collector.add(targets)) {
            break;
        }
    }
    co_return QList<HomeArtworkWarmupTarget>(collector.targets());
}

// run is shared so that its owner can clear active while this coroutine is suspended. That stops
// the work at the next check; a warm or precache call already under way is still awaited.
QCoro::Task<void> runHomeOnboardingWarmup(HomeOnboardingWarmup warmup, std::shared_ptr<HomeOnboardingWarmupRun> run,
                                          HomeWarmupPrecache precache)
{
    if (!warmup.mayRun()) {
        co_return;
    }
    QList<HomeArtworkWarmupTarget> targets;
    try {
        targets = co_await warmup.collect();
    } catch (...) {
        AppLogger::debug(QStringLiteral("Home warm-up: collecting failed: ") + errorText(std::current_exception()));
        co_return;
    }
    int decodes = 0;
    for (const HomeArtworkWarmupTarget& target : std::as_const(targets)) {
        if (!run->active || !warmup.mayRun()) {
            co_return;
        }
        try {
            co_await warmup.warm(target);
        } catch (...) {
            AppLogger::debug(QStringLiteral("Home warm-up: caching %1 failed: %2")
                                 .arg(target.cacheKey(), errorText(std::current_exception())));
            // A cover that failed to cache is neither reported as ready nor decoded, and the next
            // target gets its turn.
            continue;
        }
        // Reported before decoding, so readiness means cached and a failed decode does not take it
        // back.
        warmup.recordReady(target);
        // active and mayRun are asked again because either may have changed during the warm call.
        // Past the decode limit, or with an empty precache, the remaining covers are still cached.
        if (decodes < kHomeWarmupDecodeLimit && run->active && warmup.mayRun() && precache) {
            // Counts attempts, so a decode that fails also uses up part of the limit.
            ++decodes;
            try {
                co_await precache(target);
            } catch (...) {
                AppLogger::debug(QStringLiteral("Home warm-up: decoding %1 failed: %2")
                                     .arg(target.cacheKey(), errorText(std::current_exception())));
            }
        }
    }
}

} // namespace tarlo
