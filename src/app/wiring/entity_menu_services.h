#pragma once

#include "features/library/presentation/entity_menu_actions.h"
#include "common_widgets/entity_menu_view_model.h"

#include <QPointer>

namespace tarlo {

class AppGraph;

// The menus' services that the state graph holds: the database (likes
// and ratings through the star-sync queue), the queue controller, the
// library sync's album prefetch, the download worker (with the quality
// step's dialogs over the caller), the song like shared with the playing
// song's controls and the playback handler's copy of it, and the notices
// above the caller. Its confirmation says no until the caller puts the
// shell's dialog in; the playlist dialog and navigation are the caller's
// to add.
EntityMenuServices entityMenuServicesOf(AppGraph& graph);
EntityMenuSources entityMenuSourcesOf(AppGraph& graph);

class NavService;

// "Open Artist" and "Open Album" through the navigator while it is there.
std::function<void(const QString& artistId, const std::optional<QString>& name)>
openArtistThrough(QPointer<NavService> nav);
std::function<void(const QString& albumId, const std::optional<QString>& artistName,
                   const std::optional<QString>& name)>
openAlbumThrough(QPointer<NavService> nav);

class AppShellState;
struct NavContext;

// A screen's genre chips: a tap opens the genre's page through the
// navigator, or, with the genres page switched off, says so over the screen.
GenreChipsModel* makeGenreChips(AppGraph& graph, std::function<NavContext()> navContext,
                                std::function<AppShellState*()> shell, QObject* screen);

// The menus' questions as the shell's dialog: no while no shell is open,
// so nothing is deleted unasked.
std::function<QCoro::Task<bool>(QObject* caller, ConfirmQuestion question)>
shellConfirmation(std::function<AppShellState*()> shell);

} // namespace tarlo
