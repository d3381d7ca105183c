// The shell's side of the now-playing screens: the body of each screen with
// its ports, and the lyrics content of its views.

#include "routing/app_shell_state.h"

#include "api/subsonic_api_client.h"
#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/player/data/tarlo_playback_handler.h"
#include "providers/app_graph.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/now_playing_body_model.h"
#include "routing/playback_lyrics_content.h"

#include <QQmlEngine>

namespace tarlo {

namespace {
constexpr int kNextCoverSize = 768;
} // namespace

NowPlayingBodyModel* AppShellState::createNowPlayingBody(QObject* owner, bool compactWide, bool miniPlayer)
{
    NowPlayingBodyModel::Config config;
    config.compactWide = compactWide;
    // Every presentation over the shell is wide.
    config.wide = true;
    // The Mini Player embeds the page with its volume under the transport.
    config.embeddedVolume = miniPlayer;
    config.desktop = true;
    NowPlayingBodyPorts ports;
    QPointer<AppShellState> self(this);
    ports.onClose = [self] {
        if (self) {
            self->overlays_->closeNowPlaying();
        }
    };
    ports.setBackInterceptor = [self, owner](std::optional<std::function<bool()>> interceptor, const void* release) {
        if (self) {
            self->setNowPlayingBackInterceptor(std::move(interceptor), owner, release ? owner : nullptr);
        }
    };
    if (miniPlayer) {
        ports.onCompactWideOverlayActiveChanged = [self](bool active) {
            if (self && self->miniPlayer_) {
                self->miniPlayer_->setOverlayActive(active);
            }
        };
    }
    ports.notify = [self](QString message, bool error) {
        if (self) {
            self->notices_->show(message, error ? AppNoticeLevel::error : AppNoticeLevel::info);
        }
    };
    ports.onFailure = [self](std::exception_ptr error) {
        if (self) {
            self->onPlaybackActionError(error);
        }
    };
    ports.openQueueOverlay = [self] {
        if (self) {
            self->showQueueOverlay(false);
        }
    };
    ports.equalizerSupported = [self] {
        const auto handler = self ? self->graph_.audioHandler() : nullptr;
        return handler && handler->equalizerCapabilities().supported;
    };
    ports.openEqualizer = [self] {
        if (self) {
            self->openEqualizer();
        }
    };
    ports.openTrackInfo = [self] {
        if (self) {
            self->showMediaInfo();
        }
    };
    ports.prewarmCover = [self](QString coverArtId) {
        if (self) {
            launchDetached(self->prewarmNextCover(coverArtId), QStringLiteral("Next cover prewarm"));
        }
    };
    ports.mix = mix_;
    ports.overlays = overlays_;
    auto* body = new NowPlayingBodyModel(graph_, config, std::move(ports), owner);
    QQmlEngine::setObjectOwnership(body, QQmlEngine::CppOwnership);
    return body;
}

PlaybackLyricsContentState* AppShellState::createLyricsContent(QObject* owner)
{
    QPointer<AppShellState> self(this);
    auto* content = new PlaybackLyricsContentState(
        graph_,
        [self](std::exception_ptr error) {
            if (self) {
                self->onPlaybackActionError(error);
            }
        },
        owner);
    QQmlEngine::setObjectOwnership(content, QQmlEngine::CppOwnership);
    return content;
}

QCoro::Task<void> AppShellState::prewarmNextCover(QString coverArtId)
{
    const std::weak_ptr<void> live = alive_;
    const auto coverCached = ports_.coverCached;
    const auto downloadCover = ports_.downloadCover;
    const std::shared_ptr<SubsonicApiClient> client = graph_.subsonicApi();
    if (!client || !downloadCover) {
        co_return;
    }
    // The cache key carries no credentials; the signed address is made for
    // this one request and not kept.
    const QString key = coverArtImageCacheKey(coverArtId, kNextCoverSize);
    if (coverCached) {
        const bool cached = co_await coverCached(key);
        if (cached || live.expired()) {
            co_return;
        }
    }
    try {
        co_await downloadCover(client->coverArtUrl(coverArtId, kNextCoverSize), key);
    } catch (...) {
        // A prewarm that fails is left to the view's own load.
    }
}

} // namespace tarlo
