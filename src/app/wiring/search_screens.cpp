/*
 * Builds the search page's view-model and ties it to the rest of the application through a set of
 * hooks. Reads go to the graph's cells when the model asks, links go through the navigation
 * context, and songs and artists start playing as detached tasks. Two guards run through the
 * hooks: the host's lifetime object for navigation, and the screen for notices and sheets. Once
 * the model exists it is given the shell's current state, then connected to the signals that
 * change it, and last the host is told of the page.
 */
#include "app/wiring/search_screens.h"

#include "app/wiring/queue_menu_port.h"
#include "app/wiring/shell_command_host.h"
#include "app/wiring/player_wiring.h"
#include "common/detached_task.h"
#include "common_widgets/app_notices.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/playlist_providers.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "features/search/presentation/search_song_menu.h"
#include "features/server/domain/server_reachability_controller.h"
#include "providers/app_graph.h"
#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/playlist_search_cells.h"
#include "providers/queue_cells.h"
#include "routing/app_notice_scope.h"
#include "routing/app_routes.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/nav_service.h"
#include "routing/shell_preferred_mix.h"
#include "theme/artwork_seed_color.h"
#include "theme/dynamic_accent_cells.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

namespace {

// Keeps the menu's actions alive while the chosen entry runs.
QCoro::Task<void> runSearchSongMenuEntry(std::shared_ptr<SearchSongMenuActions> actions, SearchSongAction action, Song song)
{
    // The parameters are copied into the coroutine's frame, so this share in the actions lasts
    // until the awaited run ends; the flag that run gives back is dropped.
    QCoro::Task<bool> running = actions->run(action, std::move(song));
    co_await std::move(running);
}

// The preferred mix (Instant Mix or Same Vibes) from a search result.
QCoro::Task<void> startSearchMix(QPointer<PreferredMix> mix, QString seed)
{
    // The mix can be gone by the time the entry runs, or have been none from the start; then
    // nothing is started and the task simply ends.
    if (mix) {
        co_await mix->startPreferredMixFor(std::move(seed));
    }
}

} // namespace

SearchScreens::SearchScreens(AppGraph& graph, Host host, QObject* parent) : QObject(parent)
    , graph_(graph), host_(std::move(host)) {}

SearchScreenViewModel* SearchScreens::createSearchScreen(QObject* screen)
{
    // Pointers to the graph and its cells go into the hooks, so the graph must outlive the model.
    // No hook captures this object itself.
    AppGraph* graph = &graph_;
    PlaylistCells::PlaylistsCell* playlists = &graph_.playlistSearch().playlists().playlistList();
    LibraryCells::StationsCell* localStations = &graph_.library().localRadioStations();
    AsyncCell<QList<InternetRadioStation>>* stations = &graph_.library().radioStations();
    ValueCell<std::optional<QString>>* station = &graph_.playbackState().currentRadioStationId();
    // A result opens its page over the search (a push), so Back returns to it.
    const QPointer<QObject> navigator(&host_.lifetime);
    // Called afresh for each link, after the guard has been tested, so that no context is asked
    // for once the lifetime object is gone.
    const RequiredHook<NavContext()> navContext = host_.navContext;
    // A playback start or a menu entry can outlast the page, so what reports back to it tests this
    // guard at the moment of the call.
    const QPointer<QObject> owner(screen);
    LibraryCells* library = &graph_.library();
    DynamicAccentCells* accent = &host_.accent;
    SearchScreenHooks hooks{
        .playlists = [playlists] { return playlists->state().value; },
        .localStations = [localStations] { return localStations->state().value; },
        .stations = [stations] { return stations->state().value; },
        .currentStationId = [station] { return station->value(); },
        .offline = [graph] { return graph->serverReachability().state().status == ServerReachabilityStatus::offline; },
        .watched = {playlists, localStations, stations, station},
        .openArtist =
            [navigator, navContext](const QString& id, const QString& name) {
                if (navigator) {
                    NavService(navContext()).openArtist(id, name);
                }
            },
        .openAlbum =
            [navigator, navContext](const QString& id, const QString& name, const std::optional<QString>& artist,
                        const QString& heroTag) {
                if (navigator) {
                    NavService(navContext()).openAlbum(id, artist, heroTag, name);
                }
            },
        .openGenre =
            [navigator, navContext](const QString& key) {
                if (navigator) {
                    NavService(navContext()).go(genreLocation(key));
                }
            },
        .openPlaylist =
            [navigator, navContext](const QString& id) {
                // An id that yields no location is ignored, as is any id once the lifetime object
                // is gone.
                if (const std::optional<QString> location = openPlaylistLocation(id); location && navigator) {
                    NavService(navContext()).go(*location);
                }
            },
        .playSong =
            [graph](const Song& song) {
                // The list holds just the chosen song; its neighbours among the results are not
                // passed on.
                QList<Song> songs;
                songs.append(song);
                launchDetached(graph->queue().controller().playRemoteSongs(songs),
                               QStringLiteral("Playing a search result"));
            },
        .toggleStation =
            [graph, owner](const InternetRadioStation& station, bool current) {
                // Both closures look at the screen when they are called, not now: a station can
                // fail to start after the page has closed, and the message is then dropped.
                PlaybackViewContext view;
                view.isMounted = [owner] { return !owner.isNull(); };
                view.showErrorNotice = [owner](QString message) {
                    if (owner) {
                        showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::error);
                    }
                };
                toggleRadioStationPlayback(collectionPlaybackDepsOf(*graph), view, station, current);
            },
        .playArtist =
            [graph](const QString& id, bool shuffle) {
                // The port belongs to the graph, and start takes the id by value, so the detached
                // task depends neither on this page nor on the caller's string.
                launchDetached(artistPlaybackMenuPortOf(*graph).start(id, shuffle ? ArtistPlaybackAction::shuffle
                                                                                    : ArtistPlaybackAction::play),
                               QStringLiteral("Playing a search artist"));
            },
        .playAlbum =
            [graph, owner](const QString& id, bool shuffle) {
                PlaybackViewContext view;
                view.isMounted = [owner] { return !owner.isNull(); };
                playAlbumFromCardOf(*graph, id, shuffle, std::move(view));
            },
        .runSongMenu =
            [navigator, navContext, preferredMix = host_.preferredMix, showSheet = host_.showAddToPlaylistSheet, graph,
             owner](SearchSongAction action, const Song& song) {
                // Asked for when an entry is chosen, since the mix is that of the shell shown now
                // and can be another one than when the page was made. The guarded pointer covers
                // the time until the entry gets to it.
                const QPointer<PreferredMix> mix(preferredMix());
                SearchSongMenuInputs in{
                    .queue = &graph->queue().controller(),
                    .mounted = [owner] { return !owner.isNull(); },
                    .showSuccess =
                        [owner](const QString& message) {
                            if (owner) {
                                showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::success);
                            }
                        },
                    .showAddToPlaylistSheet =
                        [showSheet, owner](const QStringList& ids) {
                            if (owner) {
                                showSheet(owner, ids);
                            }
                        },
                    .openAlbum =
                        [navigator, navContext](const QString& id, const std::optional<QString>& name,
                                                const std::optional<QString>& artist) {
                            if (navigator) {
                                NavService(navContext()).openAlbum(id, artist, std::nullopt, name);
                            }
                        },
                    .openArtist =
                        [navigator, navContext](const QString& id, const std::optional<QString>& name) {
                            if (navigator) {
                                NavService(navContext()).openArtist(id, name);
                            }
                        },
                    .startInstantMix = [mix](QString seed) { return startSearchMix(mix, std::move(seed)); },
                };
                // launchDetached returns while the entry may still be waiting, so the actions are
                // shared with the coroutine instead of living on this stack.
                auto actions = std::make_shared<SearchSongMenuActions>(std::move(in));
                launchDetached(runSearchSongMenuEntry(actions, action, song), QStringLiteral("Search song menu"));
            },
        .libraryArtistCover =
            [library](const QString& id) {
                // The watch carries the shared cell next to a reader that has just the raw
                // pointer. The reader is therefore valid as long as the watch is kept whole; taken
                // out alone, it would not hold the cell.
                const std::shared_ptr<LibraryCells::ArtistCell> cell = library->artistById(id);
                LibraryCells::ArtistCell* raw = cell.get();
                return LibraryCoverWatch{cell, [raw]() -> std::optional<QString> {
                                             // The row is wrapped twice: no value yet and a value
                                             // without an artist both give no cover, and only a
                                             // present artist is asked for its own.
                                             const auto& row = raw->state().value;
                                             return row && *row ? (**row).coverArt : std::nullopt;
                                         }};
            },
        .libraryAlbumCover =
            [library](const QString& id) {
                // Same pairing as for the artist above, but the cover sits one level deeper, in
                // the row's album.
                const std::shared_ptr<LibraryCells::AlbumCell> cell = library->album(id);
                LibraryCells::AlbumCell* raw = cell.get();
                return LibraryCoverWatch{cell, [raw]() -> std::optional<QString> {
                                             const auto& row = raw->state().value;
                                             return row && *row ? (**row).album.coverArt : std::nullopt;
                                         }};
            },
        .watchArtworkSeed = [accent](const QString& coverArtId, int size,
                                     std::function<void(std::optional<quint32>)> seen) -> std::unique_ptr<QObject> {
            // The caller owns the returned object and ends the watch by destroying it, as the
            // connection uses it as both sender and context. The callback gets the present seed at
            // once, before the caller holds the object, and after that one call for each change.
            auto seed = std::make_unique<ArtworkSeedColor>(*accent, coverArtId, size);
            ArtworkSeedColor* raw = seed.get();
            QObject::connect(raw, &ArtworkSeedColor::changed, raw, [raw, seen] { seen(raw->seed()); });
            seen(raw->seed());
            return seed;
        },
    };
    // The pipeline is made anew for this page, and the hooks are moved in, so nothing can be added
    // to them past this line.
    auto* model = new SearchScreenViewModel(graph_.database(), graph_.playlistSearch().makeSearchPipeline(),
                                            std::move(hooks), screen);
    // The shell's focus-search requests, and the now-playing view that
    // takes the keyboard from the field.
    if (ShellKeyboard* keyboard = host_.keyboard()) {
        // The value so far is handed over before the signal is connected, so the model knows where
        // counting starts. Without a keyboard both steps are left out.
        model->startFocusRequests(keyboard->searchFocusRequest());
        QObject::connect(keyboard, &ShellKeyboard::searchFocusRequested, model, &SearchScreenViewModel::focusRequest);
    }
    if (AppShellState* shell = host_.shell()) {
        // The signal reports changes alone; a page made while the player is already open learns of
        // it here.
        model->setPlayerExpanded(shell->nowPlayingOpen());
        // The shell is the sender, so the raw pointer is valid whenever this runs, and with the
        // model as context the connection ends with it.
        QObject::connect(shell, &AppShellState::overlaysChanged, model,
                [model, shell] { model->setPlayerExpanded(shell->nowPlayingOpen()); });
    }
    // This is a nudge without a status: the `offline` hook reads the reachability at the moment it
    // is called.
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, model,
            [model] { model->offlineChanged(); });
    // The page shows what it is asked to: the shell's search request (the
    // quick search, a title or artist search from the player) and any
    // navigation that names a query, also one made before the page existed.
    if (AppShellState* shell = host_.shell(); shell && shell->search()) {
        SearchRequest* request = shell->search();
        // A new page is not opened on an empty query. Later changes are passed on without this
        // test, so a query of "abc" that is then cleared reaches the model as an empty one.
        if (!request->query().isEmpty()) {
            model->openWith(request->query(), request->filter());
        }
        QObject::connect(request, &SearchRequest::changed, model, [model, request] {
            model->openWith(request->query(), request->filter());
        });
    }
    // Keeps the QML garbage collector away from the model; the screen, as its parent, is what
    // deletes it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    // Comes last, so the host receives a page that already has its first query and its
    // connections, and a navigation it delivers now is not overwritten by the steps above.
    host_.opened(model);
    return model;
}

} // namespace tarlo
