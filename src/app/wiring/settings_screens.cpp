/*
 * Assembles the settings pages: plain functions pick from the graph what a page's model depends
 * on, and SettingsScreens makes the model for the QML object that asks, adds its hooks and
 * connects the cells it follows. Colour tuning, looks and automatic looks have controllers that
 * live on the graph, so pages opened one after another share them. Shell, navigation and notices
 * are reached through the context's hooks at the moment of use, because the shell can change or be
 * absent. Models are children of their screen and are marked as C++ owned before QML receives
 * them.
 */
#include "app/wiring/settings_screens.h"

#include "app/root/desktop_settings_view_model.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/preset_picker_model.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/home/domain/home_section_ids.h"
#include "features/integrations/domain/integration_hosts.h"
#include "providers/setup_highlights_provider.h"
#include "features/server/data/server_connection_service.h"
#include "features/settings/presentation/appearance_looks_option.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "features/settings/presentation/privacy_view_model.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/app_graph.h"
#include "providers/update_cells.h"
#include "features/settings/presentation/update_check_wiring.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "providers/appearance_cells.h"
#include "providers/integration_cells.h"
#include "providers/mix_cells.h"
#include "providers/rolling_cache_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_routes.h"
#include "app/startup/license_registry.h"
#include "common/desktop_links.h"
#include "common/detached_task.h"
#include "features/settings/presentation/about_links.h"
#include "routing/app_router.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_shortcut_capture.h"
#include "routing/nav_service.h"
#include "routing/shell_requests.h"
#include "theme/color_adjustment.h"
#include "theme/dynamic_accent_cells.h"
#include "theme/theme_preview_tools.h"

#include <QMetaEnum>
#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

namespace {

// A controller the graph holds as its named child, made on first use and
// disposed with the graph's settings.
template <typename Controller, typename Make>
Controller& graphChild(AppGraph& graph, const char* name, Make make)
{
    // Type and name together are the key. A later call with the same pair gets the first object
    // back and its `make` is not run.
    auto* controller = graph.findChild<Controller*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!controller) {
        // `make` has to give the object the graph as parent; otherwise the next search would miss
        // it and a second controller would be made.
        controller = make();
        controller->setObjectName(QLatin1String(name));
        // The graph may delete its child before the settings run their dispose step, so that step
        // holds a guarded pointer and does nothing for a controller already gone.
        const QPointer<Controller> made(controller);
        graph.appSettings().onDispose([made] {
            if (made) {
                made->dispose();
            }
        });
    }
    return *controller;
}

} // namespace

PlaybackTraceSources playbackTraceSourcesOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // Integrations and server configuration are bound now, while the audio handler and the mixes
    // are asked for at each use. A handler attached later is thus seen, and collecting the sources
    // does not itself ask for the mixes.
    return {
        .audioHandler = [owner] { return owner->audioHandler(); },
        .integrations = graph.integrations(),
        .mixes = [owner]() -> MixCells& { return owner->mixes(); },
        .serverConfig = graph.serverConfigState(),
    };
}

AboutViewModel::Deps aboutDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // The time comes through a closure, so the model reads the graph's clock whenever it needs it
    // and not the time at which the page opened.
    return {
        .database = graph.database(),
        .coverArt = graph.coverArt(),
        .updates = graph.updates(),
        .integrations = graph.integrations(),
        .packageInfo = graph.packageInfo(),
        .serverConfig = graph.serverConfigState(),
        .now = [owner] { return owner->now(); },
        .playbackTrace = playbackTraceSourcesOf(graph),
    };
}

CheckForUpdatesButtonModel::Deps checkForUpdatesButtonDepsOf(AppGraph& graph)
{
    return {.updates = graph.updates(), .integrations = graph.integrations()};
}

DesktopSettingsViewModel::Deps desktopSettingsDepsOf(AppGraph& graph)
{
    return {.appSettings = graph.appSettings(), .database = graph.database(), .settingsWrites = graph.settingsWrites()};
}

ColorTuningController::Deps colorTuningDepsOf(AppGraph& graph)
{
    return {
        .appearance = graph.appearance(),
        .settings = graph.appSettings(),
        .settingsRepository = graph.settingsRepository(),
        .database = graph.database(),
    };
}

AppearanceLooksController::Deps appearanceLooksDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // The adjustments controller is reached when the hook is called; building these dependencies
    // does not ask the graph for it.
    return {
        .settings = graph.appSettings(),
        .settingsRepository = graph.settingsRepository(),
        .database = graph.database(),
        .appearance = graph.appearance(),
        .playbackAdjustments = [owner]() -> PlaybackAdjustmentController& { return owner->playbackAdjustments(); },
    };
}

AutoLooksCoordinator::Deps autoLooksDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // The looks controller is found or made at the first call of the hook. Filling this set
    // therefore does not create it, and the coordinator works on the same instance as the looks
    // section.
    return {
        .appearance = graph.appearance(),
        .settings = graph.appSettings(),
        .settingsRepository = graph.settingsRepository(),
        .database = graph.database(),
        .looks = [owner]() -> AppearanceLooksController& { return appearanceLooksControllerOf(*owner); },
    };
}

CacheSettingsViewModel::Deps cacheSettingsDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // The handler, the server interface and the looks are asked for at each use; the remaining
    // members are bound for the model's whole life.
    return {
        .database = graph.database(),
        .rollingCache = graph.rollingCache(),
        .coverArt = graph.coverArt(),
        .settingsWrites = graph.settingsWrites(),
        .audioHandler = [owner] { return owner->audioHandler(); },
        .subsonicApi = [owner] { return owner->subsonicApi(); },
        .looks = [owner]() -> AppearanceLooksController& { return appearanceLooksControllerOf(*owner); },
    };
}

InterfaceSettingsViewModel::Deps interfaceSettingsDepsOf(AppGraph& graph)
{
    return {
        .database = graph.database(),
        .preferences = graph.preferences(),
        .appearance = graph.appearance(),
        .settings = graph.appSettings(),
        .appLocale = graph.appLocale(),
        .setupHighlights = graph.setupHighlights(),
        .homeSectionRules = HomeSectionIds::rules(),
        .settingsWrites = graph.settingsWrites(),
    };
}

PlaybackSettingsViewModel::Deps playbackSettingsDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // Handler, adjustments and equalizer stay behind closures, so the page can be opened without
    // asking for them here.
    return {
        .settings = graph.appSettings(),
        .settingsRepository = graph.settingsRepository(),
        .setupHighlights = graph.setupHighlights(),
        .engineAssembly = graph.engineAssembly(),
        .settingsWrites = graph.settingsWrites(),
        .audioHandler = [owner] { return owner->audioHandler(); },
        .playbackAdjustments = [owner]() -> PlaybackAdjustmentController& { return owner->playbackAdjustments(); },
        .equalizer = [owner]() -> EqController& { return owner->equalizer(); },
    };
}

ServerSettingsViewModel::Deps serverSettingsDepsOf(AppGraph& graph)
{
    AppGraph* owner = &graph;
    // The sign-out service is fetched when a sign-out is asked for, not when the page opens.
    return {
        .serverConfig = graph.serverConfigState(),
        .activeServerAddress = graph.activeServerAddress(),
        .sessionTransitions = graph.sessionTransitions(),
        .signOut = [owner]() -> SignOutService& { return owner->signOutService(); },
    };
}

SettingsScreenModel::Deps settingsScreenDepsOf(AppGraph& graph)
{
    // Equalizer support is a snapshot of this moment; createSettingsScreen keeps the model's value
    // up to date afterwards.
    return {
        .database = graph.database(),
        .serverConfig = graph.serverConfigState(),
        .equalizerSupported = graph.equalizerCapabilities().supported,
    };
}

SyncSettingsViewModel::Deps syncSettingsDepsOf(AppGraph& graph)
{
    return {
        .database = graph.database(),
        .settings = graph.appSettings(),
        .librarySync = graph.librarySync(),
        .syncNetworkPolicy = graph.syncNetworkPolicy(),
        .serverConfig = graph.serverConfigState(),
        .settingsWrites = graph.settingsWrites(),
    };
}

ThemesSettingsViewModel::Deps themesSettingsDepsOf(AppGraph& graph)
{
    return {
        .database = graph.database(),
        .appearance = graph.appearance(),
        .settings = graph.appSettings(),
        .setupHighlights = graph.setupHighlights(),
        .settingsWrites = graph.settingsWrites(),
    };
}

ColorTuningController& colorTuningControllerOf(AppGraph& graph)
{
    // The name is the lookup key and has to stay different from those of the other controllers of
    // this type. One instance serves every panel on this graph, so a panel opened later works on
    // the same preview state.
    return graphChild<ColorTuningController>(graph, "colorTuningControllerProvider", [&graph] {
        return new ColorTuningController(colorTuningDepsOf(graph), {}, &graph);
    });
}

AppearanceLooksController& appearanceLooksControllerOf(AppGraph& graph)
{
    // The looks section, the cache page and the automatic looks all come here, so they act on one
    // controller.
    return graphChild<AppearanceLooksController>(graph, "appearanceLooksControllerProvider", [&graph] {
        return new AppearanceLooksController(appearanceLooksDepsOf(graph), {}, &graph);
    });
}

AutoLooksCoordinator& autoLooksCoordinatorOf(AppGraph& graph)
{
    // Making the coordinator leaves the looks controller to its own lookup, which the hook in the
    // dependencies performs.
    return graphChild<AutoLooksCoordinator>(graph, "autoLooksCoordinatorProvider", [&graph] {
        return new AutoLooksCoordinator(autoLooksDepsOf(graph), &graph);
    });
}

SettingsScreens::SettingsScreens(AppGraph& graph, SettingsScreensContext context, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , context_(std::move(context))
{
}

PlaybackSettingsViewModel* SettingsScreens::createPlaybackSettingsScreen(QObject* screen, const QString& location)
{
    PlaybackSettingsViewModel::Inputs inputs;
    // True when the location's query says focus=replayGain, in exactly this spelling. A location
    // without `focus` gives an empty optional, which compares unequal and leaves the page
    // unfocused.
    inputs.focusReplayGain =
        AppLocation::parse(location).queryValue(QStringLiteral("focus")) == std::optional<QString>(QStringLiteral("replayGain"));
    auto* model = new PlaybackSettingsViewModel(playbackSettingsDepsOf(graph_), std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

AboutViewModel* SettingsScreens::createAboutScreen(QObject* screen)
{
    auto* model = new AboutViewModel(aboutDepsOf(graph_), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

PrivacyViewModel* SettingsScreens::createPrivacyScreen(QObject* screen)
{
    // This page takes the update endpoints and the default integration hosts instead of a
    // dependency set, as it needs nothing else of the graph.
    auto* model = new PrivacyViewModel(graph_.updateEndpoints(), IntegrationHosts::defaults(), {}, screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ServerSettingsViewModel* SettingsScreens::createServerSettingsScreen(QObject* screen)
{
    // Asked of the context for each page and moved into the model, so this method keeps no share
    // in it.
    std::shared_ptr<ServerConnectionService> connection = context_.connectionService();
    auto* model = new ServerSettingsViewModel(serverSettingsDepsOf(graph_), std::move(connection), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

CacheSettingsViewModel* SettingsScreens::createCacheSettingsScreen(QObject* screen)
{
    auto* model = new CacheSettingsViewModel(cacheSettingsDepsOf(graph_), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

SettingsScreenModel* SettingsScreens::createSettingsScreen(QObject* screen)
{
    // The hooks below take copies of what they need from the context, so none of them refers back
    // to this object.
    ShellRequests* requests = &context_.requests;
    const RequiredHook<AppShellState*()> shell = context_.shell;
    const RequiredHook<NavContext()> navContext = context_.navContext;
    SettingsScreenModel::Hooks hooks{
        .openPage =
            [shell, navContext](const QString& segment) {
                const QMetaEnum pages = QMetaEnum::fromType<SettingsPage>();
                // The enum's own list of keys is walked to turn a segment back into its page, so a
                // page added to the enum is found once settingsPageSegment knows it. A segment
                // that fits no page falls out of the loop and opens nothing.
                for (int i = 0; i < pages.keyCount(); ++i) {
                    const auto page = SettingsPage(pages.value(i));
                    if (settingsPageSegment(page) != segment) {
                        continue;
                    }
                    // The shell's equalizer opener knows the Mini Player.
                    if (page == SettingsPage::equalizer && shell()) {
                        shell()->openEqualizer();
                    } else {
                        NavService(navContext()).openSettingsPage(page);
                    }
                    // The first match ends the search; two keys with the same value would
                    // otherwise open the page twice.
                    return;
                }
            },
        .openQuickCustomization = [navContext] { NavService(navContext()).go(QStringLiteral("/onboarding?review=1")); },
        .scrollToTopRequest = [requests] { return requests->settingsScrollToTop(); },
    };
    auto* model = new SettingsScreenModel(settingsScreenDepsOf(graph_), std::move(hooks), screen);
    // The badges follow the highlights from here on, so an entry's tag can change while the page
    // is open.
    followSetupHighlightBadges(*model, graph_.setupHighlights());
    // The equalizer entry follows the engine that is attached now.
    AppGraph* graph = &graph_;
    QObject::connect(&graph_.audioHandlerState(), &AudioHandlerStateController::changed, model,
                     [model, graph] { model->setEqualizerSupported(graph->equalizerCapabilities().supported); });
    // Read again once the connection stands, so that an engine attached since the dependencies
    // were collected is not missed.
    model->setEqualizerSupported(graph_.equalizerCapabilities().supported);
    // The signal carries every kind of shell request, so the other kinds are filtered out. The
    // model then gets the present value of the request, the same one the hook gives it.
    QObject::connect(requests, &ShellRequests::requested, model, [model, requests](ShellRequest request) {
        if (request == ShellRequest::settingsScrollToTop) {
            model->scrollToTopRequest(requests->settingsScrollToTop());
        }
    });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

SyncSettingsViewModel* SettingsScreens::createSyncSettingsScreen(QObject* screen)
{
    const RequiredHook<AppShellState*()> shell = context_.shell;
    SyncSettingsViewModel::Hooks hooks{
        .confirm = context_.confirm,
        .notice =
            [shell](const QString& message) {
                // The shell is looked up when the message comes; with none shown the message is
                // dropped. The notice stays for two seconds.
                if (AppShellState* state = shell()) {
                    showAppNotice(state->notices(), message, AppNoticeLevel::info, std::chrono::seconds(2));
                }
            },
    };
    auto* model = new SyncSettingsViewModel(syncSettingsDepsOf(graph_), std::move(hooks), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

InterfaceSettingsViewModel* SettingsScreens::createInterfaceSettingsScreen(QObject* screen, const QString& location)
{
    InterfaceSettingsViewModel::Inputs inputs;
    // Same rule as the playback page's focus: the query value has to be exactly libraryPages, and
    // a missing one counts as no focus.
    inputs.focusLibraryPages = AppLocation::parse(location).queryValue(QStringLiteral("focus"))
                            == std::optional<QString>(QStringLiteral("libraryPages"));
#ifdef TARLO_SHOW_LANGUAGE_SETTINGS
    // Builds without this definition leave the member at its default.
    inputs.showLanguage = true;
#endif
    auto* model = new InterfaceSettingsViewModel(interfaceSettingsDepsOf(graph_), inputs, screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

AppearanceLooksOptionModel* SettingsScreens::createLooksOption(QObject* section)
{
    const RequiredHook<AppShellState*()> shell = context_.shell;
    AppGraph* graph = &graph_;
    // Shared because the closure below may be copied with the inputs: the copies then add to one
    // record of the visit instead of each having its own.
    const auto visit = std::make_shared<AppearanceVisitScope>();
    // Taken in before the model exists, so the tags pending at opening are on record even if they
    // are marked as seen before the model first asks.
    visit->absorb(pendingSetupHighlightsOf(graph_.setupHighlights()));
    AppearanceLooksOptionModel::Inputs inputs{
        .notify =
            [shell](AppearanceLooksOptionModel::Notice notice) {
                AppShellState* state = shell();
                if (!state) {
                    return;
                }
                // Just the word "error" gives an error notice; any other level, also an unknown
                // one, is shown as information.
                const AppNoticeLevel level =
                    notice.level == QLatin1String("error") ? AppNoticeLevel::error : AppNoticeLevel::info;
                showAppNotice(state->notices(), notice.message, level,
                              notice.duration.value_or(AppNoticeController::kDefaultDuration), notice.actionLabel,
                              notice.onAction);
            },
        // The page's visit: a tag shown when the page opened stays until it
        // closes, also after the heading was recorded as seen.
        .isNew =
            [graph, visit] {
                const QSet<SetupHighlight> pending = pendingSetupHighlightsOf(graph->setupHighlights());
                // Absorbing at each question also takes in a highlight that became pending after
                // the page opened, and from then on it counts for this visit.
                visit->absorb(pending);
                return isSetupHighlightNew(visit.get(), pending, SetupHighlight::appearanceLooks);
            },
    };
    // The controller is the graph's shared one, while this model belongs to the section: closing
    // the section ends the model and leaves the looks as they are.
    auto* model = new AppearanceLooksOptionModel(appearanceLooksControllerOf(graph_), std::move(inputs), section);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

PresetPickerModel* SettingsScreens::createLooksPicker(AppearanceLooksOptionModel* looks)
{
    // QML can pass null here; without an option model there is nothing to pick from, so no picker
    // is made.
    if (!looks) {
        return nullptr;
    }
    PresetPickerLabels labels;
    labels.fieldLabel = QStringLiteral("Look");
    labels.custom = QStringLiteral("Custom");
    labels.actionsTooltip = QStringLiteral("Look Actions");
    labels.saveNew = QStringLiteral("Save Current as New Look");
    labels.rename = QStringLiteral("Rename");
    labels.nameLabel = QStringLiteral("Look Name");
    labels.updateNamed = &AppearanceLooksOptionModel::updateLabel;
    labels.renameNamed = &AppearanceLooksOptionModel::renameLabel;
    labels.deleteNamed = &AppearanceLooksOptionModel::deleteLabel;
    labels.deleteConfirm = &AppearanceLooksOptionModel::deleteConfirm;
    labels.discardConfirm = &AppearanceLooksOptionModel::discardConfirm;
    // The picker is a child of the option model. A QObject clears its guarded pointers before it
    // deletes its children, so a callback that comes during that teardown finds none and does
    // nothing.
    const QPointer<AppearanceLooksOptionModel> option(looks);
    PresetPickerCallbacks callbacks;
    callbacks.onSelected = [option](QString id) {
        if (option) {
            option->choose(id);
        }
    };
    callbacks.onUpdate = [option](QString id) {
        if (option) {
            option->update(id);
        }
    };
    // Once the option model is gone this ends without a text and saves nothing; otherwise the text
    // the option model gives is passed through unchanged.
    callbacks.onSaveNew = [option](QString name) -> QCoro::Task<std::optional<QString>> {
        if (!option) {
            co_return std::nullopt;
        }
        co_return co_await option->saveAsNewText(name);
    };
    callbacks.onRename = [option](QString id, QString name) -> QCoro::Task<std::optional<QString>> {
        if (!option) {
            co_return std::nullopt;
        }
        co_return co_await option->renameText(id, name);
    };
    // A vanished option model turns this into a task that ends at once, so an awaiting picker is
    // not left hanging.
    callbacks.onDiscard = [option](QString id) -> QCoro::Task<void> {
        if (option) {
            co_await option->discardNow(id);
        }
    };
    callbacks.onDelete = [option](QString id) -> QCoro::Task<void> {
        if (option) {
            co_await option->removeNow(id);
        }
    };
    auto* picker = new PresetPickerModel(std::move(labels), std::move(callbacks), looks);
    // The whole input is rebuilt from the option model each time, entries in its order, so no
    // difference to the previous input has to be worked out.
    const auto feed = [option, picker] {
        if (!option) {
            return;
        }
        PresetPickerInput input;
        for (const AppearanceLook& look : option->entries()) {
            input.entries.push_back(PresetPickerEntry{.id = look.id, .label = look.name});
        }
        // The option model says "none" with an empty id, the picker with an absent one. An empty
        // originId thus arrives as no origin, while "a1" arrives as "a1".
        const auto some = [](const QString& id) { return id.isEmpty() ? std::nullopt : std::optional<QString>(id); };
        input.selectedId = some(option->selectedId());
        input.originId = some(option->originId());
        // Actions aim at the current look, which is asked for separately from the selection and
        // the origin, so the three ids need not agree.
        input.actionTargetId = some(option->currentId());
        input.defaultIcon = QStringLiteral("style");
        input.keyPrefix = QStringLiteral("appearanceLook");
        picker->setInput(std::move(input));
    };
    QObject::connect(looks, &AppearanceLooksOptionModel::changed, picker, feed);
    // The signal brings later changes alone; without this call the picker would have no entries
    // until the first one.
    feed();
    QQmlEngine::setObjectOwnership(picker, QQmlEngine::CppOwnership);
    return picker;
}

ColorTuningPanelModel* SettingsScreens::createColorTuningPanel(QObject* panel, bool looksHint)
{
    AppearanceCells& appearance = graph_.appearance();
    // Can be null; the stored seed then stands in for the album-art accent, and there is no accent
    // signal to follow.
    DynamicAccentCells* accent = context_.accent;
    // The platform brightness as it was when the panel opened.
    const bool platformDark = appearance.platformBrightnessDark().value();
    // A snapshot taken from the cells at each call. Any cell read here must also be in the list of
    // connections further down, or the panel would go on working on an old basis.
    const auto basis = [&appearance, accent, platformDark] {
        const ThemeMode mode = appearance.themeMode().value();
        const bool oledForAuto = appearance.oledForAuto().value();
        const bool dark =
            ThemesSettingsViewModel::brightnessShownDark(mode, appearance.effectiveDark().value(), platformDark);
        // An accent that exists decides alone, even when it has no seed; the stored seed is not
        // tried after it. With no seed from the chosen source, the basis carries 0xFFFFFFFF.
        const std::optional<qint64> seed = accent ? accent->effectiveSeed() : appearance.colorSchemeSeed().value();
        // `oledNow` depends on the brightness shown, `oledInDark` does not. With mode system and
        // oledForAuto set, `oledInDark` is true even while the light theme shows; with mode dark
        // it is false whatever oledForAuto says.
        return ColorTuningBasis{
            .seed = quint32(seed.value_or(0xFFFFFFFFLL)),
            .style = appearance.effectiveColorStyle().value(),
            .dark = dark,
            .oledNow = ThemesSettingsViewModel::oledInEffectFor(mode, oledForAuto, dark),
            .oledInDark = mode == ThemeMode::oled || (mode == ThemeMode::system && oledForAuto)};
    };
    ColorTuningController& controller = colorTuningControllerOf(graph_);
    // The controller lives on the graph and not with the panel, so the callbacks check that it is
    // still there.
    const QPointer<ColorTuningController> tuner(&controller);
    ColorTuningPanelModel::Callbacks callbacks;
    callbacks.preview = [tuner](const ColorTuning& tuning) {
        if (tuner) {
            tuner->preview(tuning);
        }
    };
    // Drops the preview without storing anything; storing is left to `commit`.
    callbacks.onPreviewEnd = [tuner] {
        if (tuner) {
            tuner->clearPreview();
        }
    };
    // Two lifetimes matter for a commit: the context's owner, without which no write is started,
    // and the panel, whose closing silences the failure notice but does not stop the write.
    const QPointer<QObject> owner(&context_.owner);
    const QPointer<QObject> host(panel);
    const RequiredHook<AppShellState*()> shell = context_.shell;
    // The write runs among the graph's settings writes, so it does not depend on the panel staying
    // open.
    TrackedTasks* writes = &graph_.settingsWrites();
    callbacks.commit = [owner, tuner, host, shell, writes](const ColorTuning& tuning) {
        if (!tuner) {
            return;
        }
        // The tuning is copied because the parameter is a reference that is good for this call
        // alone, while the work can run on after it.
        std::function<QCoro::Task<void>()> work = [owner, tuner, host, shell, tuning]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<PresetFailure>> commit = tuner->commit(tuning);
            const std::optional<PresetFailure> failure = co_await std::move(commit);
            // Only while the page that asked is still shown.
            AppShellState* state = failure && owner && host ? shell() : nullptr;
            if (state) {
                showAppNotice(state->notices(), presetFailureMessage(*failure), AppNoticeLevel::error);
            }
        };
        // Hands over a function and not a started task: the commit begins when the tracker runs
        // it.
        if (owner) {
            writes->start(std::move(work), QStringLiteral("Colour tuning"));
        }
    };
    // The tuning the application shows: the preview while there is one.
    auto* model = new ColorTuningPanelModel(appearance.effectiveColorTuning().value(), basis(), std::move(callbacks),
                                            looksHint, panel ? panel : &context_.owner);
    model->setPreviewTools(themePreviewTools());
    QPointer<ColorTuningPanelModel> made(model);
    // Fires for a running preview as well as for a stored tuning, since the effective value covers
    // both; the model has to accept its own previews coming back.
    QObject::connect(&appearance.effectiveColorTuning(), &StateCell::changed, model, [made, &appearance] {
        if (made) {
            made->tuningChanged(appearance.effectiveColorTuning().value());
        }
    });
    const auto rebase = [made, basis] {
        if (made) {
            made->basisChanged(basis());
        }
    };
    // These five are the cells the basis reads. The platform brightness is missing on purpose: it
    // was fixed when the panel opened. One change of theme can touch several cells and send the
    // basis more than once, complete each time.
    for (StateCell* cell : std::initializer_list<StateCell*>{&appearance.effectiveColorStyle(), &appearance.themeMode(),
                                                             &appearance.oledForAuto(), &appearance.effectiveDark(),
                                                             &appearance.colorSchemeSeed()}) {
        QObject::connect(cell, &StateCell::changed, model, rebase);
    }
    // The album-art seed is no cell of the list above, so it needs a connection of its own.
    if (accent) {
        QObject::connect(accent, &DynamicAccentCells::effectiveSeedChanged, model, rebase);
    }
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ThemesSettingsViewModel* SettingsScreens::createThemesSettingsScreen(QObject* screen)
{
    const RequiredHook<AppShellState*()> shell = context_.shell;
    DynamicAccentCells* accent = context_.accent;
    AppGraph* graph = &graph_;
    ThemesSettingsViewModel::Hooks hooks{
        .confirm = context_.confirm,
        .success =
            [shell](const QString& message) {
                // A success message needs a shell to show it; with none, it is dropped.
                if (AppShellState* state = shell()) {
                    replaceWithSuccessNotice(state->notices(), message);
                }
            },
        .previews = themePreviewTools(),
        // Without the album-art accent, the stored seed.
        .effectiveSeed =
            [accent, graph] {
                // Asked at each call, so the page sees the accent of the artwork shown at that
                // moment. An accent without a seed gives none and does not fall back to the stored
                // one.
                return accent ? accent->effectiveSeed() : graph->appearance().colorSchemeSeed().value();
            },
    };
    auto* model = new ThemesSettingsViewModel(themesSettingsDepsOf(graph_), std::move(hooks), screen);
    // Without an accent nothing is connected here, and the hook above reads the stored seed.
    if (accent) {
        QObject::connect(accent, &DynamicAccentCells::effectiveSeedChanged, model, &ThemesSettingsViewModel::seedChanged);
    }
    // Chips preview the accent their colour makes under the current style
    // and tuning; untouched, they show the colour itself.
    AppearanceCells* cells = &graph_.appearance();
    const QPointer<ThemesSettingsViewModel> made(model);
    // Replaces the grid's tint as a whole, because the function it installs holds the style and
    // adjustment of the moment it was made and would never see a later change.
    auto retint = [cells, made] {
        if (!made) {
            return;
        }
        const TarloColorStyle style = cells->colorStyle().value();
        const ColorAdjustment adjustment = ColorAdjustment::fromTuning(cells->effectiveColorTuning().value(), true);
        // The plain colours need three things at once: neutral style, zero adjustment and
        // accent-coloured controls. Neutral style with a zero adjustment but another control
        // colour still gets a tint, which is why isZero alone does not decide.
        if (style == TarloColorStyle::neutral && adjustment.isZero()
            && adjustment.controlColor == TarloControlColor::accent) {
            made->accentGrid()->setTint({});
            return;
        }
        // For a chip's colour this builds a full scheme and keeps its primary, so the chip shows
        // the accent that choosing it would give.
        made->accentGrid()->setTint([adjustment, style](quint32 colour) {
            return buildStyledColorScheme(adjustment, true, colour, style).primary;
        });
    };
    QObject::connect(&cells->colorStyle(), &StateCell::changed, model, retint);
    QObject::connect(&cells->effectiveColorTuning(), &StateCell::changed, model, retint);
    // Sets the first tint, as the two connections report later changes alone.
    retint();
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

CheckForUpdatesButtonModel* SettingsScreens::createCheckForUpdatesButton(QObject* button)
{
    // The button itself is the parent, so each button has its own model and takes it along when it
    // goes.
    auto* model = new CheckForUpdatesButtonModel(checkForUpdatesButtonDepsOf(graph_), button);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

DesktopSettingsViewModel* SettingsScreens::createDesktopSettingsScreen(QObject* screen)
{
    // This build is the desktop application.
    auto* model = new DesktopSettingsViewModel(desktopSettingsDepsOf(graph_), context_.window, true, screen);
    // The opener navigates through the context, so it is tied to the context's owner and does
    // nothing once that has gone.
    const QPointer<QObject> owner(&context_.owner);
    model->setOpenShortcuts([owner, navContext = context_.navContext] {
        if (owner) {
            NavService(navContext()).openSettingsPage(SettingsPage::shortcuts);
        }
    });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

DesktopShortcutCapture* SettingsScreens::createShortcutsScreen(QObject* screen)
{
#ifdef Q_OS_MACOS
    // Chosen when the application is built, not while it runs.
    constexpr auto platform = DesktopShortcutCapture::Platform::apple;
#else
    constexpr auto platform = DesktopShortcutCapture::Platform::other;
#endif
    // The shortcuts are asked of the context on each opening, so the page is given those in force
    // at that time.
    auto* model = new DesktopShortcutCapture(context_.shortcuts(), platform, screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

QList<AboutLegalRow> SettingsScreens::aboutLegalRows() const
{
    // The namespace is needed: inside this method the bare name means the member itself, which
    // would call itself without end.
    return tarlo::aboutLegalRows();
}

void SettingsScreens::openAboutLegalRow(AboutLegalLink link)
{
    // The list of links is the source of target and label. A link that is not in it opens nothing
    // and shows no notice.
    for (const AboutLink& entry : aboutLegalLinks()) {
        if (entry.link == link) {
            launchExternalUriOrNotify(entry.target, entry.label, [shell = context_.shell](const QString& message) {
                // The shell is asked for when the message arrives and not at the click, since
                // another may be shown by then, or none.
                if (AppShellState* shown = shell()) {
                    showAppNotice(shown->notices(), message, AppNoticeLevel::error);
                }
            });
            return;
        }
    }
}

QList<AboutLicenseRow> SettingsScreens::licenseEntries() const
{
    QList<AboutLicenseRow> entries;
    // Collected anew on each call. Packages that share a text stay in one row: an entry for "a"
    // and "b" becomes the row "a, b" with that text once.
    for (const LicenseEntry& entry : LicenseRegistry::collect()) {
        entries.append({entry.packages.join(QStringLiteral(", ")), entry.text});
    }
    return entries;
}

bool SettingsScreens::syncNetworkMetered() const
{
    // Read at the moment of the call; QML gets no signal from here when the network changes, so it
    // has to ask again before it relies on the answer.
    return graph_.syncNetworkPolicy().value().metered;
}

void SettingsScreens::openLibraryRebuildForCacheReset(bool meteredAllowed)
{
    // Resets nothing by itself: the reason and the consent to a metered network travel in the
    // location, for the rebuild screen to act on. Without a router the call does nothing.
    if (AppRouter* router = context_.navContext().router) {
        router->go(requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::manualCacheReset, meteredAllowed));
    }
}

UpdateCheckActions& SettingsScreens::refreshUpdateChecks()
{
    // Made on the first call and kept, so later refreshes share one chain, together with the store
    // chosen at that time.
    if (refreshUpdateChecks_) {
        return *refreshUpdateChecks_;
    }
    UpdateCheckStore* store = graph_.updates().checkStore();
    if (!store) {
        // No check built in: nothing is ever announced, but the chain needs one.
        refreshCheckStore_ = std::make_unique<UpdateCheckStore>();
        // The substitute is held by a member, so it does not end with this call while the kept
        // chain goes on using it.
        store = refreshCheckStore_.get();
    }
    // A check can end after these screens are gone, so both closures test this pointer before they
    // touch the object.
    QPointer<SettingsScreens> self(this);
    UpdateCheckActionPorts ports = updateCheckPortsOf(
        graph_.updates(), graph_.integrations(),
        [self](QString message, QString level, int durationMs, QString actionLabel, std::function<void()> action) {
            AppShellState* shell = self ? self->context_.shell() : nullptr;
            if (!shell) {
                return;
            }
            // A duration of 4000 shows the notice for four seconds; 0 or a negative number means
            // the default duration. An empty label means a notice without an action button.
            showAppNotice(shell->notices(), message, AppNoticeController::levelOf(level),
                          durationMs > 0 ? std::chrono::milliseconds(durationMs) : AppNoticeController::kDefaultDuration,
                          actionLabel.isEmpty() ? std::nullopt : std::optional<QString>(actionLabel), std::move(action));
        },
        [self](UpdateInfo update) {
            if (!self) {
                return;
            }
            // No dialog may come back, and then nothing is announced. Ownership is settled before
            // the signal, so QML never receives a dialog that its garbage collector could delete.
            if (QObject* dialog = makeUpdateDialog(self->graph_.updates(), update, self.data())) {
                QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
                emit self->updateDialogRequested(dialog);
            }
        });
    // The ports are moved in and the chain is stored before it is returned, so the reference given
    // out is valid as long as these screens.
    refreshUpdateChecks_ = std::make_unique<UpdateCheckActions>(*store, std::move(ports));
    return *refreshUpdateChecks_;
}

void SettingsScreens::checkForUpdatesOnRefresh(QObject* caller, bool showNotice)
{
    // Returns at once while the check runs on by itself; QML has nothing to wait for, and the
    // outcome comes back through the notice and dialog closures of the chain.
    launchDetached(refreshUpdateChecks().checkForUpdatesOnRefresh(caller, showNotice),
                   QStringLiteral("Pull-to-refresh update check"));
}

} // namespace tarlo
