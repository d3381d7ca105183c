// The now-playing pieces the shell hands to its views.
#include "routing/app_shell_state.h"

#include "common_widgets/tarlo_haptics.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/equalizer/presentation/eq_quick_controls.h"
#include "features/library/data/entity_actions.h"
#include "features/player/domain/search_result_type.h"
#include "features/player/presentation/desktop_volume_slider_state.h"
#include "features/player/presentation/media_info_view_model.h"
#include "features/player/presentation/normal_playback_metadata_navigator.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "features/player/presentation/playback_recovery.h"
#include "features/player/presentation/song_server_details.h"
#include "providers/playback_state_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_parts.h"
#include "routing/nav_service.h"

#include <QMetaEnum>
#include <QQmlEngine>

#include "common/detached_task.h"

namespace tarlo {

namespace {

// Marks a model as owned by C++, so the QML engine does not collect it. The owner passed to each
// constructor deletes it as its parent.
template <typename T>
T* cppOwned(T* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// Leaving the equalizer page from its button: the pending save first.
QCoro::Task<void> closeEqualizerScreen(QPointer<AppShellState> shell, QPointer<EqController> controller)
{
    // Both pointers are guarded because the save can take a while. A missing controller skips the
    // save but still leaves the page, and the shell is tested only after the wait, when it may
    // have gone.
    if (controller) {
        co_await controller->flush();
    }
    if (shell) {
        shell->goFromEqualizer();
    }
}

} // namespace

// The one error path shared by the seek bar and the volume model. The guarded pointer lets a model
// outlive the shell: a late failure is then dropped.
std::function<void(std::exception_ptr)> AppShellState::commandFailureRoute()
{
    // Playback that cannot start opens the recovery sheet; the rest is a notice.
    QPointer<AppShellState> self(this);
    return [self](std::exception_ptr error) {
        if (self) {
            self->onPlaybackActionError(error);
        }
    };
}

// Made on first use and kept, because showMediaInfo() prepares these cells and createMediaInfo()
// later reads them. Separate instances would lose what was prepared.
SongServerDetailsCells& AppShellState::songServerDetails()
{
    if (!serverDetails_) {
        serverDetails_ = std::make_unique<SongServerDetailsCells>(parts_->songServerDetails());
    }
    return *serverDetails_;
}

NowPlayingSeekBarModel* AppShellState::createNowPlayingSeekBar(QObject* owner)
{
    return cppOwned(new NowPlayingSeekBarModel(
        parts_->seekBar(),
        {.releaseTick = [] { TarloHaptics::tick(HapticCategory::slidersAndRulers); },
         .commandFailed = commandFailureRoute()},
        owner));
}

// Builds the actions of the info area. Those that act on the page need a body and stay unset
// without one; the rest go through the shell. Each group guards its own pointer, because the body
// and the shell can go at different times.
NowPlayingInfoModel* AppShellState::createNowPlayingInfoForBody(QObject* owner, NowPlayingBodyModel* body,
                                                                QueuePanel queuePanel)
{
    NowPlayingInfoModel::Actions actions;
    QPointer<NowPlayingBodyModel> panelHost(body);
    // The panel kind picks how the body shows its queue: widePanel opens it in the side panel,
    // sheet through showQueuePanel(). Any other kind, or a missing body, leaves openQueue empty.
    if (body && queuePanel == QueuePanel::widePanel) {
        actions.openQueue = [panelHost] {
            if (panelHost) {
                panelHost->openWidePanel(WideNowPlayingPanel::queue);
            }
        };
    } else if (body && queuePanel == QueuePanel::sheet) {
        actions.openQueue = [panelHost] {
            if (panelHost) {
                panelHost->showQueuePanel();
            }
        };
    }
    if (body) {
        actions.openSpeedAndPitch = [panelHost] {
            if (panelHost) {
                panelHost->requestSpeedPitchPanel();
            }
        };
    }
    QPointer<AppShellState> self(this);
    // Held as a plain pointer, so the database has to outlive the model that can still call
    // setRating.
    TarloDatabase* database = &deps_.database;
    actions.openTrackInfo = [self] {
        if (self) {
            self->showMediaInfo();
        }
    };
    actions.go = [self](const QString& location) {
        if (self && self->router_) {
            // The overlays are cleared before the move; otherwise the now-playing page would still
            // cover the page just opened.
            self->overlays_->clear();
            self->router_->go(location);
        }
    };
    actions.openQueueOverlay = [self] {
        if (self) {
            self->overlays_->openNowPlayingWithQueue();
        }
    };
    actions.setRating = [database](QString songId, int rating) { return setSongRating(*database, songId, rating); };
    AppNoticeController* notices = notices_.get();
    actions.showError = [notices](const QString& message) { notices->show(message, AppNoticeLevel::error); };
    actions.longPressHaptic = [] { TarloHaptics::play(HapticCategory::listsAndMenus, Haptic::longPress); };
    return cppOwned(new NowPlayingInfoModel(parts_->nowPlayingInfo(), std::move(actions), owner));
}

// A volume change that fails is reported through the shared failure route, as with the seek bar.
PlaybackVolumeModel* AppShellState::createPlaybackVolume(QObject* owner)
{
    return cppOwned(new PlaybackVolumeModel(parts_->playbackVolume(), commandFailureRoute(), owner));
}

PlaybackSpeedQuickButtonModel* AppShellState::createPlaybackSpeedQuickButton(QObject* owner)
{
    return cppOwned(new PlaybackSpeedQuickButtonModel(parts_->speedQuickButton(), owner));
}

// Connects the button to the router: it reads the current location to know whether the equalizer
// page is showing, and can leave that page through the same save-first path as
// closeEqualizerScreen().
EqualizerQuickButtonModel* AppShellState::createEqualizerQuickButton(QObject* owner)
{
    QPointer<AppShellState> self(this);
    EqController* eq = &parts_->equalizer();
    QPointer<EqController> controller(eq);
    EqualizerQuickButtonModel::Inputs inputs{
        .location = [self]() -> std::optional<QString> {
            if (!self || !self->router_) {
                // An empty optional says that no location is known, which differs from a location
                // that is merely some other page.
                return std::nullopt;
            }
            return self->router_->location();
        },
        .closeEqualizerScreen =
            [self, controller] {
                // The namespace has to be written out: inside a member function the plain name
                // finds the member closeEqualizerScreen(), which takes no arguments.
                launchDetached(tarlo::closeEqualizerScreen(self, controller), QStringLiteral("Closing the equalizer"));
            },
    };
    auto* model = cppOwned(new EqualizerQuickButtonModel(parts_->equalizerQuickButton(), std::move(inputs), owner));
    if (router_) {
        // The model is the receiver, so Qt drops the connection when the model is deleted, even
        // though the router lives on.
        connect(router_, &AppRouter::changed, model, &EqualizerQuickButtonModel::refresh);
    }
    return model;
}

// The way to the full equalizer is handed to the parts as a callback, which opens nothing once the
// shell has gone.
EqQuickControlsModel* AppShellState::createEqQuickControls(QObject* owner)
{
    QPointer<AppShellState> self(this);
    auto open = [self] {
        if (self) {
            self->openEqualizer();
        }
    };
    return cppOwned(new EqQuickControlsModel(parts_->eqQuickControls(std::move(open)), owner));
}

// As with the other navigation calls here, the service is made for this one call from the current
// context, so no outdated context is kept.
void AppShellState::openEqualizer()
{
    NavService(navContext()).openEqualizer();
}

void AppShellState::navigateTo(const QString& location)
{
    NavService(navContext()).go(location);
}

void AppShellState::openSearchFor(const QString& query, SearchResultType filter)
{
    NavService(navContext()).openSearch(query, filter);
}

// Asks the Mini Player to turn to its own equalizer page, leaving the router's location alone.
// miniPlayer_ must be set before this is called.
void AppShellState::showMiniPlayerEqualizer()
{
    emit miniPlayer_->pageRequested(MiniPlayerPage::equalizerScreen);
}

// Starts the save and returns at once; the page is left later, when the save has finished. Both
// pointers are guarded for that time.
void AppShellState::closeEqualizerScreen()
{
    launchDetached(tarlo::closeEqualizerScreen(QPointer<AppShellState>(this), QPointer<EqController>(&parts_->equalizer())),
                   QStringLiteral("Closing the equalizer"));
}

// Goes to the settings page, whatever page the equalizer was opened from.
void AppShellState::goFromEqualizer()
{
    if (router_) {
        router_->go(QStringLiteral("/settings"));
    }
}

// Joins the recovery service to the shell: the callback leads to the library rebuild, and the
// questions go through the shell's confirm dialog.
PlaybackRecoverySheetModel* AppShellState::createPlaybackRecoverySheet(QObject* owner)
{
    QPointer<AppShellState> self(this);
    auto service = PlaybackRecoveryService::create(parts_->playbackRecovery(), [self] {
        if (self && self->router_) {
            // The sheet's own surroundings go first, so the rebuild page is not opened beneath an
            // overlay.
            self->overlays_->clear();
            self->router_->go(requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::playbackRecovery));
        }
    });
    auto confirm = [self](QString title, QString message, QString label) -> QCoro::Task<bool> {
        // Without a shell there is nobody to ask, and the answer is no, so no data is removed
        // without consent.
        if (!self) {
            co_return false;
        }
        // Both questions ask before data goes: the reset and the sign-out that clears.
        co_return co_await self->confirm(title, message, label, ConfirmDialogOptions{.destructive = true});
    };
    return cppOwned(new PlaybackRecoverySheetModel(std::move(service), std::move(confirm), owner));
}

// The cells are prepared before the signal, since its handler may create the view model at once
// and would otherwise read details from an earlier song.
void AppShellState::showMediaInfo()
{
    MediaInfoViewModel::prepareToShow(deps_.playbackState, songServerDetails());
    emit mediaInfoRequested();
}

MediaInfoViewModel* AppShellState::createMediaInfo(QObject* owner)
{
    return cppOwned(new MediaInfoViewModel(parts_->mediaInfo(), songServerDetails(), false, owner));
}

namespace {

// Turns empty text into "not given", so the navigator can tell a missing id from a usable one: an
// empty id becomes nullopt, while "42" stays "42".
std::optional<QString> given(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Builds a navigator whose ways out all lead back through the shell. The playback cells and the
// library access are held as plain pointers and must outlive it, while the shell is guarded.
NormalPlaybackMetadataNavigator navigatorFor(PlaybackStateCells& playback, LibraryDao* dao,
                                             AppShellState* shell)
{
    PlaybackStateCells* g = &playback;
    QPointer<AppShellState> self(shell);
    NormalPlaybackMetadataNavigator::Inputs inputs{
        .currentQueueItem = [g] { return g->currentMediaItem().latest().value_or(std::nullopt); },
        .libraryDao = [dao]() -> LibraryDao& { return *dao; },
        .openArtist = [self](const QString& id) {
            if (self) {
                self->navigateTo(artistLocation(id));
            }
        },
        .openAlbum = [self](const QString& id) {
            if (self) {
                self->navigateTo(albumLocation(id));
            }
        },
        .openSearch = [self](const QString& query, SearchResultType filter) {
            if (self) {
                self->openSearchFor(query, filter);
            }
        },
    };
    return NormalPlaybackMetadataNavigator(std::move(inputs));
}

} // namespace

// The names travel along with the id, so the navigator still has something to go by when the id is
// empty. The lookup runs detached, and the caller does not wait for it.
void AppShellState::openArtistFromNowPlaying(const QString& artistId, const QString& artistName)
{
    auto dao = &deps_.database.libraryDao();
    auto navigator = navigatorFor(deps_.playbackState, dao, this);
    launchDetached(navigator.openArtist(this, {.artistName = given(artistName), .artistId = given(artistId)}),
                   QStringLiteral("Go to artist"));
}

// Works like openArtistFromNowPlaying(), with the artist passed along as well, since an album name
// alone can belong to several artists.
void AppShellState::openAlbumFromNowPlaying(const QString& albumId, const QString& albumName, const QString& artistId,
                                            const QString& artistName)
{
    auto dao = &deps_.database.libraryDao();
    auto navigator = navigatorFor(deps_.playbackState, dao, this);
    launchDetached(navigator.openAlbum(this, {.artistName = given(artistName),
                                              .albumName = given(albumName),
                                              .artistId = given(artistId),
                                              .albumId = given(albumId)}),
                   QStringLiteral("Go to album"));
}

// The fullest of the three requests. From the now-playing body the album id arrives empty, and the
// navigator then has the title, the artist and the album name to work with.
void AppShellState::openTitleFromNowPlaying(const QString& artistId, const QString& artistName, const QString& title,
                                            const QString& albumId, const QString& albumName)
{
    auto dao = &deps_.database.libraryDao();
    auto navigator = navigatorFor(deps_.playbackState, dao, this);
    launchDetached(navigator.openTitle(this, {.title = given(title),
                                              .artistName = given(artistName),
                                              .albumName = given(albumName),
                                              .artistId = given(artistId),
                                              .albumId = given(albumId)}),
                   QStringLiteral("Go to album"));
}

} // namespace tarlo
