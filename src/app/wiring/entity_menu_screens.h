#pragma once

#include "common/required_hook.h"
#include "routing/nav_service.h"

#include <QObject>

#include <memory>

namespace tarlo {

class AddToPlaylistPort;
class AppGraph;
class AppShellState;
class EntityMenuActions;
class EntityMenuViewModel;
class SongStatusSource;

// The song, album and artist menus and the song controls of every screen,
// over one set of actions made on first use.
class EntityMenuScreens {
public:
    // What the factories take from the root state.
    struct AppContext {
        // The owner of a view-model made for no screen.
        QObject& fallbackOwner;
        // The shell whose dialog asks before a download is deleted; none
        // while no shell is open.
        RequiredHook<AppShellState*()> shell;
        // The add-to-playlist dialog, made on first use.
        RequiredHook<AddToPlaylistPort&()> playlists;
        // "Open Album" and "Open Artist" of every menu go through the shell.
        RequiredHook<NavContext()> navContext;
    };

    EntityMenuScreens(AppGraph& graph, AppContext app);
    ~EntityMenuScreens();

    EntityMenuViewModel* createEntityMenu(QObject* screen);
    SongStatusSource* createSongStatusSource(QObject* screen);

private:
    EntityMenuActions& actions();

    AppGraph& graph_;
    AppContext app_;
    std::unique_ptr<NavService> nav_;
    std::unique_ptr<EntityMenuActions> actions_;
};

} // namespace tarlo
