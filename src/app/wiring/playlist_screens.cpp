/*
 * Builds the two playlist view-models for QML and fills their hooks with calls into the graph, the
 * router and the playlist dialogs. The detail page joins a playlist model, a view-model over it
 * and a type filter whose text flows into the view-model. Hooks reach the screen through a
 * QPointer and fetch the dialogs at each use, since either may go before a hook runs. Dialog and
 * download flows are launched detached, so the calls that start them do not wait for their end.
 * Both view-models get the QML screen as their parent and are marked as owned by C++.
 */
#include "app/wiring/playlist_screens.h"

#include "app/wiring/entity_menu_services.h"
#include "app/wiring/playlist_dialogs.h"
#include "app/wiring/playlists_page_inputs.h"
#include "app/wiring/player_wiring.h"
#include "common/detached_task.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/type_to_filter.h"
#include "features/player/data/queue_controller.h"
#include "features/playlists/presentation/playlist_detail_screen.h"
#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "features/playlists/presentation/playlists_page_model.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/playlist_search_cells.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"
#include "routing/app_notice_scope.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

PlaylistScreens::PlaylistScreens(AppGraph& graph, Host host, QObject* parent) : QObject(parent)
    , graph_(graph), host_(std::move(host)) {}

// Works in a fixed order: the inputs and model first, then the filter and the hooks that refer to
// it, then the view-model that takes them over, and last the connections that need the finished
// view-model.
PlaylistDetailViewModel* PlaylistScreens::createPlaylistDetailScreen(QObject* screen, const QVariantMap& params)
{
    // Copied into the hooks in place of the raw pointer, so each can tell whether the screen still
    // exists before it shows something over it.
    const QPointer<QObject> owner(screen);
    PlaylistDetailInputs inputs{
        .cells = &graph_.playlistSearch().playlists(),
        .actions = &graph_.playlistSearch().actions(),
        .viewer = [this]() -> std::optional<QString> {
            // A page still open at exit rebuilds after the graph let its
            // server configuration go.
            if (graph_.isDisposed()) {
                return std::nullopt;
            }
            const auto& server = graph_.serverConfigState().model();
            return server ? std::optional<QString>(server->username) : std::nullopt;
        },
        .showNotice =
            [owner](const PlaylistNotice& notice) {
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), notice.text,
                                  notice.level == PlaylistNoticeLevel::error ? AppNoticeLevel::error
                                                                             : AppNoticeLevel::info);
                }
            },
    };
    // A missing "id" gives an empty string here, not an error.
    const QString playlistId = params.value(QStringLiteral("id")).toString();
    auto model = std::make_unique<PlaylistDetailModel>(playlistId, std::move(inputs));
    // The hooks capture this pointer and the ones below instead of this, so they depend on the
    // graph and the router, not on the PlaylistScreens object.
    AppGraph* graph = &graph_;
    // Keys typed anywhere on the page filter its list.
    TypeToFilter* filter = host_.makeTypeFilter(AppLocation::parse(playlistLocation(playlistId)).path);
    // The filter is made before the view-model that will own it, and clearTypeFilter may be called
    // when it is gone; the guard then makes that call do nothing.
    QPointer<TypeToFilter> filterGuard(filter);
    ValueCell<bool>* downloadedOnly = &graph_.preferences().downloadedOnlyFilter();
    DownloadCells::SongIdsCell* downloaded = &graph_.downloads().downloadedSongIds();
    AppRouter* songRouter = &host_.router;
    PlaylistDetailHooks hooks{
        .play =
            [graph](QList<SongsTableData> songs, std::optional<QStringList> originalOrder) {
                QueueController* queue = &graph->queue().controller();
                QueuePlayOptions options;
                options.originalOrder = std::move(originalOrder);
                // The inner lambda copies songs and options, because the queue may run the action
                // after this hook has returned. The play, playFrom and queueSong hooks all go
                // through runAction, each with a name for its action.
                queue->runAction([queue, songs, options] { return queue->playSongs(songs, options); },
                                 QStringLiteral("replace"));
            },
        .downloadedOnly = [downloadedOnly] { return downloadedOnly->value(); },
        .downloadedIds = [downloaded] { return downloaded->state().value; },
        .downloadWatched = {downloadedOnly, downloaded},
        .tapPlay = [graph](QList<SongsTableData> songs,
                           int tapped) { playLocalSongInCollection(collectionPlaybackDepsOf(*graph), songs, tapped, true); },
        .downloadVisible =
            [dialogs = host_.dialogs, owner](const QString& id, const QStringList& songIds) {
                // dialogs() is asked at the moment of use because it gives none after the app
                // state went; a pointer kept from the page's creation could dangle.
                if (PlaylistDialogs* shown = dialogs(); shown && owner) {
                    launchDetached(shown->downloadPlaylist(owner, id, songIds),
                                   QStringLiteral("Downloading a playlist"));
                }
            },
        .clearTypeFilter =
            [filterGuard] {
                if (filterGuard) {
                    filterGuard->clearTypeFilter();
                }
            },
        .playFrom =
            [graph](QList<SongsTableData> songs, int start) {
                QueueController* queue = &graph->queue().controller();
                QueuePlayOptions options;
                // Differs from the play hook in that it sets where to start and leaves
                // originalOrder at its default.
                options.startIndex = start;
                queue->runAction([queue, songs, options] { return queue->playSongs(songs, options); },
                                 QStringLiteral("playNow"));
            },
        .queueSong =
            [graph](const QString& songId, bool next) {
                // The next flag picks both the queue call and the action's name, so the two must
                // be changed together.
                QueueController* queue = &graph->queue().controller();
                queue->runAction(
                    [queue, songId, next] { return next ? queue->playNext(songId) : queue->addToQueue(songId); },
                    next ? QStringLiteral("playNext") : QStringLiteral("addToQueue"));
            },
        .showSuccess =
            [owner](const QString& message) {
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::success);
                }
            },
        .openArtist = [songRouter](const QString& id,
                                   const std::optional<QString>& name) { songRouter->go(artistLocation(id, name)); },
        .openAlbum =
            [songRouter](const QString& id, const std::optional<QString>& name, const std::optional<QString>& artist) {
                songRouter->push(albumLocation(id, name, artist), AlbumDetailRouteRequest{std::nullopt, true});
            },
        .addToPlaylist =
            [show = host_.showAddToPlaylistSheet, owner](const QStringList& ids) {
                if (owner) {
                    show(owner, ids);
                }
            },
        .isDownloaded =
            [downloaded](const QString& songId) {
                // With no set of ids in the cell, value_or puts an empty one in its place and
                // every song counts as not downloaded. The downloadedIds hook above passes the
                // optional on as it is, so there the page can tell "no set" from "an empty set".
                return downloaded->state().value.value_or(QSet<QString>()).contains(songId);
            },
        .download =
            [graph, owner](const SongsTableData& song) {
                if (owner) {
                    // One song of the playlist, not its album.
                    launchDetached(entityMenuServicesOf(*graph).downloadSong(owner, song.id, std::nullopt),
                                   QStringLiteral("Downloading a playlist song"));
                }
            },
        .deleteDownload =
            [graph](const QString& songId) {
                QStringList ids;
                ids.append(songId);
                // Shows nothing over the screen, so unlike the download hook it needs no test of
                // the owner.
                launchDetached(entityMenuServicesOf(*graph).removeDownloads(ids),
                               QStringLiteral("Deleting a download"));
            },
    };
    // Created with the screen as its parent, so it is destroyed with the screen. The model and
    // hooks are moved in and must not be used here afterwards.
    auto* view = new PlaylistDetailViewModel(std::move(model), std::move(hooks), screen);
    view->setRefreshState(RefreshIndicatorState::refreshOf(view, &PlaylistDetailViewModel::refresh, view));
    // Gives the filter the lifetime of the view-model, so a closed page does not leave its filter
    // behind.
    filter->setParent(view);
    view->setTypeFilter(filter);
    // The view is the connection's context, so Qt drops the connection when the view is destroyed
    // and the lambda cannot run on a dead one.
    QObject::connect(filter, &TypeToFilter::changed, view, [view, filter] { view->setFilter(filter->text()); });
    // A device playlist moved to the server: its page gives its place to the
    // server playlist's, unless another page lies on top by then.
    AppRouter* router = &host_.router;
    QObject::connect(view, &PlaylistDetailViewModel::movedTo, view, [router, playlistId](const QString& serverId) {
        const QList<PageMatch>& pages = router->configuration().pages;
        // The tests run in this order because last() needs a non-empty list. Say playlist "a" has
        // moved to server id "7": with "a" as the last page it is replaced by "7", but with an
        // album page above it the route differs and the pages stay as they are.
        const bool onTop = !router->configuration().error && !pages.isEmpty() &&
                           pages.last().route == RouteId::playlist &&
                           pages.last().params.value(QStringLiteral("id")) == playlistId;
        if (onTop) {
            router->replace(playlistLocation(serverId));
        }
    });
    // QML may take ownership of an object returned from an invokable and collect it; this states
    // that C++ keeps it, and the parent decides when it goes.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    return view;
}

PlaylistsPageModel* PlaylistScreens::createPlaylistsPage(QObject* page)
{
    const QPointer<QObject> owner(page);
    PlaylistsPageModel::Inputs inputs{
        .sources = playlistsPageSourcesOf(graph_),
        .open =
            [navigate = host_.navigate](const QString& id) {
                // An id for which there is no location opens nothing.
                if (const std::optional<QString> location = openPlaylistLocation(id)) {
                    navigate(*location);
                }
            },
        .createPlaylist =
            [show = host_.showCreatePlaylistDialog, owner] {
                // The host's hook takes just the caller, so a playlist created from this page
                // starts without songs.
                if (owner) {
                    show(owner);
                }
            },
        .showNotice =
            [owner](const PlaylistNotice& notice) {
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), notice.text,
                                  notice.level == PlaylistNoticeLevel::error ? AppNoticeLevel::error
                                                                             : AppNoticeLevel::info);
                }
            },
        .edit =
            [dialogs = host_.dialogs, owner](const PlaylistsTableData& playlist) {
                // Both must still be there: the dialogs to run the flow and the page to show it
                // over. Otherwise the request is dropped without a notice.
                if (PlaylistDialogs* shown = dialogs(); shown && owner) {
                    launchDetached(shown->showEditPlaylistDialog(owner, playlist),
                                   QStringLiteral("Editing a playlist"));
                }
            },
        .remove =
            [dialogs = host_.dialogs, owner](const PlaylistsTableData& playlist) {
                if (PlaylistDialogs* shown = dialogs(); shown && owner) {
                    launchDetached(shown->confirmDeletePlaylist(owner, playlist),
                                   QStringLiteral("Deleting a playlist"));
                }
            },
    };
    // Same lifetime rules as the detail view-model: the page is the parent and C++ keeps
    // ownership. The refresh state is a child of the model whose refresh it follows.
    auto* model = new PlaylistsPageModel(std::move(inputs), page);
    model->setRefreshState(RefreshIndicatorState::refreshOf(model, &PlaylistsPageModel::refresh, model));
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void PlaylistScreens::showAddToPlaylistSheet(QObject* caller, const QStringList& songIds)
{
    // Does nothing once the app state is gone. PlaylistDialogs wraps the caller in a QPointer
    // during this call, so the raw pointer is not carried through the wait for the sheet.
    if (PlaylistDialogs* dialogs = host_.dialogs()) {
        launchDetached(dialogs->showAddToPlaylistSheet(caller, songIds), QStringLiteral("Adding to a playlist"));
    }
}

void PlaylistScreens::showCreatePlaylistDialog(QObject* caller, const QStringList& songIds)
{
    if (PlaylistDialogs* dialogs = host_.dialogs()) {
        // The task's result, the new playlist's id, is not handed back to QML; a caller that needs
        // it has to await PlaylistDialogs itself.
        launchDetached(dialogs->showCreatePlaylistDialog(caller, songIds), QStringLiteral("Creating a playlist"));
    }
}

} // namespace tarlo
