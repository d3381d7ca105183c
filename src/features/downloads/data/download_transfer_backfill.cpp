#include "features/downloads/data/download_transfer_worker.h"

#include "api/lrclib_client.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/file_moves.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/domain/download_service_helpers.h"
#include "features/player/data/lyrics_resolver.h"

#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace tarlo {

namespace {

constexpr qint64 kLyricsCacheSeconds = 31536000;
constexpr qint64 kMissTtlSeconds = 86400;

class BackfillClientMissing : public std::runtime_error, public NamedError {
public:
    BackfillClientMissing()
        : std::runtime_error("No server client for the backfill.")
    {
    }
    const char* typeName() const override { return "StateError"; }
};

bool isPermanent(const std::optional<CachedTracksTableData>& track)
{
    return track && track->cacheType == CacheType::permanent;
}

bool hasText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

bool DownloadTransferWorker::repairPending() const
{
    const QString databaseFile = service_.inputs().databaseFile ? service_.inputs().databaseFile() : QString();
    if (databaseFile.isEmpty()) {
        return false;
    }
    try {
        const QFileInfo marker(repairMarkerFile(databaseFile));
        return marker.exists() || marker.isSymLink();
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Repair marker unreadable: ") + typeNameOf(std::current_exception()));
        return true;
    }
}

QCoro::Task<std::optional<QSet<QString>>> DownloadTransferWorker::permanentCoverArtIds()
{
    CacheDao cache(service_.database());
    const QSet<QString> songIds = co_await cache.getPermanentSongIds();
    if (songIds.isEmpty()) {
        co_return QSet<QString>();
    }
    LibraryDao library(service_.database());
    const QList<SongsTableData> songs = co_await library.getSongsByIds(QStringList(songIds.begin(), songIds.end()));
    if (songs.size() < songIds.size()) {
        // Part of the library is missing: the covers of those songs are unknown.
        co_return std::nullopt;
    }
    QSet<QString> covers;
    for (const auto& song : songs) {
        if (hasText(song.coverArt)) {
            covers.insert(song.coverArt->trimmed());
        }
    }
    co_return covers;
}

QCoro::Task<void> DownloadTransferWorker::pruneStaleArtwork(QSet<QString> coverArtIds)
{
    if (repairPending()) {
        co_return;
    }
    co_await service_.artworkStore().retainOnly(coverArtIds);
}

QCoro::Task<bool> DownloadTransferWorker::backfillArtwork(bool force)
{
    Q_UNUSED(force); // Forcing only reopens a finished gate.
    QPointer<DownloadService> self(&service_);
    service_.updateBackfillProgress({.phase = BackfillPhase::artwork, .done = 0, .total = 0});
    if (!service_.backfillAllowed()) {
        co_return false;
    }
    int done = 0;
    const auto countDone = [&] {
        ++done;
        service_.updateBackfillProgress({.done = done});
    };
    try {
        const std::optional<QSet<QString>> before = co_await permanentCoverArtIds();
        if (!self) {
            co_return false;
        }
        if (before) {
            co_await pruneStaleArtwork(*before);
        }
        SubsonicApiClient* client = service_.inputs().apiClient ? service_.inputs().apiClient() : nullptr;
        if (!client) {
            throw BackfillClientMissing();
        }
        CacheDao cache(service_.database());
        const QSet<QString> songIds = co_await cache.getPermanentSongIds();
        LibraryDao library(service_.database());
        const QList<SongsTableData> songs = co_await library.getSongsByIds(QStringList(songIds.begin(), songIds.end()));
        if (!self) {
            co_return false;
        }
        QList<QPair<QString, SongsTableData>> covers;
        QSet<QString> seen;
        for (const auto& song : songs) {
            const QString cover = song.coverArt.value_or(QString()).trimmed();
            if (!cover.isEmpty() && !seen.contains(cover)) {
                seen.insert(cover);
                covers.append({cover, song});
            }
        }
        service_.updateBackfillProgress({.total = int(covers.size())});
        for (const auto& [cover, song] : covers) {
            co_await service_.waitForPlaybackHold();
            if (!self || !service_.backfillAllowed()) {
                co_return false;
            }
            try {
                if (co_await service_.artworkStore().fileFor(cover)) {
                    countDone();
                    continue;
                }
                const std::optional<CachedTracksTableData> track = co_await cache.getCachedTrack(song.id);
                if (!self) {
                    co_return false;
                }
                if (!isPermanent(track)) {
                    countDone();
                    continue;
                }
                if (!service_.backfillAllowed()) {
                    countDone();
                    co_return false;
                }
                // A cover the server does not have would come from Deezer;
                // that fallback needs a Deezer client, which this build does not give.
                const ArtworkEnsureResult result = co_await service_.artworkStore().ensureArtwork(cover, client);
                if (!self) {
                    co_return false;
                }
                if (!service_.backfillAllowed()) {
                    countDone();
                    co_return false;
                }
                if (result == ArtworkEnsureResult::stored) {
                    BackfillLastResult last = service_.backfillProgress().lastResult;
                    ++last.artworkStored;
                    service_.updateBackfillProgress({.lastResult = last});
                }
                co_await QCoro::sleepFor(service_.inputs().timings.artworkBackfillPause);
                if (!self) {
                    co_return false;
                }
                countDone();
            } catch (...) {
                countDone();
                throw;
            }
        }
        const std::optional<QSet<QString>> after = co_await permanentCoverArtIds();
        if (self && after) {
            co_await pruneStaleArtwork(*after);
        }
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Artwork backfill error: ") + typeNameOf(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> DownloadTransferWorker::backfillLyrics(bool force)
{
    QPointer<DownloadService> self(&service_);
    service_.updateBackfillProgress({.phase = BackfillPhase::lyrics, .done = 0, .total = 0});
    if (!service_.backfillAllowed()) {
        co_return false;
    }
    int done = 0;
    const auto countDone = [&] {
        ++done;
        service_.updateBackfillProgress({.done = done});
    };
    const bool resuming = service_.lyricsWaitingOnRateLimit();
    service_.setLyricsWaitingOnRateLimit(false);
    if (!resuming) {
        service_.lyricsAttempted().clear();
    }
    if (!service_.lrclibRateLimited()) {
        service_.updateBackfillProgress({.blockedReason = BackfillBlockedReason::none});
    }
    const auto useLrclib = [this] { return service_.inputs().useLrclib && service_.inputs().useLrclib(); };
    // Checks 5 and 6 of each song: traffic still allowed, LRCLIB not backing off.
    enum class Go { on, stop };
    const auto checkAllowed = [&]() -> Go {
        if (!service_.backfillAllowed()) {
            countDone();
            return Go::stop;
        }
        if (useLrclib() && service_.lrclibRateLimited()) {
            service_.setLyricsWaitingOnRateLimit(true);
            service_.updateBackfillProgress({.blockedReason = BackfillBlockedReason::rateLimited});
            countDone();
            return Go::stop;
        }
        return Go::on;
    };
    try {
        SubsonicApiClient* client = service_.inputs().apiClient ? service_.inputs().apiClient() : nullptr;
        if (!client) {
            throw BackfillClientMissing();
        }
        CacheDao cache(service_.database());
        const QList<DownloadedTrackSummary> summaries = co_await cache.getDownloadedTrackSummaries();
        if (!self) {
            co_return false;
        }
        const QDateTime at = service_.inputs().now ? service_.inputs().now() : QDateTime::currentDateTime();
        QStringList candidates;
        for (const auto& summary : summaries) {
            if (!service_.lyricsAttempted().contains(summary.songId)
                && DownloadService::needsLyrics(summary.lyricsCache, force, at)) {
                candidates << summary.songId;
            }
        }
        LibraryDao library(service_.database());
        const QList<SongsTableData> songs = co_await library.getSongsByIds(candidates);
        if (!self) {
            co_return false;
        }
        service_.updateBackfillProgress({.total = int(songs.size())});
        for (const auto& song : songs) {
            co_await service_.waitForPlaybackHold();
            if (!self || !service_.backfillAllowed()) {
                co_return false;
            }
            try {
                if (service_.lyricsAttempted().contains(song.id)) {
                    countDone();
                    continue;
                }
                const std::optional<CachedTracksTableData> track = co_await cache.getCachedTrack(song.id);
                if (!self) {
                    co_return false;
                }
                if (!isPermanent(track)) {
                    countDone();
                    continue;
                }
                const auto row = co_await library.getExternalLyrics(song.id);
                if (!self) {
                    co_return false;
                }
                const QDateTime checkedAt = service_.inputs().now ? service_.inputs().now() : QDateTime::currentDateTime();
                if (!DownloadService::needsLyrics(row, force, checkedAt)) {
                    countDone();
                    continue;
                }
                if (checkAllowed() == Go::stop) {
                    co_return false;
                }
                const bool resolved = co_await prefetchLyrics(song.id, song, client, force);
                if (!self) {
                    co_return false;
                }
                if (checkAllowed() == Go::stop) {
                    co_return false;
                }
                service_.lyricsAttempted().insert(song.id);
                if (resolved) {
                    BackfillLastResult last = service_.backfillProgress().lastResult;
                    ++last.lyricsResolved;
                    service_.updateBackfillProgress({.lastResult = last});
                }
                if (!service_.backfillAllowed()) {
                    countDone();
                    co_return false;
                }
                co_await QCoro::sleepFor(service_.inputs().timings.lyricsBackfillPause);
                if (!self) {
                    co_return false;
                }
                countDone();
            } catch (...) {
                countDone();
                throw;
            }
        }
        service_.lyricsAttempted().clear();
        service_.setForceLyrics(false);
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Lyrics backfill error: ") + typeNameOf(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> DownloadTransferWorker::prefetchLyrics(QString songId, SongsTableData song, SubsonicApiClient* client,
                                                         bool forceSyncedUpgrade)
{
    QPointer<DownloadService> self(&service_);
    try {
        LibraryDao library(service_.database());
        const std::optional<ExternalLyricsCacheTableData> before = co_await library.getExternalLyrics(songId);
        if (!self) {
            co_return false;
        }
        std::optional<LyricsLookup> lookup;
        if (hasText(song.artistName) && !song.title.trimmed().isEmpty()) {
            std::optional<int> seconds;
            if (song.duration) {
                seconds = int(*song.duration);
            }
            lookup = LyricsLookup{song.title, *song.artistName, song.albumName, seconds};
        }
        const bool useLrclib = service_.inputs().useLrclib && service_.inputs().useLrclib();
        LrclibClient* lrclib = service_.inputs().lrclibClient ? service_.inputs().lrclibClient() : nullptr;
        LyricsResolver resolver(library, lrclib, client, true, service_.lyricsCancelToken(), service_.inputs().now);
        LyricsResolveOptions options;
        options.persist = true;
        options.ttlSeconds = kLyricsCacheSeconds;
        options.lookup = lookup;
        options.useLrclib = useLrclib;
        options.forceSyncedUpgrade = forceSyncedUpgrade;
        const LyricsResolution result = co_await resolver.resolve(songId, options);
        if (!self) {
            co_return false;
        }
        AppLogger::info(QStringLiteral("DownloadService: Lyrics prefetch resolved %1 for %2")
                            .arg(lyricsSourceName(result.source), songId));
        const bool found = !result.lyrics.plainText().trimmed().isEmpty() || hasServerLyrics(result.lyrics);
        const bool plainOnly = !result.instrumental && !(useLrclib && lookup) && !result.serverLookupFailed && found
                               && (result.source == LyricsSource::serverPlain || result.source == LyricsSource::lrclibPlain);
        const bool alreadyPlain = plainOnly && before && hasText(before->plainLyrics);
        const bool miss = result.noLyricsFound || result.syncedLyricsMissing || plainOnly;
        const bool stillSameSetting = (service_.inputs().useLrclib && service_.inputs().useLrclib()) == useLrclib;
        if (!result.instrumental && miss && (!useLrclib || !service_.lrclibRateLimited()) && stillSameSetting) {
            const std::optional<ExternalLyricsCacheTableData> now = co_await library.getExternalLyrics(songId);
            if (!self) {
                co_return false;
            }
            if (now && hasText(now->syncedLyrics)) {
                co_return true;
            }
            ExternalLyricsCacheTableData record;
            record.songId = songId;
            record.source = now ? now->source : lyricsSourceName(result.source);
            record.ttlSeconds = now ? now->ttlSeconds : kMissTtlSeconds;
            record.syncedLyrics = now ? now->syncedLyrics : std::nullopt;
            record.plainLyrics = now ? now->plainLyrics : std::nullopt;
            record.instrumental = now && now->instrumental;
            record.fetchedAt = now ? now->fetchedAt : QDateTime::currentDateTime();
            record.failureCount = (before ? before->failureCount : 0) + 1;
            record.lastFailedAt = service_.inputs().now ? service_.inputs().now() : QDateTime::currentDateTime();
            co_await library.upsertExternalLyrics(record);
        }
        co_return !alreadyPlain && found;
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Lyrics prefetch failed for %1: %2")
                               .arg(songId, describeError(std::current_exception())));
    }
    co_return false;
}

} // namespace tarlo
