#include "app/wiring/shell_wiring.h"

#include "app/root/now_playing_artwork_prewarm.h"
#include "app/wiring/player_wiring.h"
#include "common/detached_task.h"
#include "common_widgets/cover_art_image_provider.h"
#include "common_widgets/cover_art_image_services.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "providers/app_graph.h"
#include "providers/cover_art_cells.h"
#include "providers/mix_cells.h"

#include <QPointer>

namespace tarlo {

namespace {

QCoro::Task<bool> coverArtCached(AppGraph* graph, QString cacheKey)
{
    if (graph->isDisposed()) {
        co_return false;
    }
    CoverArtCacheStore& store = graph->coverArt().coverArtCacheManager().store();
    if (!store.isOpen()) {
        co_await store.open();
    }
    co_return store.entry(cacheKey).has_value();
}

QCoro::Task<void> downloadCoverArt(AppGraph* graph, QUrl address, QString cacheKey)
{
    if (graph->isDisposed()) {
        co_return;
    }
    co_await graph->coverArt().coverArtCacheManager().getFile(address.toString(), cacheKey);
}

QCoro::Task<void> precacheCoverImage(QPointer<CoverArtImageHub> images, QString coverArtId)
{
    if (!images) {
        co_return;
    }
    try {
        co_await images->precacheCover(coverArtId, kShellArtworkSize);
    } catch (...) {
        // A cover that does not load now is loaded by the view that shows it.
    }
}

} // namespace

ShellOfflineStatus::Deps shellOfflineStatusDepsOf(AppGraph& graph)
{
    return ShellOfflineStatus::Deps{
        .serverConfig = graph.serverConfigState(),
        .reachability = graph.serverReachability(),
    };
}

AppShellPlayback::Deps shellPlaybackDepsOf(AppGraph& graph)
{
    return AppShellPlayback::Deps{
        .playbackState = graph.playbackState(),
        .library = graph.library(),
    };
}

PlayerTransportDeps playerTransportDepsOf(AppGraph& graph)
{
    return PlayerTransportDeps{
        .playbackState = graph.playbackState(),
        .volume = graph.playbackVolume(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
        .playback = collectionPlaybackDepsOf(graph),
    };
}

LivePlaybackProgress::Deps livePlaybackProgressDepsOf(AppGraph& graph)
{
    return LivePlaybackProgress::Deps{.playbackState = graph.playbackState()};
}

NowPlayingBodyModel::Deps nowPlayingBodyDepsOf(AppGraph& graph)
{
    return NowPlayingBodyModel::Deps{
        .transport = playerTransportDepsOf(graph),
        .appearance = graph.appearance(),
        .mixes = graph.mixes(),
        .library = graph.library(),
        .downloads = graph.downloads(),
        .database = graph.database(),
        .disposed = [&graph] { return graph.isDisposed(); },
    };
}

PlaybackLyricsContentState::Deps playbackLyricsContentDepsOf(AppGraph& graph)
{
    return PlaybackLyricsContentState::Deps{
        .playbackState = graph.playbackState(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

PreferredMix::Deps preferredMixDepsOf(AppGraph& graph)
{
    return PreferredMix::Deps{
        .settingsRepository = graph.settingsRepository(),
        .integrations = graph.integrations(),
        .mixes = graph.mixes(),
        .reconciliation = graph.mixes().mixModeReconciliation(),
    };
}

DesktopCommandRunner::Deps desktopCommandRunnerDepsOf(AppGraph& graph)
{
    return DesktopCommandRunner::Deps{
        .playbackState = graph.playbackState(),
        .preferences = graph.preferences(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

AppShellPorts shellPortsOf(AppGraph& graph, CoverArtImageHub& images, std::shared_ptr<DynamicAccentColorCache> accents)
{
    AppGraph* g = &graph;
    QPointer<CoverArtImageHub> hub(&images);
    const NowPlayingBackdropModel::ResolveTint resolve = nowPlayingTintResolver(g, std::move(accents));
    return AppShellPorts{
        .coverImageSource = coverArtImageSourceProvider(&images),
        .prewarmArtwork = [g](NowPlayingArtworkPrewarm request) { return prewarmNowPlayingArtwork(g, std::move(request)); },
        .prewarmTint =
            [resolve](QString artUrl, QString coverArtId, bool dark) {
                return prewarmNowPlayingTint(resolve, std::move(artUrl), std::move(coverArtId), dark);
            },
        // A station's artwork address is warmed by the blurred backdrop and
        // the tint; a cover is decoded into the memory the views read.
        .precacheArtwork =
            [hub](std::optional<QString>, QString, std::optional<QString> coverArtId) {
                if (coverArtId && !coverArtId->trimmed().isEmpty()) {
                    launchDetached(precacheCoverImage(hub, coverArtId->trimmed()), QStringLiteral("Artwork precache"));
                }
            },
        .coverCached = [g](QString cacheKey) { return coverArtCached(g, std::move(cacheKey)); },
        .downloadCover = [g](QUrl address, QString cacheKey) { return downloadCoverArt(g, std::move(address), std::move(cacheKey)); },
    };
}

} // namespace tarlo
