#pragma once

#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

struct PlaybackResolveOptions {
    bool allowStreaming = true;
    bool fastSeekBridge = false;
    OptMicros transcodeOffset;
    // Accepted and ignored: no lock-caching source is ever made.
    bool preferLockCaching = false;
};

// Turns a song row into a playable source: a downloaded or cached file, else
// a direct stream. Fails with PlaybackSourceUnavailableException (or its
// temporary subclass) when the song cannot play now.
class PlaybackSourceResolver {
public:
    virtual ~PlaybackSourceResolver();
    virtual QCoro::Task<ResolvedPlaybackSource> resolve(SongsTableData row, PlaybackResolveOptions options) = 0;
    // The cover-art URI of the song at size 512, or none.
    virtual std::optional<QUrl> artworkUri(const SongsTableData& row) const = 0;
};

} // namespace tarlo
