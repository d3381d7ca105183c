// The shell's side of the now-playing screens: the body of each screen with
// its ports, and the lyrics content of its views.

#include "routing/app_shell_state.h"
#include "routing/shell_requests.h"

#include "api/subsonic_api_client.h"
#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "providers/appearance_cells.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_parts.h"

#include <QQmlEngine>

namespace tarlo {

namespace {
// Goes into both the cache key and the requested address, so the two must stay the same: a
// prewarmed cover is found only under the size it was stored with.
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
    auto* body =
        new NowPlayingBodyModel(parts_->nowPlayingBody(), config, nowPlayingBodyPorts(owner, miniPlayer), owner);
    // The parent decides when the body is deleted. Setting the ownership explicitly keeps the QML
    // engine from collecting an object that it gets from a call.
    QQmlEngine::setObjectOwnership(body, QQmlEngine::CppOwnership);
    return body;
}

// Bundles what the body may ask of the shell. Each callback holds a guarded pointer and does
// nothing, or answers false, once the shell has gone, so the body needs no knowledge of the
// shell's lifetime.
NowPlayingBodyPorts AppShellState::nowPlayingBodyPorts(QObject* owner, bool miniPlayer)
{
    // The body may outlive the shell for a moment while QML takes it down.
    QPointer<AppShellState> self(this);
    NowPlayingBodyPorts ports{
        .onClose =
            [self] {
                if (self) {
                    self->overlays_->closeNowPlaying();
                }
            },
        .setBackInterceptor =
            [self, owner](std::optional<std::function<bool()>> interceptor, const void* release) {
                if (self) {
                    // The body's own release token is replaced by the owner, the same pointer that
                    // is registered with the interceptor. That makes the comparison in
                    // setNowPlayingBackInterceptor() work, and a null token stays null, which
                    // means a plain set.
                    self->setNowPlayingBackInterceptor(std::move(interceptor), owner, release ? owner : nullptr);
                }
            },
        .notify =
            [self](QString message, bool error) {
                if (self) {
                    self->notices_->show(message, error ? AppNoticeLevel::error : AppNoticeLevel::info);
                }
            },
        .onFailure =
            [self](std::exception_ptr error) {
                if (self) {
                    self->onPlaybackActionError(error);
                }
            },
        .openQueueOverlay =
            [self] {
                if (self) {
                    // A back press after it starts the two-press exit over.
                    self->requests_->clearBackToExitStamp();
                    self->showQueueOverlay(false);
                }
            },
        .openEqualizer =
            [self] {
                if (self) {
                    self->openEqualizer();
                }
            },
        .openTrackInfo =
            [self] {
                if (self) {
                    self->showMediaInfo();
                }
            },
        .fullscreenLyricsMode = [self] { return self && self->deps_.appearance.fullscreenModeLyrics().value(); },
        .equalizerSupported =
            [self] {
                // Asked anew on every call, because the handler may be absent. Both a missing
                // shell and a missing handler count as not supported.
                const auto handler = self ? self->parts_->audioHandler() : nullptr;
                return handler && handler->equalizerCapabilities().supported;
            },
        .openTitle =
            [self](QString title, QString artistId, QString artist, QString album) {
                if (self) {
                    // This port has no album id to offer, so an empty one goes in its place, which
                    // openTitleFromNowPlaying() passes on as not given. The order of the arguments
                    // also differs between the two.
                    self->openTitleFromNowPlaying(artistId, artist, title, QString(), album);
                }
            },
        .openArtist =
            [self](QString artistId, QString artist) {
                if (self) {
                    self->openArtistFromNowPlaying(artistId, artist);
                }
            },
        .openAlbum =
            [self](QString albumId, QString album, QString artistId, QString artist) {
                if (self) {
                    self->openAlbumFromNowPlaying(albumId, album, artistId, artist);
                }
            },
        .openSearch =
            [self](QString query, SearchResultType filter) {
                if (self) {
                    self->openSearchFor(query, filter);
                }
            },
        .prewarmCover =
            [self](QString coverArtId) {
                if (self) {
                    launchDetached(self->prewarmNextCover(coverArtId), QStringLiteral("Next cover prewarm"));
                }
            },
        .mix = mix_,
        .overlays = overlays_,
    };
    // Only the embedded page reports its panels to the Mini Player. dismissTopSurface() reads that
    // state to decide whether a back press belongs to the page first.
    if (miniPlayer) {
        ports.options.onCompactWideOverlayActiveChanged = [self](bool active) {
            if (self && self->miniPlayer_) {
                self->miniPlayer_->setOverlayActive(active);
            }
        };
    }
    return ports;
}

// Errors take the same way as those of the body, through onPlaybackActionError(), and are dropped
// once the shell has gone. The owner deletes the content.
PlaybackLyricsContentState* AppShellState::createLyricsContent(QObject* owner)
{
    QPointer<AppShellState> self(this);
    auto* content = new PlaybackLyricsContentState(
        parts_->lyricsContent(),
        [self](std::exception_ptr error) {
            if (self) {
                self->onPlaybackActionError(error);
            }
        },
        owner);
    QQmlEngine::setObjectOwnership(content, QQmlEngine::CppOwnership);
    return content;
}

// Loads the next cover into the cache ahead of its use. The id is taken by value, since the task
// runs on after its caller has returned and a reference could dangle.
QCoro::Task<void> AppShellState::prewarmNextCover(QString coverArtId)
{
    const std::weak_ptr<void> live = alive_;
    // The two functions and the client are copied into the task before the first wait, so nothing
    // after it has to be read from a shell that may be gone.
    const auto coverCached = ports_.coverCached;
    const auto downloadCover = ports_.downloadCover;
    const std::shared_ptr<SubsonicApiClient> client = parts_->subsonicApi();
    if (!client) {
        co_return;
    }
    // The cache key carries no credentials; the signed address is made for
    // this one request and not kept.
    const QString key = coverArtImageCacheKey(coverArtId, kNextCoverSize);
    const bool cached = co_await coverCached(key);
    // Checked once more after the wait: a cover that is already there needs no request, and a
    // shell that has gone has no use for one.
    if (cached || live.expired()) {
        co_return;
    }
    try {
        co_await downloadCover(client->coverArtUrl(coverArtId, kNextCoverSize), key);
    } catch (...) {
        // A prewarm that fails is left to the view's own load.
    }
}

} // namespace tarlo
