#pragma once

#include "database/tables/cached_tracks_table.h"
#include "database/tables/songs_table.h"
#include "features/player/domain/playback_transport_trace.h"
#include "features/player/domain/playback_types.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

class SubsonicApiClient;

struct PlaybackResolveOptions {
    bool allowStreaming = true;
    bool fastSeekBridge = false;
    OptMicros transcodeOffset;
    // Accepted and ignored: no lock-caching source is ever made.
    bool preferLockCaching = false;
};

// The streaming quality of the current network. No cap means the original
// bit rate, no format the original format.
struct StreamingQuality {
    QString label;
    std::optional<int> maxBitRate;
    std::optional<QString> format;
    bool operator==(const StreamingQuality&) const = default;
};

// Built per call; a cached copy of another quality is still played when any
// of these holds.
struct PlaybackCachePolicy {
    bool cachedPlaybackFirst = false;
    bool onCellular = false;
    bool canStream = true;
};

// Trimmed, lower-cased, with the usual aliases folded ("mpeg" -> "mp3"...);
// none when empty.
std::optional<QString> normalizePlaybackFormat(const std::optional<QString>& text);
bool isLossyPassthroughFormat(const std::optional<QString>& format);
bool isLosslessContainerFormat(const std::optional<QString>& format);

// Turns a song row into a playable source: a downloaded or cached file, else
// a direct stream. Fails with PlaybackSourceUnavailableException (or its
// temporary subclass) when the song cannot play now.
class PlaybackSourceResolver {
public:
    virtual ~PlaybackSourceResolver();
    virtual QCoro::Task<ResolvedPlaybackSource> resolve(SongsTableData row, PlaybackResolveOptions options) = 0;
    // The cover-art URI of the song at size 512, or none.
    virtual std::optional<QUrl> artworkUri(const SongsTableData& row) const = 0;
    // Whether the server restarts a transcoded stream at an offset.
    virtual bool supportsTranscodeOffset() const { return false; }
    // (format, maxBitRate, client) of the active quality; two equal triples
    // mean a prepared stream is still valid.
    struct StreamParameters {
        std::optional<QString> format;
        std::optional<int> maxBitRate;
        std::shared_ptr<SubsonicApiClient> client;
        bool operator==(const StreamParameters&) const = default;
    };
    virtual StreamParameters streamParameters() const { return {}; }
    // Starts empty; shared with the engine, which copies it into its diagnostics.
    std::shared_ptr<PlaybackTransportTrace> transportTrace() const { return transportTrace_; }

    // The rules every implementation shares; pure.
    static std::optional<QString> songFormat(const SongsTableData& song);
    static ResolvedPlaybackMetadata requestedMetadata(const SongsTableData& song, const StreamingQuality& quality);
    static ResolvedPlaybackMetadata cacheEntryMetadata(const SongsTableData& song, const CachedTracksTableData& row);
    static bool isUsableCacheEntry(const SongsTableData& song, const CachedTracksTableData& row,
                                   const StreamingQuality& quality, const PlaybackCachePolicy& policy);
    static QUrl streamUri(const SubsonicApiClient& client, const StreamingQuality& quality, const SongsTableData& song,
                          std::optional<int> timeOffsetSeconds = std::nullopt);

private:
    std::shared_ptr<PlaybackTransportTrace> transportTrace_ = std::make_shared<PlaybackTransportTrace>();
};

} // namespace tarlo
