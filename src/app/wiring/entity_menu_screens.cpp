/*
 * Makes the menu and song-status view-models for QML, which share one EntityMenuActions. The first
 * factory call builds the actions from the graph's services, with the confirmation and navigation
 * swapped for ones that reach the shell; later calls reuse them.
 */
#include "app/wiring/entity_menu_screens.h"

#include "app/wiring/entity_menu_services.h"
#include "common_widgets/entity_menu_view_model.h"
#include "common_widgets/song_status_controls.h"
#include "features/library/presentation/entity_menu_actions.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

EntityMenuScreens::EntityMenuScreens(AppGraph& graph, AppContext app, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , app_(std::move(app))
{
}

// Defined here because the unique_ptr needs EntityMenuActions as a complete type to delete it.
EntityMenuScreens::~EntityMenuScreens() = default;

EntityMenuActions& EntityMenuScreens::actions()
{
    if (!actions_) {
        EntityMenuServices services = entityMenuServicesOf(graph_);
        services.confirm = shellConfirmation(app_.shell.function());
        services.playlists = &app_.playlists();
        // Must come before the two open functions, which take only a weak pointer to the
        // navigator.
        nav_ = std::make_unique<NavService>(app_.navContext());
        services.openArtist = openArtistThrough(nav_.get());
        services.openAlbum = openAlbumThrough(nav_.get());
        actions_ = std::make_unique<EntityMenuActions>(std::move(services));
    }
    return *actions_;
}

EntityMenuViewModel* EntityMenuScreens::createEntityMenu(QObject* screen)
{
    auto* model =
        new EntityMenuViewModel(entityMenuSourcesOf(graph_), &actions(), screen ? screen : &app_.fallbackOwner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    GenreChipsModel* chips = makeGenreChips(graph_, app_.navContext.function(), app_.shell.function(), screen);
    // Moves the chips from the screen to the menu model, so they go when the menu does.
    chips->setParent(model);
    model->setGenreChipsModel(chips);
    return model;
}

SongStatusSource* EntityMenuScreens::createSongStatusSource(QObject* screen)
{
    auto* source =
        new SongStatusSource(entityMenuSourcesOf(graph_), &actions(), screen ? screen : &app_.fallbackOwner);
    // Gets the screen as it was passed, null included; the fallback owner serves only as parent.
    source->setScreen(screen);
    QQmlEngine::setObjectOwnership(source, QQmlEngine::CppOwnership);
    return source;
}

} // namespace tarlo
