#pragma once

#include <memory>

class QQmlEngine;

namespace tarlo {

class AppGraph;
class ChangelogScreens;
class DownloadsScreens;
class EntityMenuScreens;
class EqualizerScreens;
class HomeScreens;
class IntegrationsScreens;
class LibraryScreens;
class MatchFlowScreens;
class OnboardingScreens;
class PlayerScreens;
class PlaylistDialogs;
class PlaylistScreens;
class SearchScreens;
class ServerScreens;
class SettingsScreens;
class ShellScreens;
class TarloAppState;

// Every feature's screen wiring over the graph and the root view's state
// (its router, shell and overlays). Each is the QML singleton of its name
// that the feature's screens ask for their view-models, so a screen's QML
// names its own feature's wiring. Both the graph and the state must outlive it.
class AppScreens {
public:
    AppScreens(AppGraph& graph, TarloAppState& state);
    ~AppScreens();

    // Makes each wiring the singleton of the engine's views; this must
    // outlive the engine's use.
    void install(QQmlEngine& engine);

    ChangelogScreens& changelog() { return *changelog_; }
    DownloadsScreens& downloads() { return *downloads_; }
    EntityMenuScreens& entityMenus() { return *entityMenus_; }
    EqualizerScreens& equalizer() { return *equalizer_; }
    HomeScreens& home() { return *home_; }
    IntegrationsScreens& integrations() { return *integrations_; }
    LibraryScreens& library() { return *library_; }
    MatchFlowScreens& matchFlow() { return *matchFlow_; }
    OnboardingScreens& onboarding() { return *onboarding_; }
    PlayerScreens& player() { return *player_; }
    PlaylistScreens& playlists() { return *playlists_; }
    SearchScreens& search() { return *search_; }
    ServerScreens& server() { return *server_; }
    SettingsScreens& settings() { return *settings_; }
    ShellScreens& shell() { return *shell_; }

private:
    PlaylistDialogs& playlistDialogs();

    AppGraph& graph_;
    // The playlist sheets every feature's menus open; made with the first.
    std::unique_ptr<PlaylistDialogs> playlistDialogs_;
    std::unique_ptr<ChangelogScreens> changelog_;
    std::unique_ptr<DownloadsScreens> downloads_;
    std::unique_ptr<EntityMenuScreens> entityMenus_;
    std::unique_ptr<EqualizerScreens> equalizer_;
    std::unique_ptr<HomeScreens> home_;
    std::unique_ptr<IntegrationsScreens> integrations_;
    std::unique_ptr<LibraryScreens> library_;
    std::unique_ptr<MatchFlowScreens> matchFlow_;
    std::unique_ptr<OnboardingScreens> onboarding_;
    std::unique_ptr<PlayerScreens> player_;
    std::unique_ptr<PlaylistScreens> playlists_;
    std::unique_ptr<SearchScreens> search_;
    std::unique_ptr<ServerScreens> server_;
    std::unique_ptr<SettingsScreens> settings_;
    // After the settings wiring, whose update check the shell's refresh runs.
    std::unique_ptr<ShellScreens> shell_;
};

} // namespace tarlo
