/*
 * Decides which format and bit rate a song should play in, whether a cached copy meets that, and
 * what to ask of the server if not. Format names pass through one normaliser first, so that
 * comparisons see one spelling. requestedMetadata describes the wanted stream and
 * cacheEntryMetadata the stored copy; isUsableCacheEntry compares the two. streamUri builds its
 * request from the same requestedMetadata result, so the address and the reported metadata follow
 * the same rules. An empty optional means "not known" or "no limit", and the comparisons depend on
 * that.
 */
#include "features/player/data/playback_source_resolver.h"

#include "api/subsonic_api_client.h"

namespace tarlo {

std::optional<QString> normalizePlaybackFormat(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString value = text->trimmed().toLower();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    if (value == u"mpeg" || value == u"mpga") {
        return QStringLiteral("mp3");
    }
    if (value == u"x-flac") {
        return QStringLiteral("flac");
    }
    if (value == u"x-wav" || value == u"wave") {
        return QStringLiteral("wav");
    }
    if (value == u"x-aac" || value == u"aacp") {
        return QStringLiteral("aac");
    }
    return value;
}

// Matches exactly, so the name must already be normalised: "MP3" is not found.
bool isLossyPassthroughFormat(const std::optional<QString>& format)
{
    static const QStringList lossy{"mp3", "aac", "ogg", "opus", "m4a", "vorbis"};
    return format && lossy.contains(*format);
}

// Trims and lower-cases by itself but folds no aliases: " FLAC " matches, "x-flac" does not.
bool isLosslessContainerFormat(const std::optional<QString>& format)
{
    static const QStringList lossless{"flac", "aif", "wav", "aiff", "ape", "wv", "dsf"};
    return format && lossless.contains(format->trimmed().toLower());
}

PlaybackSourceResolver::~PlaybackSourceResolver() = default;

// The suffix wins over the content type, of which only the part after the last slash counts:
// "audio/x-flac" gives "flac". No slash, or nothing after it, gives none.
std::optional<QString> PlaybackSourceResolver::songFormat(const SongsTableData& song)
{
    if (auto suffix = normalizePlaybackFormat(song.suffix)) {
        return suffix;
    }
    const QString type = song.contentType.value_or(QString()).trimmed();
    const qsizetype slash = type.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return std::nullopt;
    }
    return normalizePlaybackFormat(type.mid(slash + 1));
}

namespace {

std::optional<int> songBitRate(const SongsTableData& song)
{
    if (!song.bitRate) {
        return std::nullopt;
    }
    return static_cast<int>(*song.bitRate);
}

std::optional<int> toSampleRate(const SongsTableData& song)
{
    if (!song.sampleRate) {
        return std::nullopt;
    }
    return static_cast<int>(*song.sampleRate);
}

} // namespace

ResolvedPlaybackMetadata PlaybackSourceResolver::requestedMetadata(const SongsTableData& song,
                                                                   const StreamingQuality& quality)
{
    const auto songFmt = songFormat(song);
    const auto requested = normalizePlaybackFormat(quality.format);
    const auto cap = quality.maxBitRate;
    const auto bitRate = songBitRate(song);
    // An unknown song format counts as different from the requested one, and an unknown bit rate
    // as above the cap. A cap equal to the song's rate changes nothing.
    const bool formatChange = requested && (!songFmt || songFmt != requested);
    const bool bitRateCap = cap && (!bitRate || *cap < *bitRate);
    const bool transcoding = formatChange || bitRateCap;

    ResolvedPlaybackMetadata metadata;
    if (!transcoding) {
        metadata.format = songFmt;
    } else if (requested) {
        // With no format requested, a capped lossy song keeps its format: mp3 at 320 with a cap of
        // 192 gives mp3 at 192. A flac at 900 capped to 320 leaves the format empty, as the
        // outcome cannot be told here.
        metadata.format = requested;
    } else if (isLossyPassthroughFormat(songFmt)) {
        metadata.format = songFmt;
    }
    metadata.bitRate = bitRateCap ? cap : bitRate;
    metadata.sampleRate = toSampleRate(song);
    metadata.transcodingApplied = transcoding;
    return metadata;
}

ResolvedPlaybackMetadata PlaybackSourceResolver::cacheEntryMetadata(const SongsTableData& song,
                                                                    const CachedTracksTableData& row)
{
    const auto songFmt = songFormat(song);
    const auto songRate = songBitRate(song);
    const auto entryFormat = normalizePlaybackFormat(row.format);
    // The stored word "transcoded" is a marker and not a format, so the format stays empty instead
    // of falling back to the song's own.
    const bool transcodedMarker = entryFormat == QStringLiteral("transcoded");

    ResolvedPlaybackMetadata metadata;
    if (!transcodedMarker) {
        metadata.format = entryFormat ? entryFormat : songFmt;
    }
    metadata.bitRate = row.bitRate ? std::optional<int>(static_cast<int>(*row.bitRate)) : songRate;
    metadata.sampleRate = toSampleRate(song);
    bool transcoded = false;
    // Only rolling entries can count as transcoded. A differing format or a lower bit rate shows
    // it, but a value missing on either side proves nothing.
    if (row.cacheType == CacheType::rolling) {
        transcoded = transcodedMarker || (songFmt && metadata.format && *songFmt != *metadata.format)
                     || (songRate && metadata.bitRate && *metadata.bitRate < *songRate);
    }
    metadata.transcodingApplied = transcoded;
    return metadata;
}

bool PlaybackSourceResolver::isUsableCacheEntry(const SongsTableData& song, const CachedTracksTableData& row,
                                                const StreamingQuality& quality, const PlaybackCachePolicy& policy)
{
    if (row.downloadStatus != DownloadStatus::complete) {
        return false;
    }
    // A permanent copy, or any of the policy's reasons, accepts a complete file whatever its
    // quality; only the remaining cases need the comparison below.
    if (row.cacheType == CacheType::permanent || policy.cachedPlaybackFirst || policy.onCellular
        || !policy.canStream) {
        return true;
    }
    const auto entry = cacheEntryMetadata(song, row);
    const auto wanted = requestedMetadata(song, quality);
    // Both must match exactly, and two empty values are equal. For a flac at 900 capped to 320
    // with no format, an entry marked "transcoded" at 320 matches, while one stored as mp3 at 320
    // does not.
    return normalizePlaybackFormat(entry.format) == normalizePlaybackFormat(wanted.format)
           && entry.bitRate == wanted.bitRate;
}

QUrl PlaybackSourceResolver::streamUri(const SubsonicApiClient& client, const StreamingQuality& quality,
                                       const SongsTableData& song, std::optional<int> timeOffsetSeconds)
{
    const auto songFmt = songFormat(song);
    const auto requested = normalizePlaybackFormat(quality.format);
    const auto wanted = requestedMetadata(song, quality);
    std::optional<QString> format;
    if (requested && requested != songFmt) {
        format = requested;
    }
    std::optional<int> maxBitRate;
    // The limit is sent only when it differs from the song's own rate. A flac at 900 with quality
    // mp3 and cap 320 sends both mp3 and 320; without the cap it sends the format alone.
    if (wanted.transcodingApplied.value_or(false) && wanted.bitRate != songBitRate(song)) {
        maxBitRate = wanted.bitRate;
    }
    std::optional<int> offset;
    // Zero or a negative offset means the start, so none is sent.
    if (timeOffsetSeconds && *timeOffsetSeconds > 0) {
        offset = timeOffsetSeconds;
    }
    return client.streamUri(song.id, format, maxBitRate, offset);
}

} // namespace tarlo
