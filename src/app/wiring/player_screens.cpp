/*
 * Picks out of the app graph what the player's models need, and makes the adjustment panel, its
 * preset picker and the now-playing backdrop for QML. The dependency functions bind state cells at
 * once but wrap some services, such as the audio handler, in functions that ask the graph at each
 * use, so the graph must outlive them. The picker reads its panel, sends choices back to it and is
 * refilled whenever the panel changes. Panel and backdrop models hang on the given QML object or,
 * without one, on the app's fallback owner.
 */
#include "app/wiring/player_screens.h"

#include "app/wiring/now_playing_artwork_prewarm.h"
#include "app/root/now_playing_field_colour.h"
#include "common/app_localizations.h"
#include "common_widgets/now_playing_backdrop.h"
#include "common_widgets/preset_picker_model.h"
#include "common_widgets/tarlo_haptics.h"
#include "features/player/presentation/playback_adjustment_panel_model.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "providers/download_cells.h"
#include "providers/home_cells.h"
#include "providers/playback_engine_assembly.h"

#include <QQmlEngine>

namespace tarlo {

// The API is asked for at each call and so is the graph's at that moment, while the cells are
// bound once, here.
SongServerDetailsCells::Deps songServerDetailsDepsOf(AppGraph& graph)
{
    return SongServerDetailsCells::Deps{
        .api = [&graph] { return graph.subsonicApi(); },
        .apiCell = graph.subsonicApiCell(),
        .serverConfig = graph.serverConfigState(),
        .networkType = graph.networkType(),
        .reconciling = graph.networkReconciling(),
    };
}

MediaInfoViewModel::Deps mediaInfoDepsOf(AppGraph& graph)
{
    return MediaInfoViewModel::Deps{
        .playback = graph.playbackState(),
        .serverUserIsAdmin = graph.serverUserIsAdmin(),
        .library = graph.library(),
        .downloads = graph.downloads(),
    };
}

MediaInfoPrefetch::Deps mediaInfoPrefetchDepsOf(AppGraph& graph)
{
    return MediaInfoPrefetch::Deps{
        .playback = graph.playbackState(),
        .library = graph.library(),
    };
}

// The sign-out service is fetched only when its function is called. The lambda names its reference
// return type because deduction would drop the reference and return by value.
PlaybackRecoveryService::Deps playbackRecoveryDepsOf(AppGraph& graph)
{
    return PlaybackRecoveryService::Deps{
        .audioBootstrap = graph.audioBootstrap(),
        .signOutService = [&graph]() -> SignOutService& { return graph.signOutService(); },
        .serverConfig = graph.serverConfigState(),
    };
}

PlaybackVolumeModel::Deps playbackVolumeDepsOf(AppGraph& graph)
{
    return PlaybackVolumeModel::Deps{.volume = graph.playbackVolume()};
}

PlaybackSpeedQuickButtonModel::Deps playbackSpeedQuickButtonDepsOf(AppGraph& graph)
{
    return PlaybackSpeedQuickButtonModel::Deps{.adjustments = graph.playbackAdjustments()};
}

// Capabilities and equalizer are read from the graph at the moment of use. The explicit
// EqController& hands out the graph's own equalizer, not a copy.
EqualizerQuickButtonModel::Deps equalizerQuickButtonDepsOf(AppGraph& graph)
{
    return EqualizerQuickButtonModel::Deps{
        .audioHandlerState = graph.audioHandlerState(),
        .capabilities = [&graph] { return graph.equalizerCapabilities(); },
        .equalizer = [&graph]() -> EqController& { return graph.equalizer(); },
    };
}

NowPlayingSeekBarModel::Deps nowPlayingSeekBarDepsOf(AppGraph& graph)
{
    return NowPlayingSeekBarModel::Deps{
        .playback = graph.playbackState(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

NowPlayingInfoModel::Deps nowPlayingInfoDepsOf(AppGraph& graph)
{
    AppSettingsCell* settings = &graph.appSettings();
    // Designated initialisers run in order: the cells are made in the order
    // the model first read them.
    return NowPlayingInfoModel::Deps{
        .playback = graph.playbackState(),
        .settingsCell = *settings,
        .currentSettings = [settings] {
            // Until the settings are there, the defaults fill the fields and read stays false,
            // which lets the model tell defaults from stored values.
            const bool read = settings->hasModel();
            const AppSettingsModel& model = read ? settings->model() : AppSettingsModel::defaults();
            return NowPlayingInfoSettings{
                .read = read,
                .replayGainMode = model.replayGainMode(),
                .replayGainLoudness = model.replayGainLoudness(),
                .replayGainPreamp = model.replayGainPreamp(),
                .replayGainUntaggedDb = model.replayGainUntaggedDb(),
                .playbackSpeed = model.playbackSpeed(),
            };
        },
        .adjustments = graph.playbackAdjustments(),
        .audioHandlerState = graph.audioHandlerState(),
        .replayGainAutoUntaggedDb = graph.engineAssembly().replayGainAutoUntaggedDb(),
        .library = graph.library(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

QueueListModel::Deps queueListDepsOf(AppGraph& graph)
{
    return QueueListModel::Deps{
        .queue = graph.queue(),
        .database = graph.database(),
        .playback = graph.playbackState(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

PlayerScreens::PlayerScreens(AppGraph& graph, AppContext app, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , app_(app)
{
}

PlaybackAdjustmentPanelModel* PlayerScreens::createPlaybackAdjustmentPanel(QObject* panel)
{
    PlaybackAdjustmentPanelModel::Inputs inputs{
        .stepperClick = [] { TarloHaptics::play(HapticCategory::switchesAndSteppers, Haptic::tick); },
    };
    // Without a panel the model lives as long as the fallback owner.
    return new PlaybackAdjustmentPanelModel(graph_.playbackAdjustments(), std::move(inputs),
                                            panel ? panel : &app_.fallbackOwner);
}

PresetPickerModel* PlayerScreens::createPlaybackPresetPicker(PlaybackAdjustmentPanelModel* panel)
{
    // A null panel gives a null picker, as the picker is both fed and owned by its panel.
    return panel ? playbackPresetPickerOf(*panel) : nullptr;
}

PresetPickerModel* playbackPresetPickerOf(PlaybackAdjustmentPanelModel& panel)
{
    const AppLocalizations& l10n = appLocalizationsEn();
    // Takes a member function of AppLocalizations and returns a function of the name that calls
    // it. Both lambdas hold the localisation object by reference, so it must outlive the labels.
    const auto text = [&l10n](QString (AppLocalizations::*of)(const QString&) const) {
        return [&l10n, of](const QString& name) { return (l10n.*of)(name); };
    };
    PresetPickerLabels labels;
    labels.fieldLabel = QStringLiteral("Preset");
    labels.custom = QStringLiteral("Custom");
    labels.actionsTooltip = QStringLiteral("Preset actions");
    labels.saveNew = QStringLiteral("Save as New");
    labels.rename = QStringLiteral("Rename");
    labels.nameLabel = QStringLiteral("Preset Name");
    labels.updateNamed = text(&AppLocalizations::playbackPresetUpdateNamed);
    labels.renameNamed = text(&AppLocalizations::playbackPresetRenameNamed);
    labels.deleteNamed = text(&AppLocalizations::playbackPresetDeleteNamed);
    labels.deleteConfirm = text(&AppLocalizations::playbackPresetDeleteConfirm);
    labels.discardConfirm = text(&AppLocalizations::presetDiscardConfirm);

    // The callbacks hold the panel weakly: once it is gone, selecting, updating and deleting do
    // nothing, and saving or renaming gives nullopt.
    const QPointer<PlaybackAdjustmentPanelModel> model(&panel);
    PresetPickerCallbacks callbacks;
    callbacks.onSelected = [model](QString id) {
        if (model) {
            model->choosePreset(id);
        }
    };
    callbacks.onUpdate = [model](QString id) {
        if (model) {
            model->updatePreset(id);
        }
    };
    callbacks.onSaveNew = [model](QString name) -> QCoro::Task<std::optional<QString>> {
        if (!model) {
            co_return std::nullopt;
        }
        co_return co_await model->saveAsNew(name);
    };
    callbacks.onRename = [model](QString id, QString name) -> QCoro::Task<std::optional<QString>> {
        if (!model) {
            co_return std::nullopt;
        }
        co_return co_await model->renamePreset(id, name);
    };
    callbacks.onDiscard = [model](QString id) -> QCoro::Task<void> {
        if (model) {
            // Discarding means choosing the given preset again, by the same call as a selection.
            model->choosePreset(id);
        }
        // Nothing here is awaited, so this co_return is what makes the lambda a coroutine; without
        // it the body would have no task to return.
        co_return;
    };
    callbacks.onDelete = [model](QString id) -> QCoro::Task<void> {
        if (model) {
            co_await model->deletePreset(id);
        }
    };
    auto* picker = new PresetPickerModel(std::move(labels), std::move(callbacks), &panel);
    // Builds the whole input anew from the panel at each change, so that entries, selection,
    // origin and action target are read together and agree.
    const auto feed = [model, picker] {
        if (!model) {
            return;
        }
        PresetPickerInput input;
        for (const PlaybackAdjustmentPanelModel::PresetEntry& preset : model->presetEntries()) {
            // Only the neutral preset gets the restart icon; the others leave theirs empty. An
            // available preset carries no disabled reason, while an unavailable one is listed as
            // disabled with the panel's reason.
            const bool normal = preset.id == kNeutralPlaybackPresetId;
            input.entries.push_back(PresetPickerEntry{
                .id = preset.id,
                .label = preset.name,
                .icon = normal ? QStringLiteral("restart_alt") : QString(),
                .enabled = preset.available,
                .disabledReason = preset.available ? std::nullopt : std::optional(preset.reason),
            });
        }
        input.selectedId = model->selectedPresetId();
        input.originId = model->originId();
        input.actionTargetId = model->actionTargetId();
        input.defaultIcon = QStringLiteral("speed");
        input.keyPrefix = QStringLiteral("playbackPreset");
        picker->setInput(std::move(input), model->presetActionsEnabled());
    };
    // The picker is the context, so the connection ends with it. The direct call that follows
    // fills the picker before it is returned.
    QObject::connect(&panel, &PlaybackAdjustmentPanelModel::changed, picker, feed);
    feed();
    // Keeps the QML engine's garbage collector off the picker, which the panel deletes as its
    // parent.
    QQmlEngine::setObjectOwnership(picker, QQmlEngine::CppOwnership);
    return picker;
}

NowPlayingBackdropModel* PlayerScreens::createNowPlayingBackdrop(QObject* owner)
{
    NowPlayingBackdropModel::ResolveTint resolve = nowPlayingTintResolver(&graph_, app_.accents);
    auto* model = new NowPlayingBackdropModel(std::move(resolve), nullptr, owner ? owner : &app_.fallbackOwner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    // The failure object is made with the first backdrop and shared by later ones. It hangs on the
    // fallback owner because the first backdrop's own owner may go while others still use it.
    if (!artworkFailure_) {
        artworkFailure_ = new NowPlayingArtworkFailure(&app_.fallbackOwner);
    }
    model->setSharedArtworkFailure(artworkFailure_);
    // The accent over the artwork reads the cover's colour field.
    model->setWatchFieldColour(nowPlayingFieldColourWatch(graph_.home()));
    model->setWatchImageSource(nowPlayingImageSourceWatch(&app_.images));
    // The background setting (tinted, artwork or plain) as it changes.
    ValueCell<NowPlayingBackground>& background = graph_.appearance().nowPlayingBackground();
    // Set directly first, since the signal reports only later changes. The lambda holds the cell
    // by reference, which is valid when it runs because the cell itself is the sender.
    model->setSetting(int(background.value()));
    QObject::connect(&background, &StateCell::changed, model,
                     [model, &background] { model->setSetting(int(background.value())); });
    return model;
}

} // namespace tarlo
