/*
 * Turns the application graph into the dependency bundles that the shell and its parts take, so
 * those parts need not know the graph. Some bundles carry cells and controllers fetched while the
 * bundle is built; others carry closures that go back to the graph on each call and so see its
 * current state. The artwork ports add small coroutines for checking, downloading and decoding
 * covers. The closures hold the graph by plain pointer or reference and do not keep it alive.
 */
#include "app/wiring/shell_wiring.h"

#include "app/wiring/now_playing_artwork_prewarm.h"
#include "app/wiring/equalizer_screens.h"
#include "app/wiring/player_screens.h"
#include "app/wiring/player_wiring.h"
#include "common/detached_task.h"
#include "common_widgets/cover_art_image_provider.h"
#include "common_widgets/cover_art_image_services.h"
#include "common_widgets/tarlo_haptics.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "features/integrations/domain/integration_policy.h"
#include "providers/app_graph.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/cover_art_cells.h"
#include "providers/mix_cells.h"
#include "providers/download_cells.h"
#include "providers/queue_cells.h"
#include "providers/session_gate_cells.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/library/data/entity_actions.h"

#include <QPointer>

namespace tarlo {

namespace {

// Maps the player's haptic kinds one to one. The switch has no default, so a compiler can warn
// when a new kind is left out.
Haptic hapticOf(PlayerHaptic kind)
{
    switch (kind) {
    case PlayerHaptic::press:
        return Haptic::press;
    case PlayerHaptic::release:
        return Haptic::release;
    case PlayerHaptic::firm:
        return Haptic::firm;
    case PlayerHaptic::tick:
        return Haptic::tick;
    case PlayerHaptic::confirm:
        return Haptic::confirm;
    // Shares the final return, which also gives the function a result for a value outside the
    // enum.
    case PlayerHaptic::reject:
        break;
    }
    return Haptic::reject;
}

// Built like hapticOf, with playerGestures as the case that falls to the final return.
HapticCategory hapticCategoryOf(PlayerHapticGroup group)
{
    switch (group) {
    case PlayerHapticGroup::playbackButtons:
        return HapticCategory::playbackButtons;
    case PlayerHapticGroup::likesAndAlerts:
        return HapticCategory::likesAndAlerts;
    case PlayerHapticGroup::playerGestures:
        break;
    }
    return HapticCategory::playerGestures;
}

// Tells whether the cover store has an entry under this key; it does not look at the file itself.
// The key is taken by value because a coroutine's frame keeps a copy of it across the await, where
// a reference could dangle.
QCoro::Task<bool> coverArtCached(AppGraph* graph, QString cacheKey)
{
    // A disposed graph answers "not cached" and its cells are left alone.
    if (graph->isDisposed()) {
        co_return false;
    }
    CoverArtCacheStore& store = graph->coverArt().coverArtCacheManager().store();
    // The first caller may arrive before the store is open, and the entry lookup below comes after
    // opening.
    if (!store.isOpen()) {
        co_await store.open();
    }
    co_return store.entry(cacheKey).has_value();
}

// Fetches through the cache manager under the given key, so a later lookup can use the same key.
// The returned file is dropped: only the caching matters here. Errors are not caught and reach
// whoever awaits the task.
QCoro::Task<void> downloadCoverArt(AppGraph* graph, QUrl address, QString cacheKey)
{
    if (graph->isDisposed()) {
        co_return;
    }
    co_await graph->coverArt().coverArtCacheManager().getFile(address.toString(), cacheKey);
}

// Decodes one cover ahead of its view. The hub is held weakly because the task runs detached and
// may start after the hub is gone.
QCoro::Task<void> precacheCoverImage(QPointer<CoverArtImageHub> images, QString coverArtId)
{
    if (!images) {
        co_return;
    }
    // Nobody awaits the outcome, so a failure ends here and is not reported as an error of the
    // detached task.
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

// The audio handler is passed as a function and not as a value, so the transport asks for the
// current one on each use. Haptics go through the two mapping functions above, which turn the
// player's group and kind into the app's category and effect.
PlayerTransportDeps playerTransportDepsOf(AppGraph& graph)
{
    return PlayerTransportDeps{
        .playbackState = graph.playbackState(),
        .volume = graph.playbackVolume(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
        .playback = collectionPlaybackDepsOf(graph),
        .haptic = [](PlayerHapticGroup group, PlayerHaptic kind) {
            TarloHaptics::play(hapticCategoryOf(group), hapticOf(kind));
        },
    };
}

LivePlaybackProgress::Deps livePlaybackProgressDepsOf(AppGraph& graph)
{
    return LivePlaybackProgress::Deps{.playbackState = graph.playbackState()};
}

// Holds its own copy of the transport bundle next to the cells the now-playing body reads.
NowPlayingBodyModel::Deps nowPlayingBodyDepsOf(AppGraph& graph)
{
    return NowPlayingBodyModel::Deps{
        .transport = playerTransportDepsOf(graph),
        .appearance = graph.appearance(),
        .mixes = graph.mixes(),
        .library = graph.library(),
        .downloads = graph.downloads(),
        .adjustments = graph.playbackAdjustments(),
        .setRating = [database = &graph.database()](QString songId, int rating) {
            // The closure captures the database's address, not the graph, so the database has to
            // live as long as the body model. The song id arrives by value and is moved on.
            return setSongRating(*database, std::move(songId), rating);
        },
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

// Not a plain read, because fetching the reconciliation starts it. Call this for a mix that will
// be kept, as ShellScreens does with its single one.
PreferredMix::Deps preferredMixDepsOf(AppGraph& graph)
{
    return PreferredMix::Deps{
        .settingsRepository = graph.settingsRepository(),
        .integrations = graph.integrations(),
        .mixes = graph.mixes(),
        .reconciliation = graph.mixes().mixModeReconciliation(),
    };
}

// Preferences and playback state are handed over directly, while the audio handler is looked up
// per command.
DesktopCommandRunner::Deps desktopCommandRunnerDepsOf(AppGraph& graph)
{
    return DesktopCommandRunner::Deps{
        .playbackState = graph.playbackState(),
        .preferences = graph.preferences(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

// The hub is used in two ways: the image source gets its address directly, and the precache
// closure holds it weakly.
AppShellPorts shellPortsOf(AppGraph& graph, CoverArtImageHub& images, std::shared_ptr<DynamicAccentColorCache> accents)
{
    AppGraph* g = &graph;
    QPointer<CoverArtImageHub> hub(&images);
    // The colour cache is moved into the resolver, and the tint closure keeps a copy of that
    // resolver. Prewarmed tints therefore use the cache the caller passed in, which ShellScreens
    // takes from the app's accent.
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
                // A missing or blank id is skipped. Otherwise the trimmed id is used, so " al-12 "
                // is loaded as "al-12". The two unnamed parameters, an optional string and a
                // string, are ignored.
                if (coverArtId && !coverArtId->trimmed().isEmpty()) {
                    // Detached because the port returns nothing to wait on; the label names the
                    // task.
                    launchDetached(precacheCoverImage(hub, coverArtId->trimmed()), QStringLiteral("Artwork precache"));
                }
            },
        .coverCached = [g](QString cacheKey) { return coverArtCached(g, std::move(cacheKey)); },
        .downloadCover = [g](QUrl address, QString cacheKey) { return downloadCoverArt(g, std::move(address), std::move(cacheKey)); },
    };
}

// Gives the cover hub two kinds of access: service closures that read the graph when called, and
// cells handed over as they are.
CoverArtImageHubDeps coverArtImageHubDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // The client and the cache come back null once the graph is disposed, so their users must
    // check the result on each call and not hold on to an earlier one.
    CoverArtImageServices services{
        .client = [owner] { return owner->isDisposed() ? nullptr : owner->subsonicApi(); },
        .cache = [owner]() -> CoverArtCache* {
            if (owner->isDisposed()) {
                return nullptr;
            }
            CoverArtCache& cache = owner->coverArt().coverArtCacheManager();
            // A closed cache looks the same to the caller as a disposed graph: null in both cases.
            return cache.isClosed() ? nullptr : &cache;
        },
        .permanentFileNow = [owner](const QString& id) {
            return owner->coverArt().permanentArtworkStore().cachedFileSync(id);
        },
        .permanentFile = [owner](QString id) { return owner->coverArt().permanentArtworkStore().fileFor(id); },
        .artworkShape = [owner](ArtworkShapeRole role) { return owner->appearance().artworkShape(role).value(); },
        .evictOnce = [owner](const QString& key, const QString& file) {
            // Recovery gets the same cache manager that the cache closure returns, so an eviction
            // acts on the cache the covers are read from.
            CoverArtCells& cells = owner->coverArt();
            return cells.coverArtRecovery().evictOnce(key, cells.coverArtCacheManager(), file);
        },
        .allowsUrl = [owner](const QUrl& url, std::optional<IntegrationFeature> feature) {
            // Policy and server hosts are read anew for each address, so a changed setting or
            // server counts from the next check on.
            return owner->integrations().policy().value().allowsUrl(url, owner->serverHosts().value(), feature);
        },
        .recordIfBlocked = [owner](const QUrl& url, bool allowed) {
            // The recorder is a short-lived object built for this one call; the lasting record is
            // the graph's call recorder, reached through the second closure.
            const ArtworkCallRecorder recorder(
                [owner](const QUrl& address) {
                    // True for an address that matches no integration feature, judged with the
                    // server hosts of the moment.
                    return !integrationFeatureForUrl(address, owner->serverHosts().value()).has_value();
                },
                [owner]() -> IntegrationCallRecorder* { return &owner->integrations().callRecorder(); });
            recorder.recordIfBlocked(url, allowed);
        },
    };
    AppearanceCells& looks = graph.appearance();
    // The shapes go in as cells here, whereas the artworkShape service above returns the value of
    // the moment. The hub can thus follow a change as well as read the current shape.
    return CoverArtImageHubDeps{
        .services = std::move(services),
        .session = graph.subsonicApiCell(),
        .integrationPolicy = graph.integrations().policy(),
        .serverHosts = graph.serverHosts(),
        .coverShape = looks.artworkShape(ArtworkShapeRole::cover),
        .nowPlayingShape = looks.artworkShape(ArtworkShapeRole::nowPlaying),
        .artistShape = looks.artworkShape(ArtworkShapeRole::artist),
    };
}

// All of these are cells except the song lookup, a closure that asks the library for one id at a
// time.
DynamicAccentSources::Deps dynamicAccentSourcesDepsOf(AppGraph& graph)
{
    AppGraph* g = &graph;
    return DynamicAccentSources::Deps{
        .playerState = graph.playbackState().playerState(),
        .serverHosts = graph.serverHosts(),
        .integrationPolicy = graph.integrations().policy(),
        .networkType = graph.networkType(),
        .nativeNetworkMetered = graph.nativeNetworkMetered(),
        .appSettings = graph.appSettings(),
        .songById = [g](const QString& songId) { return g->library().songById(songId); },
    };
}

// The accessors run now, while the bundle is built, so the controllers and mixes named here are
// reached before the shell exists. Move an entry to shellPartsOf if it should wait until it is
// needed.
AppShellDeps appShellDepsOf(AppGraph& graph)
{
    QueueCells& queue = graph.queue();
    MixCells& mixes = graph.mixes();
    return AppShellDeps{
        .database = graph.database(),
        .queueController = queue.controller(),
        .playbackActionErrors = queue.playbackActionErrors(),
        .audioHandlerState = graph.audioHandlerState(),
        .preferences = graph.preferences(),
        .appearance = graph.appearance(),
        .playbackState = graph.playbackState(),
        .downloadFolderNotice = graph.downloads().downloadFolderNotice(),
        .instantMix = mixes.instantMix(),
        .sameVibes = mixes.sameVibes(),
        .personalRadio = mixes.personalRadio(),
        .initialSyncWarning = graph.sessionGates().initialSyncCompletionWarning(),
        .serverReachability = graph.serverReachability(),
        .networkType = graph.networkType(),
        .serverConfig = graph.serverConfigState(),
        .appSettings = graph.appSettings(),
        .desktopNowPlayingDiagnostics = graph.diagnostics().desktopNowPlayingDiagnostics(),
    };
}

// Nothing is built here beyond the closures. A part's bundle is made when its closure is called,
// and made afresh on each call, so two parts never share one bundle.
AppShellParts shellPartsOf(AppGraph& graph)
{
    // Closures copy this pointer; they outlive the function and must not refer to its locals.
    AppGraph* g = &graph;
    // The equalizer entry spells out its reference return type, since a lambda would otherwise
    // deduce a value and try to copy the controller. The preferred mix mode is a plain value,
    // current only at the time of the call.
    return AppShellParts{
        .playback = [g] { return shellPlaybackDepsOf(*g); },
        .offlineStatus = [g] { return shellOfflineStatusDepsOf(*g); },
        .transport = [g] { return playerTransportDepsOf(*g); },
        .livePlaybackProgress = [g] { return livePlaybackProgressDepsOf(*g); },
        .nowPlayingBody = [g] { return nowPlayingBodyDepsOf(*g); },
        .lyricsContent = [g] { return playbackLyricsContentDepsOf(*g); },
        .songServerDetails = [g] { return songServerDetailsDepsOf(*g); },
        .mediaInfo = [g] { return mediaInfoDepsOf(*g); },
        .mediaInfoPrefetch = [g] { return mediaInfoPrefetchDepsOf(*g); },
        .playbackRecovery = [g] { return playbackRecoveryDepsOf(*g); },
        .playbackVolume = [g] { return playbackVolumeDepsOf(*g); },
        .speedQuickButton = [g] { return playbackSpeedQuickButtonDepsOf(*g); },
        .equalizerQuickButton = [g] { return equalizerQuickButtonDepsOf(*g); },
        .seekBar = [g] { return nowPlayingSeekBarDepsOf(*g); },
        .nowPlayingInfo = [g] { return nowPlayingInfoDepsOf(*g); },
        .queueList = [g] { return queueListDepsOf(*g); },
        .audioHandler = [g] { return g->audioHandler(); },
        .subsonicApi = [g] { return g->subsonicApi(); },
        .preferredMixMode = [g] { return g->integrations().preferredMixMode().value(); },
        .equalizer = [g]() -> EqController& { return g->equalizer(); },
        .eqQuickControls = [g](std::function<void()> openEqualizer) {
            // The action that opens the equalizer comes from the caller, because the graph knows
            // nothing of the shell's pages.
            return eqQuickControlsInputsOf(*g, std::move(openEqualizer));
        },
    };
}

} // namespace tarlo
