/*
 * Decides where a song plays from: a cached file, or a server stream with a cache file named
 * beside it. resolve() looks up the cache row, settles a row whose file is missing, tests whether
 * the row suits the current streaming quality, and otherwise builds a stream URL. A song deleted
 * on the server gets no cache policy and can play only from a complete permanent download. When no
 * source is found, the exception type tells a passing lack from a final one.
 */
#include "features/player/data/library_playback_source_resolver.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/rolling_cache_files.h"
#include "features/downloads/data/rolling_cache_manager.h"

#include <QFileInfo>

namespace tarlo {

namespace {

QString cacheTypeName(CacheType type)
{
    return type == CacheType::permanent ? QStringLiteral("permanent") : QStringLiteral("rolling");
}

// For log lines only: an unset format or bit rate is printed as "original".
QString orOriginal(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("original"));
}

QString orOriginal(const std::optional<int>& number)
{
    return number ? QString::number(*number) : QStringLiteral("original");
}

// Document entries belong to phone storage; none exist here.
bool cachedFileExists(const CachedTracksTableData& row)
{
    if (row.storageKind != AudioStorageKind::filesystem) {
        return false;
    }
    return QFileInfo(row.filePath).isFile();
}

// A permanent file whose folder is not available now is most likely on a
// drive that is not mounted: the row must survive.
bool downloadRootUnavailable(const CachedTracksTableData& row, const PermanentDownloadRoots& roots)
{
    return row.cacheType == CacheType::permanent && !permanentDownloadFolderAvailable(row.filePath, roots);
}

} // namespace

LibraryPlaybackSourceResolver::LibraryPlaybackSourceResolver(Collaborators collaborators)
    : c_(std::move(collaborators))
{
    // canStream is later called without a test, so an unset one is replaced by a plain yes; the
    // other optional hooks are tested where they are used.
    if (!c_.canStream) {
        c_.canStream = [] { return true; };
    }
}

std::optional<QUrl> LibraryPlaybackSourceResolver::artworkUri(const SongsTableData& row) const
{
    const QString coverArt = row.coverArt.value_or(QString()).trimmed();
    auto client = c_.client ? c_.client() : nullptr;
    // A blank cover id counts as missing, and without a client there is no server to build the URL
    // for.
    if (coverArt.isEmpty() || !client) {
        return std::nullopt;
    }
    return client->coverArtUrl(coverArt, 512);
}

LibraryPlaybackSourceResolver::StreamParameters LibraryPlaybackSourceResolver::streamParameters() const
{
    const StreamingQuality quality = c_.streamingQuality();
    return {normalizePlaybackFormat(quality.format), quality.maxBitRate, c_.client ? c_.client() : nullptr};
}

QCoro::Task<ResolvedPlaybackSource> LibraryPlaybackSourceResolver::resolve(SongsTableData song,
                                                                           PlaybackResolveOptions options)
{
    TarloDatabase& database = *c_.database;
    // Read once: settings may change during the awaits below, and the cache test, the URLs and the
    // sidecar name must agree on one quality.
    const StreamingQuality quality = c_.streamingQuality();
    const ResolvedPlaybackMetadata requested = requestedMetadata(song, quality);
    const bool transcoding = requested.transcodingApplied.value_or(false);
    // Cut to whole seconds: 12,700,000 microseconds give 12, and 900,000 give 0, which counts as
    // no offset.
    const int offsetSeconds =
        options.transcodeOffset ? static_cast<int>(options.transcodeOffset->count() / 1'000'000) : 0;
    const bool supportsOffset = c_.serverSupportsTranscodeOffset && c_.serverSupportsTranscodeOffset();
    // A bridge serves a seek in a lossless song that is not being transcoded: the server sends a
    // temporary opus stream from the offset. A stream that is transcoded anyway takes the offset
    // itself, further down.
    const bool bridge = options.fastSeekBridge && !transcoding && isLosslessContainerFormat(requested.format)
                        && offsetSeconds > 0 && supportsOffset;

    CacheDao& cache = database.cacheDao();
    std::optional<CachedTracksTableData> row = co_await cache.getCachedTrack(song.id);
    // Must come before the missing-file cleanup, which would delete the row. Resetting the local
    // copy keeps the stored row and lets the song stream instead.
    if (row && !cachedFileExists(*row)
        && downloadRootUnavailable(*row, c_.permanentDownloadRoots ? c_.permanentDownloadRoots() : PermanentDownloadRoots{})) {
        AppLogger::info(QStringLiteral("Download folder unavailable; kept permanent cache entry for song=%1.")
                            .arg(song.id));
        // A server-deleted song cannot stream, and going on would reach the purge below and remove
        // it from the library while its file may still come back.
        if (song.serverDeletedAt) {
            throw PlaybackSourceTemporarilyUnavailableException(
                QStringLiteral("Download folder is not available."));
        }
        row.reset();
    }
    if (row && !cachedFileExists(*row)) {
        const bool skipCleanup = co_await database.ensureOpenedForCleanup();
        // Even when the cleanup is skipped and the row stays stored, this call goes on as if there
        // were none.
        if (!skipCleanup) {
            co_await cache.deleteCachedTrack(song.id);
            AppLogger::info(QStringLiteral("Removed missing %1 cache entry for song=%2 during source resolution.")
                                .arg(cacheTypeName(row->cacheType), song.id));
        }
        row.reset();
    }

    // Left unset for a server-deleted song; the tests for a missing policy below all mean that
    // case.
    std::optional<PlaybackCachePolicy> policy;
    if (!song.serverDeletedAt) {
        policy = PlaybackCachePolicy{c_.cachedPlaybackFirst && c_.cachedPlaybackFirst(),
                                     c_.onCellular && c_.onCellular(), c_.canStream()};
    }

    bool usable = false;
    if (row && !policy) {
        // Streaming quality plays no part here, since there is no stream to prefer over the file.
        // A rolling entry or an unfinished download does not qualify.
        usable = row->cacheType == CacheType::permanent && row->downloadStatus == DownloadStatus::complete;
    } else if (row) {
        usable = isUsableCacheEntry(song, *row, quality, *policy);
    }

    // During a bridge a usable rolling entry is passed over, while a permanent file still wins.
    // The disk is asked again because the file may have gone since the first test.
    if (row && usable && (!bridge || row->cacheType == CacheType::permanent) && cachedFileExists(*row)) {
        if (policy) {
            AppLogger::debug(QStringLiteral("Playback source resolved: song=%1 kind=file path=%2 qualityLabel=%3 "
                                            "maxBitRate=%4 format=%5")
                                 .arg(song.id, row->filePath, quality.label, orOriginal(quality.maxBitRate),
                                      orOriginal(quality.format)));
        }
        if (row->cacheType == CacheType::rolling && c_.rollingCache) {
            co_await c_.rollingCache->touch(song.id);
        }
        ResolvedPlaybackSource source;
        source.kind = PlaybackSourceKind::file;
        source.uri = QUrl::fromLocalFile(row->filePath);
        // Taken from the cache row, as the file's format and bit rate can differ from the
        // requested ones.
        source.metadata = cacheEntryMetadata(song, *row);
        source.cachedFilePath = row->filePath;
        co_return source;
    }

    // Reached by a server-deleted song without a usable permanent file. Its cache row and library
    // entry go together, unless cleanup is to be skipped, and the exception is the final kind in
    // either case.
    if (!policy) {
        const bool skipCleanup = co_await database.ensureOpenedForCleanup();
        if (!skipCleanup) {
            co_await cache.deleteCachedTrack(song.id);
            co_await database.libraryDao().purgeServerDeletedSong(song.id);
        }
        throw PlaybackSourceUnavailableException(QStringLiteral("Downloaded file is no longer available."));
    }

    if (row) {
        AppLogger::debug(QStringLiteral("Skipping cached source for song=%1 due to active streaming quality profile. "
                                        "cacheType=%2 cacheFormat=%3 requestedFormat=%4 requestedBitRate=%5")
                             .arg(song.id, cacheTypeName(row->cacheType), row->format, orOriginal(quality.format),
                                  orOriginal(quality.maxBitRate)));
    }
    // The policy is set from here on, because the branch above throws without one.
    if (!options.allowStreaming || !policy->canStream) {
        throw PlaybackSourceTemporarilyUnavailableException(
            QStringLiteral("No cached playback source available while offline."));
    }
    // Asked for only now, so a cached file plays without a session.
    auto client = c_.client ? c_.client() : nullptr;
    if (!client) {
        throw PlaybackSourceTemporarilyUnavailableException(
            QStringLiteral("No authenticated Subsonic session available."));
    }

    const QUrl plain = streamUri(*client, quality, song);
    std::optional<QUrl> offsetStream;
    if (bridge) {
        // The bridge has its own fixed format and bit rate, whatever the quality setting says; the
        // other branch keeps the chosen quality and only adds the offset.
        offsetStream = client->streamUri(song.id, QStringLiteral("opus"), 256, offsetSeconds);
    } else if (offsetSeconds >= 1 && transcoding && supportsOffset) {
        offsetStream = streamUri(*client, quality, song, offsetSeconds);
    }

    // Describes the requested stream even during a bridge, because the sidecar is paired with the
    // plain URL and not with the opus one.
    RollingCacheVariant variant;
    variant.qualityFormat = quality.format;
    variant.resolvedFormat = requested.format;
    if (requested.bitRate) {
        variant.resolvedBitRate = *requested.bitRate;
    }
    variant.transcodingApplied = transcoding;
    const QString sidecar = rollingCacheFileFor(song, variant, c_.cacheRoot);

    AppLogger::debug(QStringLiteral("Playback source resolved: song=%1 kind=directStream sidecarCache=%2 "
                                    "qualityLabel=%3 maxBitRate=%4 format=%5")
                         .arg(song.id, sidecar, quality.label, orOriginal(quality.maxBitRate),
                              orOriginal(quality.format)));

    ResolvedPlaybackSource source;
    source.kind = PlaybackSourceKind::directStream;
    source.uri = offsetStream.value_or(plain);
    source.metadata = requested;
    source.sidecarCacheFilePath = sidecar;
    if (offsetStream) {
        // The playing stream starts at the offset, but the sidecar URL covers the song from its
        // beginning. positionOffset repeats the whole seconds sent to the server, so a request for
        // 12.7 seconds reports 12,000,000 microseconds. The cast comes before the multiplication
        // because a 32-bit int would overflow from 2148 seconds on.
        source.sidecarUri = plain;
        source.positionOffset = Micros(static_cast<qint64>(offsetSeconds) * 1'000'000);
    }
    // The metadata still describes the requested stream; these fields say what the bridge URL
    // delivers.
    if (bridge) {
        source.bridgeFormat = QStringLiteral("opus");
        source.bridgeBitRate = 256;
    }
    co_return source;
}

} // namespace tarlo
