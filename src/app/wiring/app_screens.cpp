/*
 * Builds the screen wirings of every feature and hands each one the parts of the root state it
 * needs, either directly or as small closures. The closures look up the router, shell and theme
 * when they are called, through a guarded pointer, so they follow the state as it changes and
 * notice when it has gone. Some wirings reach each other through members of this object, which is
 * why construction order and the time of the first call both matter. Once built, they are
 * installed together as singletons on the QML engine.
 */
#include "app/wiring/app_screens.h"

#include "app/wiring/playlist_dialogs.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/changelog_screens.h"
#include "app/wiring/downloads_screens.h"
#include "app/wiring/entity_menu_screens.h"
#include "app/wiring/equalizer_screens.h"
#include "app/wiring/home_screens.h"
#include "app/wiring/integrations_screens.h"
#include "app/wiring/library_screens.h"
#include "app/wiring/match_flow_screens.h"
#include "app/wiring/onboarding_screens.h"
#include "app/wiring/player_screens.h"
#include "app/wiring/playlist_screens.h"
#include "app/wiring/search_screens.h"
#include "app/wiring/server_screens.h"
#include "app/wiring/settings_screens.h"
#include "app/wiring/shell_screens.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/cover_art_image_services.h"
#include "routing/app_router.h"
#include "routing/nav_service.h"
#include "theme/dynamic_accent_cells.h"
#include "theme/tarlo_theme.h"

#include <QPointer>

namespace tarlo {

AppScreens::AppScreens(AppGraph& graph, TarloAppState& state)
    : graph_(graph)
{
    // The closures below can be held by long-lived wirings, so they test this pointer on each
    // call. The references passed straight from the state have no such test and rely on the state
    // outliving this object.
    const QPointer<TarloAppState> self(&state);
    // Asked for at each call rather than stored, so a shell that appears or is replaced later is
    // still found. Callers must accept null.
    const auto shell = [self]() -> AppShellState* { return self ? self->shellState() : nullptr; };
    // A navigation context has no empty form here, so a missing state throws, unlike the
    // neighbouring closures, which return null or do nothing.
    const auto navContext = [self] {
        if (!self) {
            throw std::logic_error("no app state");
        }
        return self->navContext();
    };
    const auto popOrGo = [self](const QString& fallback) {
        if (self) {
            self->nav()->popOrGo(fallback);
        }
    };
    // A page pushed above the current one, through the navigator.
    const auto navigate = [self](const QString& location) {
        if (self) {
            self->nav()->go(location);
        }
    };
    const auto makeTypeFilter = [self](const QString& path) -> TypeToFilter* {
        return self ? self->makeTypeFilter(path) : nullptr;
    };
    // Reads playlists_ at call time. That member is still null while the library and search
    // wirings are being built, so neither may call this from its constructor.
    const auto showAddToPlaylistSheet = [this](QObject* caller, const QStringList& songIds) {
        playlists_->showAddToPlaylistSheet(caller, songIds);
    };
    // Hands the caller its own service on each call, or null once the state is gone.
    const auto connectionService = [self]() -> std::unique_ptr<ServerConnectionService> {
        return self ? self->makeConnectionService() : nullptr;
    };

    player_ = std::make_unique<PlayerScreens>(
        graph, PlayerScreens::AppContext{
                   .fallbackOwner = state, .images = state.coverArtImages(), .accents = state.accent().sharedCache()});
    // The dialogs are reached through a closure so that building the menus doesn't create them;
    // the first menu that asks does.
    entityMenus_ = std::make_unique<EntityMenuScreens>(
        graph, EntityMenuScreens::AppContext{
                   .fallbackOwner = state,
                   .shell = shell,
                   .playlists = [this]() -> AddToPlaylistPort& { return playlistDialogs(); },
                   .navContext = navContext,
               });
    library_ = std::make_unique<LibraryScreens>(
        graph, LibraryScreens::Host{
                   .router = state.appRouter(),
                   .requests = state.shellRequests(),
                   .overlays = state.overlays(),
                   .navContext = navContext,
                   .shell = shell,
                   .makeTypeFilter = makeTypeFilter,
                   .showAddToPlaylistSheet = showAddToPlaylistSheet,
                   .pageTimers = state.pageTimers(),
               });
    // The preferred mix comes from the shell wiring, which is built last, so the closure tests
    // shell_ and gives null until then. The shell keyboard is likewise looked up on each call.
    search_ = std::make_unique<SearchScreens>(
        graph, SearchScreens::Host{
                   .lifetime = state,
                   .navContext = navContext,
                   .shell = shell,
                   .keyboard = [self]() -> ShellKeyboard* { return self ? self->shellKeyboard() : nullptr; },
                   .preferredMix = [this]() -> PreferredMix* { return shell_ ? shell_->preferredMix() : nullptr; },
                   .showAddToPlaylistSheet = showAddToPlaylistSheet,
                   .accent = state.accent(),
                   .opened =
                       [self](SearchScreenViewModel* page) {
                           if (self) {
                               self->searchPageOpened(page);
                           }
                       },
               });
    // The create-dialog closure calls back into the very object being constructed here. It works
    // only once the assignment to playlists_ is complete, so the constructor must store it and not
    // run it.
    playlists_ = std::make_unique<PlaylistScreens>(
        graph, PlaylistScreens::Host{
                   .router = state.appRouter(),
                   .navigate = navigate,
                   .makeTypeFilter = makeTypeFilter,
                   .dialogs = [this]() -> PlaylistDialogs* { return &playlistDialogs(); },
                   .showAddToPlaylistSheet = showAddToPlaylistSheet,
                   .showCreatePlaylistDialog = [this](QObject* caller) { playlists_->showCreatePlaylistDialog(caller); },
               });
    matchFlow_ = std::make_unique<MatchFlowScreens>(
        graph, MatchFlowScreens::Host{.navigate = navigate, .popOrGo = popOrGo});
    server_ = std::make_unique<ServerScreens>(
        graph, ServerScreens::Host{
                   .router = state.appRouter(),
                   .connectionService = connectionService,
                   .rebuildShown =
                       [self](RequiredLibraryRebuildScreenController* screen) {
                           if (self) {
                               self->rebuildScreenShown(screen);
                           }
                       },
               });
    // Passes the accent by address and the window as they are now, while the shell and the
    // shortcut bindings are fetched on demand. The shortcuts closure returns a reference, so with
    // no state left it can only throw.
    settings_ = std::make_unique<SettingsScreens>(
        graph, SettingsScreensContext{
                   .shell = shell,
                   .navContext = navContext,
                   .requests = state.shellRequests(),
                   .confirm = state.settingsConfirmation(),
                   .connectionService = connectionService,
                   .accent = &state.accent(),
                   .window = state.window(),
                   .shortcuts = [self]() -> DesktopShortcutBindingsNotifier& {
                       if (!self) {
                           throw std::logic_error("no app state");
                       }
                       return self->shortcutBindings();
                   },
                   .owner = state,
               });
    equalizer_ = std::make_unique<EqualizerScreens>(
        graph, EqualizerScreens::Host{.shell = shell, .popOrGo = popOrGo, .history = state.history()});
    downloads_ = std::make_unique<DownloadsScreens>(
        graph, DownloadsScreens::AppHooks{.showAddToPlaylistSheet = showAddToPlaylistSheet});
    // Home reaches two sibling wirings through this object: the changelog, which is not built yet
    // at this point, and the settings, which already are. Both members are read only when the
    // closures run.
    home_ = std::make_unique<HomeScreens>(
        graph, HomeScreensContext{
                   .router = state.appRouter(),
                   .requests = state.shellRequests(),
                   .navigate = navigate,
                   .openSearch =
                       [self](const QString& query) {
                           if (self) {
                               NavService(self->navContext()).openSearch(query);
                           }
                       },
                   .openAlbum =
                       [self](const QString& albumId, const QString& heroTag, const QString& name,
                              const QString& artistName) {
                           // Turns empty text into an absent value, so that the route carries no
                           // blank hints. With name "Blue" and empty artist and hero tag, the
                           // navigator gets no artist, no hero tag and "Blue"; note that it takes
                           // the artist before the tag and the name.
                           const auto given = [](const QString& text) {
                               return text.isEmpty() ? std::nullopt : std::optional(text);
                           };
                           if (self) {
                               self->nav()->openAlbum(albumId, given(artistName), given(heroTag), given(name));
                           }
                       },
                   .showError =
                       [self](const QString& message) {
                           // Notices belong to the shell, so with no shell up the message is
                           // dropped.
                           if (self && self->shellState()) {
                               showAppNotice(self->shellState()->notices(), message, AppNoticeLevel::error);
                           }
                       },
                   .openChangelog = [this](const QString& version) { changelog_->openChangelog(version); },
                   .checkForUpdatesOnRefresh =
                       [this](QObject* caller) { settings_->checkForUpdatesOnRefresh(caller, false); },
                   .colorStyle =
                       [self] {
                           // Falls back to the default style while there is no theme, so home
                           // always has colours to draw with.
                           return self && self->theme() ? self->theme()->theme().styleData
                                                        : TarloColorStyleData::defaults(false);
                       },
                   .reduceMotion = [self] { return self && self->reduceMotion(); },
               });
    integrations_ = std::make_unique<IntegrationsScreens>(graph);
    onboarding_ = std::make_unique<OnboardingScreens>(
        graph, OnboardingScreenHooks{
                   .go =
                       [self](const QString& target) {
                           if (self) {
                               self->appRouter().go(target);
                           }
                       },
                   .popOrGo = popOrGo,
                   .currentLocation = [self] { return self ? self->appRouter().location() : QString(); },
                   .precacheCover = [self](QString coverArtId, int size) -> QCoro::Task<bool> {
                       // The outer lambda is a plain function that returns a task. Only the inner
                       // one is a coroutine, and it captures nothing, so no suspended body reads
                       // self through a closure that may have been destroyed.
                       if (!self) {
                           return []() -> QCoro::Task<bool> { co_return false; }();
                       }
                       return self->coverArtImages().precacheCover(std::move(coverArtId), size);
                   },
               });
    changelog_ = std::make_unique<ChangelogScreens>(navContext);
    // Must come after settings_ is filled, because it is dereferenced here and the shell wiring
    // receives the reference.
    shell_ = std::make_unique<ShellScreens>(graph, state, *settings_);
}

// Defined here, where the wirings are complete types; the header only forward-declares them, and
// unique_ptr needs the full type to delete. Members go in reverse order of declaration, so the
// shell wiring is destroyed before the settings wiring it was given.
AppScreens::~AppScreens() = default;

void AppScreens::install(QQmlEngine& engine)
{
    // The casts give the list one element type. Each pointer was filled by the constructor, so
    // dereferencing it below is valid; a new wiring has to be added here too, or the engine gets
    // no instance of it.
    for (QObject* screens :
         {static_cast<QObject*>(changelog_.get()), static_cast<QObject*>(downloads_.get()),
          static_cast<QObject*>(entityMenus_.get()), static_cast<QObject*>(equalizer_.get()),
          static_cast<QObject*>(home_.get()), static_cast<QObject*>(integrations_.get()),
          static_cast<QObject*>(library_.get()), static_cast<QObject*>(matchFlow_.get()),
          static_cast<QObject*>(onboarding_.get()), static_cast<QObject*>(player_.get()),
          static_cast<QObject*>(playlists_.get()), static_cast<QObject*>(search_.get()),
          static_cast<QObject*>(server_.get()), static_cast<QObject*>(settings_.get()),
          static_cast<QObject*>(shell_.get())}) {
        installScreensSingleton(engine, *screens);
    }
}

// Creates the dialogs on first use and returns the same object afterwards. The reference stays
// valid for as long as this object lives, so closures may hand it out again.
PlaylistDialogs& AppScreens::playlistDialogs()
{
    if (!playlistDialogs_) {
        playlistDialogs_ = std::make_unique<PlaylistDialogs>(graph_);
    }
    return *playlistDialogs_;
}

} // namespace tarlo
