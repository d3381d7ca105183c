#pragma once

#include "app/wiring/screens_singleton.h"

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
class EntityMenuScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("common_widgets/entity_menu_view_model.h")
    Q_MOC_INCLUDE("common_widgets/song_status_controls.h")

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

    EntityMenuScreens(AppGraph& graph, AppContext app, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static EntityMenuScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<EntityMenuScreens>(engine); }
    ~EntityMenuScreens();

    Q_INVOKABLE tarlo::EntityMenuViewModel* createEntityMenu(QObject* screen);
    Q_INVOKABLE tarlo::SongStatusSource* createSongStatusSource(QObject* screen);

private:
    EntityMenuActions& actions();

    AppGraph& graph_;
    AppContext app_;
    std::unique_ptr<NavService> nav_;
    std::unique_ptr<EntityMenuActions> actions_;
};

} // namespace tarlo
