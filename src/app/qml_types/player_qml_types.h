/*
 * Binds player classes from C++ to the names QML views use for them. Each struct is an empty
 * carrier for macros: QML_FOREIGN points the registration at the real class, and the macro after
 * it sets the QML name and kind. Lower-case names are value types, which views receive as copies;
 * capitalised names are element types, shared by reference. Nothing here runs by itself, because
 * the build reads the declarations and generates the module's registration from them. A QML name
 * is a contract with the views, so renaming one breaks every view that mentions it.
 */
#pragma once

// The player view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/player/presentation/desktop_volume_slider_state.h"
#include "features/player/presentation/media_info_view_model.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/playback_adjustment_panel_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "features/player/presentation/playback_recovery.h"
#include "features/player/presentation/queue_list_model.h"
#include "features/player/presentation/queue_unavailable_tracks_model.h"
#include "features/player/presentation/ruler_step_button.h"

#include <QtQml/qqml.h>

namespace tarlo {

// Values the player's views read field by field.
struct NowPlayingContentQmlType {
    // The wrapper needs its own meta-object for moc to pick up the macros below; without it
    // NowPlayingContent would stay unknown to QML.
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingContent)
    QML_VALUE_TYPE(nowPlayingContent)
};

// A QML value type name must start with a lower-case letter, hence the class name with only its
// first letter changed. The other value types here follow the same pattern.
struct NowPlayingBoxLayoutQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingBoxLayout)
    QML_VALUE_TYPE(nowPlayingBoxLayout)
};

struct NowPlayingTransportLayoutQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingTransportLayout)
    QML_VALUE_TYPE(nowPlayingTransportLayout)
};

struct FullscreenLyricsTargetQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::FullscreenLyricsTarget)
    QML_VALUE_TYPE(fullscreenLyricsTarget)
};

struct AdjustmentChipQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AdjustmentChip)
    QML_VALUE_TYPE(adjustmentChip)
};

// Registered apart from AdjustmentChip because registering one type does not make another nameable
// in QML, even if views use them together.
struct AdjustmentSectionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AdjustmentSection)
    QML_VALUE_TYPE(adjustmentSection)
};

struct NowPlayingSettingsItemQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingSettingsItem)
    QML_VALUE_TYPE(nowPlayingSettingsItem)
};

struct NowPlayingMixButtonQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingMixButton)
    QML_VALUE_TYPE(nowPlayingMixButton)
};

// Views may name this type for a property but not instantiate it; the quoted text is the error the
// engine reports if one tries.
struct AdjustmentExactEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AdjustmentExactEntry)
    QML_NAMED_ELEMENT(AdjustmentExactEntry)
    QML_UNCREATABLE("Made by the panel")
};

// The one capitalised type here without QML_UNCREATABLE, so a view can declare its own instance.
// For that the C++ class must stay default-constructible.
struct DesktopVolumeSliderStateQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DesktopVolumeSliderState)
    QML_NAMED_ELEMENT(DesktopVolumeSliderState)
};

struct EqualizerQuickButtonModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqualizerQuickButtonModel)
    QML_NAMED_ELEMENT(EqualizerQuickButtonModel)
    QML_UNCREATABLE("Made by the shell")
};

// A value type among the element types: a view gets a copy of the row, not a shared object.
struct MediaInfoRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::MediaInfoRow)
    QML_VALUE_TYPE(mediaInfoRow)
};

struct MediaInfoViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::MediaInfoViewModel)
    QML_NAMED_ELEMENT(MediaInfoViewModel)
    QML_UNCREATABLE("Made by the shell")
};

struct NowPlayingBodyModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingBodyModel)
    QML_NAMED_ELEMENT(NowPlayingBodyModel)
    QML_UNCREATABLE("Made by the shell")
};

struct NowPlayingInfoModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingInfoModel)
    QML_NAMED_ELEMENT(NowPlayingInfoModel)
    QML_UNCREATABLE("Made by the shell")
};

struct NowPlayingSeekBarModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::NowPlayingSeekBarModel)
    QML_NAMED_ELEMENT(NowPlayingSeekBarModel)
    QML_UNCREATABLE("Made by the shell")
};

struct PlaybackLyricsContentStateQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackLyricsContentState)
    QML_NAMED_ELEMENT(PlaybackLyricsContentState)
    QML_UNCREATABLE("Made by the shell")
};

// The reason text names the creator, here the root and not the shell as for most neighbours. Keep
// it accurate when creation moves, since it is all a view's author sees on a failed instantiation.
struct PlaybackAdjustmentPanelModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackAdjustmentPanelModel)
    QML_NAMED_ELEMENT(PlaybackAdjustmentPanelModel)
    QML_UNCREATABLE("Made by the root")
};

struct PlaybackRecoverySheetModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackRecoverySheetModel)
    QML_NAMED_ELEMENT(PlaybackRecoverySheetModel)
    QML_UNCREATABLE("Made by the shell")
};

struct PlaybackSpeedQuickButtonModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackSpeedQuickButtonModel)
    QML_NAMED_ELEMENT(PlaybackSpeedQuickButtonModel)
    QML_UNCREATABLE("Made by the shell")
};

struct PlaybackVolumeModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackVolumeModel)
    QML_NAMED_ELEMENT(PlaybackVolumeModel)
    QML_UNCREATABLE("Made by the shell")
};

struct QueueListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::QueueListModel)
    QML_NAMED_ELEMENT(QueueListModel)
    QML_UNCREATABLE("Made by the shell")
};

// Needs its own entry although the queue model makes it: without one, a view could not use the
// type's name in a typed property.
struct QueueUnavailableTracksModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::QueueUnavailableTracksModel)
    QML_NAMED_ELEMENT(QueueUnavailableTracksModel)
    QML_UNCREATABLE("Made by the queue model")
};

struct RulerStepButtonQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::RulerStepButton)
    QML_NAMED_ELEMENT(RulerStepButton)
    QML_UNCREATABLE("Made by the panel")
};

} // namespace tarlo
