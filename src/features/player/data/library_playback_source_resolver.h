#pragma once

#include "features/downloads/data/permanent_download_roots.h"
#include "features/player/data/playback_source_resolver.h"

#include <functional>
#include <memory>

namespace tarlo {

class RollingCacheManager;
class SubsonicApiClient;
class TarloDatabase;

// The resolver the engine uses: the song's cache row first, then a stream
// from the signed-in server. Holds no state between calls.
class LibraryPlaybackSourceResolver : public PlaybackSourceResolver {
public:
    struct Collaborators {
        TarloDatabase* database = nullptr;
        RollingCacheManager* rollingCache = nullptr;
        std::function<std::shared_ptr<SubsonicApiClient>()> client;
        std::function<StreamingQuality()> streamingQuality;
        std::function<bool()> cachedPlaybackFirst;
        std::function<bool()> onCellular;
        std::function<bool()> canStream;
        std::function<bool()> serverSupportsTranscodeOffset;
        // The folders permanent downloads live in now. A missing file of a
        // folder that is not available (unmounted, say) keeps its row.
        std::function<PermanentDownloadRoots()> permanentDownloadRoots;
        // Replaces the private cache directory as the rolling-cache root in tests.
        std::optional<QString> cacheRoot;
    };

    explicit LibraryPlaybackSourceResolver(Collaborators collaborators);

    QCoro::Task<ResolvedPlaybackSource> resolve(SongsTableData row, PlaybackResolveOptions options) override;
    std::optional<QUrl> artworkUri(const SongsTableData& row) const override;
    // What the signed-in server advertised: the engine seeks and previews
    // transcoded streams at an offset only then.
    bool supportsTranscodeOffset() const override
    {
        return c_.serverSupportsTranscodeOffset && c_.serverSupportsTranscodeOffset();
    }

    StreamParameters streamParameters() const override;

private:
    Collaborators c_;
};

} // namespace tarlo
