/*
 * Registers the now-playing view-models with QML under the module Tarlo 1.0, so that QML can name
 * their types and use the instances C++ hands it.
 */
#include "features/player/presentation/now_playing_types.h"

#include "features/equalizer/presentation/eq_quick_controls.h"
#include "features/player/presentation/desktop_volume_slider_state.h"
#include "features/player/presentation/media_info_view_model.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "features/player/presentation/playback_recovery.h"

#include <QtQml>

namespace tarlo {

// Must run before QML that imports these types is loaded, or their names will not resolve.
void registerNowPlayingTypes()
{
    // The error text QML reports when a document tries to create one of the uncreatable types.
    const QString byShell = QStringLiteral("Made by the shell");
    // The one type here that QML may instantiate itself, which requires a default constructor. The
    // others must come from C++; NowPlayingSeekBarModel, for one, needs its Deps and Inputs.
    qmlRegisterType<DesktopVolumeSliderState>("Tarlo", 1, 0, "DesktopVolumeSliderState");
    qmlRegisterUncreatableType<NowPlayingSeekBarModel>("Tarlo", 1, 0, "NowPlayingSeekBarModel", byShell);
    qmlRegisterUncreatableType<NowPlayingInfoModel>("Tarlo", 1, 0, "NowPlayingInfoModel", byShell);
    qmlRegisterUncreatableType<MediaInfoViewModel>("Tarlo", 1, 0, "MediaInfoViewModel", byShell);
    qmlRegisterUncreatableType<PlaybackVolumeModel>("Tarlo", 1, 0, "PlaybackVolumeModel", byShell);
    qmlRegisterUncreatableType<PlaybackSpeedQuickButtonModel>("Tarlo", 1, 0, "PlaybackSpeedQuickButtonModel",
                                                             byShell);
    qmlRegisterUncreatableType<EqualizerQuickButtonModel>("Tarlo", 1, 0, "EqualizerQuickButtonModel", byShell);
    qmlRegisterUncreatableType<EqQuickControlsModel>("Tarlo", 1, 0, "EqQuickControlsModel", byShell);
    qmlRegisterUncreatableType<PlaybackRecoverySheetModel>("Tarlo", 1, 0, "PlaybackRecoverySheetModel", byShell);
}

} // namespace tarlo
