/*
 * Fills in covers and lyrics for permanently cached songs, either in long sweeps over the library
 * or for a single song through startOfflineExtras. Each sweep collects its songs from the
 * database, waits for playback before each one, re-reads what may have changed, then asks the
 * server and, where policy allows, an outside source. Progress, the rate limit state and the set
 * of songs already tried live in the service, so a later sweep can pick up from an earlier one.
 * The coroutines hold a QPointer to the service and use it to stop if the service was destroyed
 * while they were suspended. A sweep answers true only when it walked its whole list; a stop or an
 * error gives false.
 */
#include "features/downloads/data/download_transfer_worker.h"

#include "api/deezer_api_client.h"
#include "api/lrclib_client.h"
#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/file_moves.h"
#include "common/file_system_exception.h"
#include "common/uncaught_error_report.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/domain/download_service_helpers.h"
#include "utils/title_match_key.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>

namespace tarlo {

namespace {

// 365 days of 86400 seconds, the lifetime asked for lyrics that the resolver stores.
constexpr qint64 kLyricsCacheSeconds = 31536000;
// One day, used for a recorded miss when the song has no lyrics row whose lifetime could be kept.
constexpr qint64 kMissTtlSeconds = 86400;
// A cover from Deezer is read no further than this.
constexpr qint64 kArtworkByteLimit = 20971520;
// Lowest similarity of the two album keys at which a Deezer cover is taken. The test refuses only
// values below it, so 0.75 passes and 0.74 does not.
constexpr double kAlbumSimilarityFloor = 0.75;

// Thrown inside a sweep when there is no server client. The sweep's own outer catch takes it, so
// callers see a log line and a false answer, not an exception.
class BackfillClientMissing : public std::runtime_error, public NamedError {
public:
    BackfillClientMissing()
        : std::runtime_error("No server client for the backfill.")
    {
    }
    const char* typeName() const override { return "StateError"; }
};

// A song without a cache row counts as not permanent, the same as one cached in another way.
bool isPermanent(const std::optional<CachedTracksTableData>& track)
{
    return track && track->cacheType == CacheType::permanent;
}

// Text made only of white space counts as absent.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

IntegrationPolicy policyOf(const DownloadServiceInputs& inputs)
{
    return inputs.integrationPolicy();
}

// Null means either no client or no permission. Client and policy are read afresh on each call, so
// calling it again after a suspension picks up a setting changed in the meantime. Album covers go
// by the deezerArtistImages permission.
DeezerApiClient* allowedDeezer(const DownloadServiceInputs& inputs)
{
    DeezerApiClient* deezer = inputs.deezerClient();
    if (!deezer || !policyOf(inputs).allows(IntegrationFeature::deezerArtistImages)) {
        return nullptr;
    }
    return deezer;
}

// Gives a Deezer result the shape the track matcher compares. The id becomes decimal text, and
// deezerCoverFallback relies on that form to find the Deezer track again from the matcher's
// answer.
Song candidateOf(const DeezerTrack& track)
{
    Song song;
    song.id = QString::number(track.id);
    song.title = track.title;
    song.artist = track.artist.name;
    if (track.album) {
        song.album = track.album->title;
    }
    song.duration = track.duration;
    return song;
}

// The album's largest cover that is a web address with a host.
std::optional<QUrl> deezerCoverUrl(const DeezerAlbum& album)
{
    // A blank coverXl falls through to coverBig. With neither, the text is empty and the check
    // below turns it into nullopt.
    const QString text = hasText(album.coverXl) ? *album.coverXl : album.coverBig.value_or(QString());
    // Strict mode makes a malformed address invalid instead of letting QUrl correct it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

// Answers whether artwork pruning has to wait. Without a database file there can be no marker to
// look for, so the answer is false.
bool DownloadTransferWorker::repairPending() const
{
    const QString databaseFile = service_.inputs().databaseFile();
    if (databaseFile.isEmpty()) {
        return false;
    }
    try {
        // A marker that cannot be checked counts as there: the sweep must not
        // delete files a pending re-adoption would take back.
        const QString marker = repairMarkerFile(databaseFile);
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link counts as a marker even when its
        // target is gone.
        if (::lstat(QFile::encodeName(marker).constData(), &info) == 0) {
            return true;
        }
        // Only ENOENT proves that the marker is absent. Another error, such as EACCES, goes to the
        // throw below, is logged by the catch and ends as true.
        if (errno == ENOENT) {
            return false;
        }
        throw FileSystemException(QStringLiteral("Could not check the repair marker."), marker, OsError{errno, QString()});
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Repair marker unreadable: ") + typeNameOf(std::current_exception()));
        return true;
    }
}

// Collects the cover ids that must survive pruning. An empty set and nullopt mean different
// things: the first says that no cover is needed, the second that the answer is unknown and
// nothing may be pruned. With 10 permanent songs and only 9 library rows the result is nullopt,
// because the tenth song's cover would otherwise be deleted.
QCoro::Task<std::optional<QSet<QString>>> DownloadTransferWorker::permanentCoverArtIds()
{
    CacheDao& cache = service_.database().cacheDao();
    const QSet<QString> songIds = co_await cache.getPermanentSongIds();
    if (songIds.isEmpty()) {
        co_return QSet<QString>();
    }
    LibraryDao& library = service_.database().libraryDao();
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

// The set is taken by value, so the coroutine frame owns it while the task is suspended. The
// marker is checked here, which covers the prune before the sweep as well as the one after it.
QCoro::Task<void> DownloadTransferWorker::pruneStaleArtwork(QSet<QString> coverArtIds)
{
    if (repairPending()) {
        co_return;
    }
    co_await service_.artworkStore().retainOnly(coverArtIds);
}

// Walks the distinct covers of the permanent songs and stores those that have no file yet, trying
// the server first and Deezer second. True means the list was walked to its end, not that every
// cover was found.
QCoro::Task<bool> DownloadTransferWorker::backfillArtwork(bool force)
{
    Q_UNUSED(force); // Forcing only reopens a finished gate.
    QPointer<DownloadService> self(&service_);
    service_.updateBackfillProgress({.phase = BackfillPhase::artwork, .done = 0, .total = 0});
    if (!service_.backfillAllowed()) {
        co_return false;
    }
    int done = 0;
    // Called once on each path that is done with a cover, skipped ones included, so that done can
    // reach total. Paths that find the service gone leave it out, because it writes to service_.
    const auto countDone = [&] {
        ++done;
        service_.updateBackfillProgress({.done = done});
    };
    try {
        const std::optional<QSet<QString>> before = co_await permanentCoverArtIds();
        if (!self) {
            co_return false;
        }
        // An unknown cover list skips only the pruning; the sweep itself goes on.
        if (before) {
            co_await pruneStaleArtwork(*before);
        }
        const std::shared_ptr<SubsonicApiClient> client = service_.inputs().apiClient();
        if (!client) {
            throw BackfillClientMissing();
        }
        CacheDao& cache = service_.database().cacheDao();
        const QSet<QString> songIds = co_await cache.getPermanentSongIds();
        LibraryDao& library = service_.database().libraryDao();
        const QList<SongsTableData> songs = co_await library.getSongsByIds(QStringList(songIds.begin(), songIds.end()));
        if (!self) {
            co_return false;
        }
        QList<QPair<QString, SongsTableData>> covers;
        QSet<QString> seen;
        for (const auto& song : songs) {
            const QString cover = song.coverArt.value_or(QString()).trimmed();
            // Songs may share a cover, and the first song seen then stands for it in the
            // permanence check and the Deezer search. Songs with covers A, A and B give two
            // entries and a total of 2.
            if (!cover.isEmpty() && !seen.contains(cover)) {
                seen.insert(cover);
                covers.append({cover, song});
            }
        }
        service_.updateBackfillProgress({.total = int(covers.size())});
        for (const auto& [cover, song] : covers) {
            co_await service_.waitForPlaybackHold();
            // The wait can be long, so both the service and the permission are checked again
            // before any work on this cover.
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
                // The song list dates from the start of the sweep. A song that has since lost its
                // permanent copy is counted and skipped.
                if (!isPermanent(track)) {
                    countDone();
                    continue;
                }
                if (!service_.backfillAllowed()) {
                    countDone();
                    co_return false;
                }
                const ArtworkEnsureResult result = co_await service_.artworkStore().ensureArtwork(cover, client.get());
                if (!self) {
                    co_return false;
                }
                bool stored = result == ArtworkEnsureResult::stored;
                // Only a cover the server does not have is looked for at Deezer. Any other outcome
                // short of stored is left for a later sweep.
                if (result == ArtworkEnsureResult::serverMissing) {
                    stored = co_await deezerCoverFallback(cover, song);
                    if (!self) {
                        co_return false;
                    }
                }
                if (!service_.backfillAllowed()) {
                    countDone();
                    co_return false;
                }
                if (stored) {
                    BackfillLastResult last = service_.backfillProgress().lastResult;
                    ++last.artworkStored;
                    service_.updateBackfillProgress({.lastResult = last});
                }
                // Spaces out the covers that needed a request. Covers skipped above never reach
                // this pause.
                co_await QCoro::sleepFor(service_.inputs().timings.artworkBackfillPause);
                if (!self) {
                    co_return false;
                }
                countDone();
            } catch (...) {
                // The failed cover is counted, then the rethrow reaches the outer catch. One
                // exception therefore ends the whole sweep with false instead of moving on to the
                // next cover.
                countDone();
                throw;
            }
        }
        // Songs may have come or gone during the sweep, so the set is read again rather than
        // reusing the one from the start.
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

// Finds a cover on Deezer for a song whose server has none, and stores it under the server's cover
// id. Each doubt along the way, from a missing match to a withdrawn permission, ends in false
// without storing anything.
QCoro::Task<bool> DownloadTransferWorker::deezerCoverFallback(QString coverArtId, SongsTableData song)
{
    QPointer<DownloadService> self(&service_);
    const QString albumKey = titleMatchKey(song.albumName.value_or(QString()));
    // Without an album key there is nothing to compare Deezer's album against later, so no search
    // is sent.
    if (!allowedDeezer(service_.inputs()) || albumKey.isEmpty()) {
        co_return false;
    }
    try {
        co_await service_.waitForPlaybackHold();
        if (!self || !service_.backfillAllowed()) {
            co_return false;
        }
        // Asked again because the permission or the client may have changed during the wait.
        DeezerApiClient* deezer = allowedDeezer(service_.inputs());
        if (!deezer) {
            co_return false;
        }
        const QString album = hasText(song.albumName) ? *song.albumName : song.title;
        // The search goes by artist and album. The song's title and duration come into play
        // afterwards, in the matcher.
        const QString query = song.artistName.value_or(QString()) + QLatin1Char(' ') + album;
        DeezerCallOptions options;
        options.background = true;
        const QList<DeezerTrack> tracks = co_await deezer->searchTracks(query, 100, options);
        if (!self) {
            co_return false;
        }
        QList<Song> candidates;
        for (const DeezerTrack& track : tracks) {
            candidates << candidateOf(track);
        }
        Song wanted;
        wanted.title = song.title;
        wanted.artist = song.artistName.value_or(QString());
        wanted.album = song.albumName;
        wanted.duration = song.duration;
        const OutsideTrackMatcher& matcher = service_.inputs().trackMatcher;
        const std::optional<QString> match = matcher.match(candidates, wanted);
        if (!match) {
            co_return false;
        }
        // The matcher returns only an id, and the candidates carry no cover address, so the
        // original Deezer track is looked up again.
        const auto matched = std::find_if(tracks.begin(), tracks.end(), [&](const DeezerTrack& track) {
            return QString::number(track.id) == *match;
        });
        if (matched == tracks.end() || !matched->album) {
            co_return false;
        }
        // Another album's cover would be worse than none.
        const QString deezerAlbumKey = titleMatchKey(matched->album->title);
        if (deezerAlbumKey.isEmpty() || matcher.titleSimilarity(deezerAlbumKey, albumKey) < kAlbumSimilarityFloor) {
            co_return false;
        }
        const std::optional<QUrl> url = deezerCoverUrl(*matched->album);
        if (!url) {
            co_return false;
        }
        // Checks the backfill permission, the policy for this very address and the Deezer
        // permission, all with current values. It runs before the download, and once more before
        // the bytes are kept. Null means stop.
        const auto stillAllowed = [this, &url]() -> DeezerApiClient* {
            if (!service_.backfillAllowed()) {
                return nullptr;
            }
            const auto& inputs = service_.inputs();
            const QSet<QString> hosts = inputs.serverHosts();
            return policyOf(inputs).allowsUrl(*url, hosts) ? allowedDeezer(inputs) : nullptr;
        };
        co_await service_.waitForPlaybackHold();
        if (!self) {
            co_return false;
        }
        deezer = stillAllowed();
        if (!deezer) {
            co_return false;
        }
        ExternalRequest request;
        request.url = *url;
        request.maxBodyBytes = kArtworkByteLimit;
        const ExternalResponse response = co_await deezer->http().send(request);
        if (!self || response.body.isEmpty()) {
            co_return false;
        }
        // Reported before the remaining checks, since the bytes have been transferred even if the
        // cover is then dropped.
        service_.inputs().reportNetworkUsage(response.body.size(), NetworkUsageCategory::coverArt, song.id);
        if (!stillAllowed()) {
            co_return false;
        }
        CacheDao& cache = service_.database().cacheDao();
        // The song may have lost its permanent copy during the download, and then its cover is no
        // longer wanted.
        const std::optional<CachedTracksTableData> track = co_await cache.getCachedTrack(song.id);
        if (!self || !isPermanent(track)) {
            co_return false;
        }
        // Storing under the server's id lets the fileFor check of the next sweep find this cover
        // like one from the server.
        co_return co_await service_.artworkStore().storeImageBytes(coverArtId, response.body);
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Deezer cover fallback failed: ") + typeNameOf(std::current_exception()));
    }
    co_return false;
}

// The cover at the size the views ask for in the image cache, then the
// permanent copy. The client is a parameter, so the task holds it to its end.
QCoro::Task<void> DownloadTransferWorker::precacheArtwork(DownloadService& service, QString songId, QString coverArtId,
                                                         std::shared_ptr<SubsonicApiClient> client)
{
    // The service may be destroyed while the image is being cached, so the reference may be used
    // again only after this pointer has been checked.
    QPointer<DownloadService> self(&service);
    try {
        const QUrl address = client->coverArtUrl(coverArtId, kPrecacheCoverSize);
        const QString cacheKey = coverArtImageCacheKey(coverArtId, kPrecacheCoverSize);
        QCoro::Task<void> caching = service.inputs().cacheCoverImage(address, cacheKey);
        co_await std::move(caching);
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Cover art pre-cache failed for song=%1 coverArt=%2: %3\n%4")
                               .arg(songId, coverArtId, errorText(std::current_exception()), captureStackTrace()));
    }
    // Reached after a failed pre-cache too: the permanent copy does not depend on the image cache.
    if (self) {
        co_await service.artworkStore().ensureStored(coverArtId, client.get());
    }
}

// Starts the cover and lyrics tasks for one song and returns without waiting for them. Without a
// client or a song id it does nothing, and without a cover id only the lyrics are fetched.
void DownloadTransferWorker::startOfflineExtras(const SongsTableData& song)
{
    const std::shared_ptr<SubsonicApiClient> client = service_.inputs().apiClient();
    if (!client || song.id.isEmpty()) {
        return;
    }
    const QString coverArt = song.coverArt.value_or(QString()).trimmed();
    if (!coverArt.isEmpty()) {
        service_.trackBackgroundTask(precacheArtwork(service_, song.id, coverArt, client));
    }
    // Its answer only counts for the backfill.
    auto lyrics = [](DownloadTransferWorker& worker, SongsTableData row,
                     std::shared_ptr<SubsonicApiClient> api) -> QCoro::Task<void> {
        co_await worker.prefetchLyrics(row.id, row, api.get());
    };
    // The lambda captures nothing on purpose. Captures would live in the lambda object, which is
    // gone once this function returns, while parameters are kept in the coroutine frame. The
    // shared pointer parameter also keeps the client alive for prefetchLyrics, which takes only a
    // raw pointer.
    service_.trackBackgroundTask(lyrics(*this, song, client));
}

// Looks up lyrics for the permanent songs that need them, one at a time. With force set,
// needsLyrics and the lookup are told so, and the flag in the service is cleared only after a
// complete sweep.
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
    // A sweep stopped by the rate limit keeps its set of tried songs. If the limit strikes during
    // the third song, the first two are in the set and the next sweep begins again with the third.
    // After any other ending the set starts empty.
    const bool resuming = service_.lyricsWaitingOnRateLimit();
    service_.setLyricsWaitingOnRateLimit(false);
    if (!resuming) {
        service_.lyricsAttempted().clear();
    }
    if (!service_.lrclibRateLimited()) {
        service_.updateBackfillProgress({.blockedReason = BackfillBlockedReason::none});
    }
    const auto useLrclib = [this] { return service_.inputs().useLrclib(); };
    // Checks 5 and 6 of each song: traffic still allowed, LRCLIB not backing off.
    enum class Go { on, stop };
    // Runs before and after each lookup. The rate limit matters only while LRCLIB is in use;
    // hitting it sets the waiting flag that the next sweep reads as resuming. A stop counts the
    // current song, so the caller must not count it again.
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
        const std::shared_ptr<SubsonicApiClient> client = service_.inputs().apiClient();
        if (!client) {
            throw BackfillClientMissing();
        }
        CacheDao& cache = service_.database().cacheDao();
        const QList<DownloadedTrackSummary> summaries = co_await cache.getDownloadedTrackSummaries();
        if (!self) {
            co_return false;
        }
        const QDateTime at = service_.inputs().options.now();
        QStringList candidates;
        for (const auto& summary : summaries) {
            // A first selection from the summaries, which keeps the library query small. Each song
            // is judged again in the loop.
            if (!service_.lyricsAttempted().contains(summary.songId)
                && DownloadService::needsLyrics(summary.lyricsCache, force, at)) {
                candidates << summary.songId;
            }
        }
        LibraryDao& library = service_.database().libraryDao();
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
                const QDateTime checkedAt = service_.inputs().options.now();
                // The lyrics may have arrived since the list was built, for instance through
                // startOfflineExtras, so the decision is repeated with a fresh row and a fresh
                // time.
                if (!DownloadService::needsLyrics(row, force, checkedAt)) {
                    countDone();
                    continue;
                }
                if (checkAllowed() == Go::stop) {
                    co_return false;
                }
                // A failed lookup is caught inside prefetchLyrics and comes back as false, so it
                // does not end the sweep.
                const bool resolved = co_await prefetchLyrics(song.id, song, client.get(), force);
                if (!self) {
                    co_return false;
                }
                // This check must come before the song enters the tried set. A song whose lookup
                // ran into the rate limit stays out of the set and is tried again on resuming.
                if (checkAllowed() == Go::stop) {
                    co_return false;
                }
                // Entered whether or not lyrics were found; a resumed sweep would otherwise repeat
                // the misses.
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
                // As with covers, an exception that gets this far counts the song and ends the
                // sweep.
                countDone();
                throw;
            }
        }
        // Only a full walk clears the tried set and the force flag. An earlier stop leaves both
        // for the next sweep.
        service_.lyricsAttempted().clear();
        service_.setForceLyrics(false);
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Lyrics backfill error: ") + typeNameOf(std::current_exception()));
    }
    co_return false;
}

// Resolves the lyrics of one song and records a miss so that needsLyrics can take it into account.
// True means that usable lyrics were found which were not merely the plain text already held. The
// caller must keep the client alive until the task ends.
QCoro::Task<bool> DownloadTransferWorker::prefetchLyrics(QString songId, SongsTableData song, SubsonicApiClient* client,
                                                         bool forceSyncedUpgrade)
{
    QPointer<DownloadService> self(&service_);
    try {
        LibraryDao& library = service_.database().libraryDao();
        // The row as it was before the lookup gives the failure count to build on and shows
        // whether plain text was already there.
        const std::optional<ExternalLyricsCacheTableData> before = co_await library.getExternalLyrics(songId);
        if (!self) {
            co_return false;
        }
        std::optional<LyricsLookup> lookup;
        // An outside lookup needs both artist and title. Without them lookup stays empty, and the
        // request goes out without song details.
        if (hasText(song.artistName) && !song.title.trimmed().isEmpty()) {
            std::optional<int> seconds;
            if (song.duration) {
                seconds = int(*song.duration);
            }
            lookup = LyricsLookup{song.title, *song.artistName, song.albumName, seconds};
        }
        // Kept in a local so that the setting in force at the start can be compared with the one
        // after the lookup.
        const bool useLrclib = service_.inputs().useLrclib();
        LrclibClient* lrclib = service_.inputs().lrclibClient();
        LyricsPrefetchRequest request{
            .database = &service_.database(),
            .lrclib = lrclib,
            .client = client,
            .cancelToken = service_.lyricsCancelToken(),
            .now = service_.inputs().options.now,
            .songId = songId,
        };
        request.options.persist = true;
        request.options.ttlSeconds = kLyricsCacheSeconds;
        request.options.lookup = lookup;
        request.options.useLrclib = useLrclib;
        request.options.forceSyncedUpgrade = forceSyncedUpgrade;
        const LyricsResolution result = co_await service_.inputs().resolveLyrics(std::move(request));
        if (!self) {
            co_return false;
        }
        AppLogger::info(QStringLiteral("DownloadService: Lyrics prefetch resolved %1 for %2")
                            .arg(lyricsSourceName(result.source), songId));
        const bool found = !result.lyrics.plainText().trimmed().isEmpty() || hasServerLyrics(result.lyrics);
        // Plain text was the best result, and LRCLIB was not asked with song details. An
        // instrumental song or a failed server lookup does not count, since neither shows that
        // synced lyrics are lacking.
        const bool plainOnly = !result.instrumental && !(useLrclib && lookup) && !result.serverLookupFailed && found
                               && (result.source == LyricsSource::serverPlain || result.source == LyricsSource::lrclibPlain);
        const bool alreadyPlain = plainOnly && before && hasText(before->plainLyrics);
        // Plain text alone is treated as a miss too, because synced lyrics are still wanted.
        const bool miss = result.noLyricsFound || result.syncedLyricsMissing || plainOnly;
        const bool stillSameSetting = service_.inputs().useLrclib() == useLrclib;
        // No miss is recorded while LRCLIB is backing off or if its setting changed during the
        // lookup, since the result then says little about the song under the current setting.
        if (!result.instrumental && miss && (!useLrclib || !service_.lrclibRateLimited()) && stillSameSetting) {
            // Read again because the resolver was asked to persist its result and the row may have
            // changed. Synced lyrics found here mean success, and no failure is recorded.
            const std::optional<ExternalLyricsCacheTableData> now = co_await library.getExternalLyrics(songId);
            if (!self) {
                co_return false;
            }
            if (now && hasText(now->syncedLyrics)) {
                co_return true;
            }
            ExternalLyricsCacheTableData record;
            record.songId = songId;
            // Existing values are carried over, so recording a failure does not wipe stored lyrics
            // or shorten their lifetime.
            record.source = now ? now->source : lyricsSourceName(result.source);
            record.ttlSeconds = now ? now->ttlSeconds : kMissTtlSeconds;
            record.syncedLyrics = now ? now->syncedLyrics : std::nullopt;
            record.plainLyrics = now ? now->plainLyrics : std::nullopt;
            record.instrumental = now && now->instrumental;
            // Counts on from the row read before the lookup: 2 earlier failures become 3, and a
            // song without a row starts at 1.
            record.failureCount = (before ? before->failureCount : 0) + 1;
            record.lastFailedAt = service_.inputs().options.now();
            co_await library.upsertExternalLyrics(record);
        }
        // Plain text found for the first time gives true. The same result when plain text was
        // already stored gives false, so the sweep does not add it to lyricsResolved again.
        co_return !alreadyPlain && found;
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Lyrics prefetch failed for %1: %2")
                               .arg(songId, describeError(std::current_exception())));
    }
    co_return false;
}

} // namespace tarlo
