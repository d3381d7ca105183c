#pragma once

#include "app/wiring/screens_singleton.h"

#include "app/wiring/player_wiring.h"
#include "features/player/presentation/desktop_volume_slider_state.h"
#include "features/player/presentation/media_info_view_model.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "features/player/presentation/playback_recovery.h"
#include "features/player/presentation/queue_list_model.h"
#include "features/player/presentation/song_server_details.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tarlo {

class AppGraph;
class CoverArtImageHub;
class DynamicAccentColorCache;
class NowPlayingArtworkFailure;
class NowPlayingBackdropModel;
class PlaybackAdjustmentPanelModel;
class PresetPickerModel;

// The speed and pitch panel's preset picker over its panel, owned by it:
// "Normal" and the saved presets, with the panel's preset operations.
PresetPickerModel* playbackPresetPickerOf(PlaybackAdjustmentPanelModel& panel);

// The player's view-models over the graph. The graph must outlive every
// object made with the result; only composition code calls these.
SongServerDetailsCells::Deps songServerDetailsDepsOf(AppGraph& graph);
MediaInfoViewModel::Deps mediaInfoDepsOf(AppGraph& graph);
MediaInfoPrefetch::Deps mediaInfoPrefetchDepsOf(AppGraph& graph);
PlaybackRecoveryService::Deps playbackRecoveryDepsOf(AppGraph& graph);
PlaybackVolumeModel::Deps playbackVolumeDepsOf(AppGraph& graph);
PlaybackSpeedQuickButtonModel::Deps playbackSpeedQuickButtonDepsOf(AppGraph& graph);
EqualizerQuickButtonModel::Deps equalizerQuickButtonDepsOf(AppGraph& graph);
NowPlayingSeekBarModel::Deps nowPlayingSeekBarDepsOf(AppGraph& graph);
NowPlayingInfoModel::Deps nowPlayingInfoDepsOf(AppGraph& graph);
QueueListModel::Deps queueListDepsOf(AppGraph& graph);

// The player's screens that the root state makes for its views.
class PlayerScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/player/presentation/playback_adjustment_panel_model.h")
    Q_MOC_INCLUDE("common_widgets/preset_picker_model.h")
    Q_MOC_INCLUDE("common_widgets/now_playing_backdrop.h")

public:
    // What the factories take from the root state.
    struct AppContext {
        // The owner of a view-model made for no owner.
        QObject& fallbackOwner;
        // The cover images the backdrops watch, and the tints of the accent.
        CoverArtImageHub& images;
        std::shared_ptr<DynamicAccentColorCache> accents;
    };

    PlayerScreens(AppGraph& graph, AppContext app, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static PlayerScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<PlayerScreens>(engine); }

    // The speed and pitch panel's state, owned by the panel; closing the
    // panel writes what was changed.
    Q_INVOKABLE tarlo::PlaybackAdjustmentPanelModel* createPlaybackAdjustmentPanel(QObject* panel);
    // Its preset picker, owned by the panel's state.
    Q_INVOKABLE tarlo::PresetPickerModel* createPlaybackPresetPicker(tarlo::PlaybackAdjustmentPanelModel* panel);
    // The now-playing backdrop of a view, owned by it (the fallback owner
    // without one); every backdrop shares one artwork failure.
    Q_INVOKABLE tarlo::NowPlayingBackdropModel* createNowPlayingBackdrop(QObject* owner);

private:
    AppGraph& graph_;
    AppContext app_;
    QPointer<NowPlayingArtworkFailure> artworkFailure_;
};

} // namespace tarlo
