#pragma once

#include "app/root/app_bootstrap_overlay_state.h"
#include "app/root/database_repair_screen_state.h"
#include "app/root/login_screen_controller.h"
#include "app/root/required_library_rebuild_screen_controller.h"
#include "app/wiring/shell_command_host.h"
#include "common/required_hook.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/cover_art_image_services.h"
#include "common_widgets/song_playback_indicator.h"
#include "common_widgets/type_to_filter.h"
#include "features/server/data/server_connection_service.h"
#include "routing/app_shell_state.h"
#include "routing/nav_service.h"
#include "routing/navigation_history.h"
#include "routing/router_view_model.h"
#include "routing/shell_requests.h"
#include "routing/shell_scopes.h"
#include "theme/artwork_seed.h"
#include "theme/dynamic_accent_sources.h"
#include "theme/tarlo_theme_cache.h"
#include "theme/theme_object.h"
#include "theme/theme_selection.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

namespace tarlo {

class NowPlayingArtworkCache;

class PlatformMotionPreference;
class PreferredMix;
class SearchScreenViewModel;
struct NavContext;
class AppearanceCells;
class AppSettingsCell;
class SecureCredentialStore;
class ServerConfigNotifier;
class SessionGateCells;
class SessionTransitionController;
class TarloDatabase;
class AppRouter;
class CoverArtImageHub;
class DatabaseDamageNotifier;
class DatabaseRepairController;
class PlaybackAdjustmentPort;
class KeyboardDispatcher;
class ShellKeyboard;
class DesktopShortcutBindingsNotifier;
class DesktopWindowController;
class DynamicAccentCells;
class DynamicAccentSources;
class ShortcutBindingsStorage;

// The state of the root view: which application the window shows (the
// repair application while the database is damaged or being repaired, else
// the routed one), the theme built from the appearance cells, the router
// with the session redirects, the navigation history and the bootstrap
// overlay above it all.
class TarloAppState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON
    // Complete types for the declared QML type's properties and methods.
    Q_MOC_INCLUDE("common_widgets/entity_menu_view_model.h")
    Q_MOC_INCLUDE("common_widgets/genre_chips_model.h")
    Q_MOC_INCLUDE("common_widgets/now_playing_backdrop.h")
    Q_MOC_INCLUDE("common_widgets/preset_picker_model.h")
    Q_MOC_INCLUDE("common_widgets/refresh_pull_tracker.h")
    Q_MOC_INCLUDE("common_widgets/song_status_controls.h")
    Q_MOC_INCLUDE("routing/desktop_shortcut_capture.h")
    Q_PROPERTY(bool repairMode READ repairMode NOTIFY repairModeChanged)
    Q_PROPERTY(tarlo::ThemeData* theme READ theme NOTIFY themeChanged)
    // The theme on screen: the built one, or a step towards it while a
    // change animates.
    Q_PROPERTY(tarlo::ThemeData* shownTheme READ shownTheme NOTIFY shownThemeChanged)
    Q_PROPERTY(tarlo::ThemeData* repairTheme READ repairTheme NOTIFY themeChanged)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs NOTIFY themeChanged)
    Q_PROPERTY(int density READ density NOTIFY themeChanged)
    Q_PROPERTY(bool keepTitleVersionVisible READ keepTitleVersionVisible NOTIFY themeChanged)
    // The desktop asks for no animations (its portal's setting).
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString presentationLabel READ presentationLabel NOTIFY presentationChanged)
    Q_PROPERTY(tarlo::RouterViewModel* router READ router CONSTANT)
    // Every navigation of the views: tidies the interface, then moves the router.
    Q_PROPERTY(tarlo::NavService* nav READ nav CONSTANT)
    Q_PROPERTY(tarlo::NavigationHistoryNotifier* history READ historyObject CONSTANT)
    Q_PROPERTY(tarlo::AppBootstrapOverlayState* overlay READ overlay CONSTANT)
    Q_PROPERTY(tarlo::DatabaseRepairScreenState* repairScreen READ repairScreen CONSTANT)
    // What every song row's playback marker follows.
    Q_PROPERTY(tarlo::PlaybackIndicatorSource* playbackIndicators READ playbackIndicators CONSTANT)
    Q_PROPERTY(bool routeContentMounted READ routeContentMounted NOTIFY routeContentMountedChanged)

public:
    struct Options {
        // A diagnostics harness learns when the application is ready.
        std::function<void()> onReady = [] {};
        // The sign-in screen's connection test.
        std::function<std::unique_ptr<ServerConnectionService>()> connectionService = [] {
            return std::make_unique<SubsonicServerConnectionService>();
        };
    };

    // What the root view reads of the application's state: parts of the
    // graph, and wires to what it does there. Made by the app's wiring; each
    // part must outlive the state.
    struct Deps {
        TarloDatabase& database;
        ValueCell<PlaybackSnapshot>& playerState;
        CoverArtImageHubDeps coverArtImages;
        AlbumCardHub::Services albumCards;
        AppearanceCells& appearance;
        SessionTransitionController& sessionTransitions;
        AppSettingsCell& appSettings;
        // From its first call on, the automatic looks apply their Looks
        // for the life of the process.
        RequiredHook<void()> followAutoLooks;
        DynamicAccentSources::Deps accentSources;
        ValueCell<std::optional<QString>>& appLocale;
        SecureCredentialStore& secureStorage;
        SessionGateCells& sessionGates;
        ServerConfigNotifier& serverConfig;
        // The session's background work: started once a signed-in session
        // shows its shell, stopped at sign-out.
        RequiredHook<void()> startSessionServices;
        RequiredHook<void()> stopSessionServices;
        // What a navigation stores: the recent search, and the library
        // section by its key. Nothing once the graph is gone.
        RequiredHook<void(const QString& query)> recordRecentSearch;
        RequiredHook<void(const QString& section)> setLibrarySection;
    };

    struct Inputs {
        AudioBootstrapController* bootstrap = nullptr;
        DatabaseRepairController* repair = nullptr;
        DesktopWindowController* window = nullptr;
        BootstrapRecoveryActions recovery;
        Options options;
        // The image bytes of an artwork key, through the cover-art cache;
        // without it no artwork gives a seed.
        ArtworkBytesLoad artworkBytes;
        std::chrono::milliseconds slowStartDelay = AppBootstrapOverlayState::kSlowStartDelay;
        // The shell's seams with a default (its clock, its platform).
        AppShellOptions shellOptions;
        // The speed commands' adjustment controller; the graph's when none.
        PlaybackAdjustmentPort* playbackAdjustments = nullptr;
        // The pages' own waits (the related artists' catalogue wait, the
        // hydration watchdogs, filter delays); the system's timers when none.
        std::shared_ptr<ReachabilityTimerSource> pageTimers;
    };

    TarloAppState(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~TarloAppState() override;

    // Makes this the AppState singleton of the engine's views; it must
    // outlive the engine's use.
    void install(QQmlEngine& engine);
    // The AppState singleton: the state installed on the engine, or null
    // (a view tried without one).
    static TarloAppState* create(QQmlEngine* engine, QJSEngine*);

    bool repairMode() const { return repairMode_; }
    ThemeData* theme() const { return theme_; }
    ThemeData* shownTheme() const { return themeTransition_->shown(); }
    ThemeData* repairTheme() const { return repairTheme_; }
    int themeAnimationMs() const { return animationMs_; }
    int density() const { return density_; }
    bool keepTitleVersionVisible() const { return keepTitleVersion_; }
    bool reduceMotion() const;
    QString title() const { return QStringLiteral("Tarlo"); }
    QString presentationLabel() const;
    RouterViewModel* router() const { return routerView_.get(); }
    AppBootstrapOverlayState* overlay() const { return overlay_.get(); }
    DatabaseRepairScreenState* repairScreen() const { return repairScreen_.get(); }
    PlaybackIndicatorSource* playbackIndicators() const { return playbackIndicators_.get(); }

    AppRouter& appRouter() { return *router_; }
    NavigationHistoryNotifier& history() { return *history_; }
    // The shortcut bindings, kept for the whole run; loading starts with the first shell.
    DesktopShortcutBindingsNotifier& shortcutBindings() { return *shortcuts_; }
    // libraryTypeFilterOwnersProvider: the list screens that hold typed filter text.
    LibraryTypeFilterOwners& typeFilterOwners() { return *typeFilterOwners_; }
    NavigationHistoryNotifier* historyObject() const { return history_.get(); }
    // The request counters and the back-to-exit stamp, kept across shells.
    ShellRequests& shellRequests() { return *requests_; }
    TarloThemeCache& themeCache() { return cache_; }
    // What the cover views load through; its provider goes into the engine.
    CoverArtImageHub& coverArtImages() { return *coverArtImages_; }
    // What album cards share: settings, download badges, tints.
    AlbumCardHub& albumCards() { return *albumCards_; }
    DynamicAccentCells& accent() { return *accent_; }
    const ThemeCacheKey& themeKey() const { return key_; }
    SessionRoutePhase sessionPhase() const { return router_->redirectInputs().phase; }
    // Whether the router's pages are built under the splash: once the
    // session has chosen a route, or once the splash stops covering them
    // (it exits or is bypassed); true from then on. Until then the splash
    // alone is built, so a first start that ends at the sign-in screen never
    // builds the shell behind it.
    bool routeContentMounted() const { return routeContentMounted_; }

    // Root-view hooks of the platform.
    Q_INVOKABLE void platformBrightnessChanged(bool dark);
    Q_INVOKABLE void applicationResumed(bool dark);
    // The repair screen shows folders through this: one existing directory
    // given to the desktop's opener as its only argument.
    Q_INVOKABLE bool openDirectoryInFileManager(const QString& path) const;
    // The locale language of the settings, empty for the platform's own.
    QString localeLanguage() const { return localeLanguage_; }

    // The state of the shell mounted now, none outside the shell.
    AppShellState* shellState() const { return shell_.data(); }
    // A shell view was mounted with this state (which the view owns); it
    // goes when the router leaves the shell. The key bindings load from
    // the first.
    void shellMounted(AppShellState* shell);
    // The mounted shell's keyboard (commands and global keys), owned by its state.
    ShellKeyboard* shellKeyboard() const { return keyboard_.data(); }
    void shellKeyboardMade(ShellKeyboard* keyboard) { keyboard_ = keyboard; }
    // The shell's seams with a default, and the speed commands' adjustment
    // controller (none: the graph's).
    const AppShellOptions& shellOptions() const { return inputs_.shellOptions; }
    PlaybackAdjustmentPort* playbackAdjustments() const { return inputs_.playbackAdjustments; }
    // Where the list screens of the mounted shell register their
    // type-to-filter keys; none outside the shell.
    KeyboardDispatcher* keyboardDispatcher() const;

    // A pointer press: the back button steps the history back, the forward one forward.
    Q_INVOKABLE void pointerPressed(int buttons);
    // The history buttons' step: one back or forward, nothing in the Mini Player.
    Q_INVOKABLE void stepHistory(bool forward);
    // The rebuild screen shown now, none elsewhere.
    RequiredLibraryRebuildScreenController* rebuildScreen() const { return rebuildScreen_.data(); }

signals:
    void repairModeChanged();
    void themeChanged();
    void reduceMotionChanged();
    void shownThemeChanged();
    void sessionPhaseChanged();
    void presentationChanged();
    // A history step is about to move the router: the view drops the focus.
    void historyStepStarting();
    void routeContentMountedChanged();

public:
    // What the screens' wiring (src/app/wiring) reaches of the root view.
    // The shell's question dialog for a settings page; no shell, no.
    std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)> settingsConfirmation();
    // The router and overlays every navigation of the app state goes through.
    NavContext navContext();
    NavService* nav() const { return nav_.get(); }
    // A screen's type-to-filter: it takes keys while the router shows `path`.
    TypeToFilter* makeTypeFilter(const QString& path);
    // The player overlays, kept across shells.
    PlayerOverlayStack& overlays() { return *overlays_; }
    DesktopWindowController* window() const { return inputs_.window; }
    // The sign-in and server pages' connection test.
    std::unique_ptr<ServerConnectionService> makeConnectionService() const { return inputs_.options.connectionService(); }
    // The pages' own waits; none for the system's timers.
    std::shared_ptr<ReachabilityTimerSource> pageTimers() const { return inputs_.pageTimers; }
    // A search page was made: navigations that name a query reach it, and
    // one made before it existed lands now.
    void searchPageOpened(SearchScreenViewModel* page);
    // A rebuild screen was made: a step back may not leave it.
    void rebuildScreenShown(RequiredLibraryRebuildScreenController* screen);

private:
    void updateRepairMode();
    void updateRepairTheme();
    void showDiskFullNotice();
    void updateTheme();
    void updateSession();
    void updateLocale();
    void setPhase(SessionRoutePhase phase);
    void refreshRedirects(std::optional<SessionRoutePhase> phase);
    void updateRouteContent();
    void followSession();

    Deps deps_;
    Inputs inputs_;
    TarloThemeCache cache_;
    ThemeCacheKey key_;
    QPointer<ThemeData> theme_;
    QPointer<ThemeData> repairTheme_;
    ThemeTransition* themeTransition_ = nullptr;
    bool repairThemeDark_ = false;
    int animationMs_ = 200;
    QString localeLanguage_;
    int density_ = 0;
    bool keepTitleVersion_ = false;
    bool repairMode_ = false;
    QString presentationLabel_;
    std::unique_ptr<DatabaseDamageNotifier> damage_;
    std::unique_ptr<DynamicAccentCells> accent_;
    std::unique_ptr<PlatformMotionPreference> motion_;
    std::shared_ptr<NowPlayingArtworkCache> artworkCache_;
    // The artwork key whose blurred image failed, shared by the shell's backdrops.
    std::unique_ptr<CoverArtImageHub> coverArtImages_;
    std::unique_ptr<AlbumCardHub> albumCards_;
    std::unique_ptr<DynamicAccentSources> accentSources_;
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<RouterViewModel> routerView_;
    std::unique_ptr<NavigationHistoryNotifier> history_;
    // The storage first: the notifier's writes use it.
    std::unique_ptr<ShortcutBindingsStorage> shortcutStorage_;
    std::unique_ptr<DesktopShortcutBindingsNotifier> shortcuts_;
    std::unique_ptr<LibraryTypeFilterOwners> typeFilterOwners_ = std::make_unique<LibraryTypeFilterOwners>();
    std::unique_ptr<AppBootstrapOverlayState> overlay_;
    std::unique_ptr<DatabaseRepairScreenState> repairScreen_;
    std::unique_ptr<PlaybackIndicatorSource> playbackIndicators_;
    // The player overlays outlive a shell.
    std::unique_ptr<PlayerOverlayStack> overlays_;
    std::unique_ptr<ShellRequests> requests_;
    // Lives with the router: what it starts (the equalizer's way back) outlasts any view.
    std::unique_ptr<NavService> nav_;
    QPointer<AppShellState> shell_;
    QPointer<ShellKeyboard> keyboard_;
    // The open search page, and the search a navigation asked for before one
    // was made (filter, query).
    QPointer<SearchScreenViewModel> liveSearch_;
    std::optional<std::pair<std::optional<SearchResultType>, QString>> pendingSearch_;
    QPointer<RequiredLibraryRebuildScreenController> rebuildScreen_;
    bool phaseKnown_ = false;
    bool routeContentMounted_ = false;
};

// The platform's palette is a dark one.
bool platformPaletteIsDark();

// The QML types of the root view under the "Tarlo" import.
void registerRootTypes();

} // namespace tarlo
