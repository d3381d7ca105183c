#pragma once

#include "app/wiring/screens_singleton.h"

#include "app/root/desktop_settings_view_model.h"
#include "features/settings/presentation/about_links.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "features/settings/presentation/auto_looks_coordinator.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "features/settings/presentation/check_for_updates_button.h"
#include "features/settings/presentation/color_tuning_controller.h"
#include "features/settings/presentation/interface_settings_view_model.h"
#include "features/settings/presentation/playback_settings_view_model.h"
#include "features/settings/presentation/playback_trace.h"
#include "features/settings/presentation/server_settings_view_model.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "features/settings/presentation/sync_settings_view_model.h"
#include "features/settings/presentation/themes_settings_view_model.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/presentation/update_check_actions.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarlo {

class AppGraph;
class AppShellState;
class AppearanceLooksOptionModel;
class ColorTuningPanelModel;
class DesktopShortcutBindingsNotifier;
class DesktopShortcutCapture;
class DesktopWindowController;
class DynamicAccentCells;
class PresetPickerModel;
class PrivacyViewModel;
class ServerConnectionService;
class ShellRequests;
struct NavContext;

// What the settings pages and their controllers read of the graph. The
// graph must outlive everything made with the results.
PlaybackTraceSources playbackTraceSourcesOf(AppGraph& graph);
AboutViewModel::Deps aboutDepsOf(AppGraph& graph);
CheckForUpdatesButtonModel::Deps checkForUpdatesButtonDepsOf(AppGraph& graph);
DesktopSettingsViewModel::Deps desktopSettingsDepsOf(AppGraph& graph);
ColorTuningController::Deps colorTuningDepsOf(AppGraph& graph);
AppearanceLooksController::Deps appearanceLooksDepsOf(AppGraph& graph);
AutoLooksCoordinator::Deps autoLooksDepsOf(AppGraph& graph);
CacheSettingsViewModel::Deps cacheSettingsDepsOf(AppGraph& graph);
InterfaceSettingsViewModel::Deps interfaceSettingsDepsOf(AppGraph& graph);
PlaybackSettingsViewModel::Deps playbackSettingsDepsOf(AppGraph& graph);
ServerSettingsViewModel::Deps serverSettingsDepsOf(AppGraph& graph);
SettingsScreenModel::Deps settingsScreenDepsOf(AppGraph& graph);
SyncSettingsViewModel::Deps syncSettingsDepsOf(AppGraph& graph);
ThemesSettingsViewModel::Deps themesSettingsDepsOf(AppGraph& graph);

// The application's one of each, made on first use as the graph's child;
// each goes with the graph's settings.
ColorTuningController& colorTuningControllerOf(AppGraph& graph);
AppearanceLooksController& appearanceLooksControllerOf(AppGraph& graph);
// The root view asks for it at start.
AutoLooksCoordinator& autoLooksCoordinatorOf(AppGraph& graph);

// What the settings screens need of the root view's state.
struct SettingsScreensContext {
    // The shell mounted now; none outside the shell.
    RequiredHook<AppShellState*()> shell;
    // The router and overlays every navigation goes through.
    RequiredHook<NavContext()> navContext;
    // The shell's request counters, kept across shells.
    ShellRequests& requests;
    // The shell's question dialog; no shell, no.
    RequiredHook<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)> confirm;
    // The sign-in screen's connection test, also the server page's.
    RequiredHook<std::unique_ptr<ServerConnectionService>()> connectionService;
    // The album-art accent; none: the stored seed.
    DynamicAccentCells* accent;
    // The desktop window; none without one.
    DesktopWindowController* window;
    // The key bindings the shortcuts page edits.
    RequiredHook<DesktopShortcutBindingsNotifier&()> shortcuts;
    // Parent of what a caller made without one, and its lifetime: work that
    // finishes after it goes shows nothing.
    QObject& owner;
};

// The settings pages of the root view, each owned by the screen (or the
// section) that asked for it.
class SettingsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/settings/presentation/privacy_view_model.h")
    Q_MOC_INCLUDE("features/settings/presentation/appearance_looks_option.h")
    Q_MOC_INCLUDE("common_widgets/preset_picker_model.h")
    Q_MOC_INCLUDE("features/settings/presentation/color_tuning_panel.h")
    Q_MOC_INCLUDE("routing/desktop_shortcut_capture.h")
    // The About page's legal rows.
    Q_PROPERTY(QList<tarlo::AboutLegalRow> aboutLegalRows READ aboutLegalRows CONSTANT FINAL)
    // The licences registered at start-up; each read collects their texts,
    // so the About page reads them only while its licences page is open.
    Q_PROPERTY(QList<tarlo::AboutLicenseRow> licenseEntries READ licenseEntries CONSTANT FINAL)

public:
    SettingsScreens(AppGraph& graph, SettingsScreensContext context, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static SettingsScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<SettingsScreens>(engine); }

    // `location` may ask to focus the volume section ("focus=replayGain").
    Q_INVOKABLE tarlo::PlaybackSettingsViewModel* createPlaybackSettingsScreen(QObject* screen, const QString& location);
    Q_INVOKABLE tarlo::AboutViewModel* createAboutScreen(QObject* screen);
    Q_INVOKABLE tarlo::PrivacyViewModel* createPrivacyScreen(QObject* screen);
    Q_INVOKABLE tarlo::ServerSettingsViewModel* createServerSettingsScreen(QObject* screen);
    Q_INVOKABLE tarlo::ThemesSettingsViewModel* createThemesSettingsScreen(QObject* screen);
    Q_INVOKABLE tarlo::CacheSettingsViewModel* createCacheSettingsScreen(QObject* screen);
    // It follows the shell's scroll-to-top requests.
    Q_INVOKABLE tarlo::SettingsScreenModel* createSettingsScreen(QObject* screen);
    Q_INVOKABLE tarlo::SyncSettingsViewModel* createSyncSettingsScreen(QObject* screen);
    // `location` may ask to focus the library pages ("focus=libraryPages").
    Q_INVOKABLE tarlo::InterfaceSettingsViewModel* createInterfaceSettingsScreen(QObject* screen, const QString& location);
    // Its notices reach the shell's.
    Q_INVOKABLE tarlo::AppearanceLooksOptionModel* createLooksOption(QObject* section);
    Q_INVOKABLE tarlo::PresetPickerModel* createLooksPicker(tarlo::AppearanceLooksOptionModel* looks);
    Q_INVOKABLE tarlo::ColorTuningPanelModel* createColorTuningPanel(QObject* panel, bool looksHint);
    Q_INVOKABLE tarlo::CheckForUpdatesButtonModel* createCheckForUpdatesButton(QObject* button);
    Q_INVOKABLE tarlo::DesktopSettingsViewModel* createDesktopSettingsScreen(QObject* screen);
    Q_INVOKABLE tarlo::DesktopShortcutCapture* createShortcutsScreen(QObject* screen);
    QList<AboutLegalRow> aboutLegalRows() const;
    // Opens that link; a failure becomes the notice "Couldn't open <label>.".
    Q_INVOKABLE void openAboutLegalRow(tarlo::about_link_enums::AboutLegalLink link);
    QList<AboutLicenseRow> licenseEntries() const;
    // Whether the sync network policy reports a metered connection now.
    Q_INVOKABLE bool syncNetworkMetered() const;
    // After the storage page's questions: the rebuild screen for a manual
    // cache reset.
    Q_INVOKABLE void openLibraryRebuildForCacheReset(bool meteredAllowed);
    // The refresh gesture's update check: the library's announces a newly
    // found update once per version (`showNotice`), the home screen's does
    // not. Only while automatic update checks are allowed; returns at once.
    Q_INVOKABLE void checkForUpdatesOnRefresh(QObject* caller, bool showNotice);

signals:
    // An update dialog model (UpdateDownloadDialogModel) for the shell to show.
    void updateDialogRequested(QObject* dialog);

private:
    UpdateCheckActions& refreshUpdateChecks();

    AppGraph& graph_;
    SettingsScreensContext context_;
    // The refresh checks; the store before the checks that use it.
    std::unique_ptr<UpdateCheckStore> refreshCheckStore_;
    std::unique_ptr<UpdateCheckActions> refreshUpdateChecks_;
};

} // namespace tarlo
