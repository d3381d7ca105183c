/*
 * Builds the view-models behind the library's pages and ties them to navigation, notices,
 * playback, downloads and sync. The dependency functions pick what a model needs out of the graph,
 * and the create methods add callbacks, parent the model to the screen item and return it to QML.
 * Pages with keyboard filtering also get a TypeToFilter, which becomes a child of the model and
 * feeds it the typed text. Callbacks ask the host for the navigation context or the shell when
 * they run, not when the page is made. Many capture this object, so it must outlive the models
 * along with the graph and the host's objects.
 */
#include "app/wiring/library_screens.h"

#include "app/wiring/download_quality_dialogs.h"
#include "app/wiring/entity_menu_services.h"
#include "common/desktop_links.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/genre_chips_model.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/type_to_filter.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/presentation/entity_menu_actions.h"
#include "app/wiring/player_wiring.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"
#include "providers/update_cells.h"
#include "routing/app_notice_scope.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/app_shell_state.h"
#include "routing/nav_service.h"
#include "routing/shell_requests.h"
#include "routing/shell_surface_states.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

namespace {

// A detail page's notices, shown in the shell of the screen while it exists.
std::function<void(QString, DetailNoticeLevel)> detailNoticeTo(QPointer<QObject> owner)
{
    // The guarded pointer is copied into the closure, so a notice that arrives after the screen is
    // destroyed, say from a sync that ends late, finds null and is dropped. The notice controller
    // is looked up from the screen for each message. Levels other than error and success are shown
    // as info.
    return [owner](QString message, DetailNoticeLevel level) {
        if (owner) {
            showAppNotice(appNoticeControllerOf(owner), message,
                          level == DetailNoticeLevel::error     ? AppNoticeLevel::error
                          : level == DetailNoticeLevel::success ? AppNoticeLevel::success
                                                                : AppNoticeLevel::info);
        }
    };
}

} // namespace

AlbumDetailViewModel::Deps albumDetailDepsOf(AppGraph& graph)
{
    // Designated initialisers must follow the order in which Deps declares its members, here and
    // in the functions below, so a field moved there has to move here too.
    return AlbumDetailViewModel::Deps{
        .library = graph.library(),
        .database = graph.database(),
        .downloads = graph.downloads(),
        .queue = graph.queue(),
        .playback = collectionPlaybackDepsOf(graph),
    };
}

ArtistDetailViewModel::Deps artistDetailDepsOf(AppGraph& graph)
{
    // The artist catalogue is passed as a function, so the graph is asked for it when the model
    // calls and not while the dependencies are gathered. The written return type matters: without
    // it the lambda would return by value instead of handing back the graph's own object.
    return ArtistDetailViewModel::Deps{
        .artistPlayback = graph.artistPlayback(),
        .library = graph.library(),
        .serverHosts = graph.serverHosts(),
        .appearance = graph.appearance(),
        .integrations = graph.integrations(),
        .librarySync = graph.librarySync(),
        .database = graph.database(),
        .artistCatalogue = [&graph]() -> ArtistCatalogueCells& { return graph.artistCatalogue(); },
    };
}

ArtistTopTracksPlaylistViewModel::Deps artistTopTracksDepsOf(AppGraph& graph)
{
    // The catalogue is again fetched on demand and by reference, as for the artist page.
    return ArtistTopTracksPlaylistViewModel::Deps{
        .database = graph.database(),
        .library = graph.library(),
        .integrations = graph.integrations(),
        .serverHosts = graph.serverHosts(),
        .artistCatalogue = [&graph]() -> ArtistCatalogueCells& { return graph.artistCatalogue(); },
    };
}

GenreDetailViewModel::Deps genreDetailDepsOf(AppGraph& graph)
{
    return GenreDetailViewModel::Deps{
        .database = graph.database(),
        .preferences = graph.preferences(),
        .librarySync = graph.librarySync(),
        .downloads = graph.downloads(),
        .queue = graph.queue(),
        .playback = collectionPlaybackDepsOf(graph),
    };
}

LibraryLikedPageModel::Deps libraryLikedPageDepsOf(AppGraph& graph)
{
    return LibraryLikedPageModel::Deps{
        .library = graph.library(),
        .downloads = graph.downloads(),
        .preferences = graph.preferences(),
        .queue = graph.queue(),
    };
}

LibraryDownloadedPageModel::Deps libraryDownloadedPageDepsOf(AppGraph& graph)
{
    return LibraryDownloadedPageModel::Deps{
        .database = graph.database(),
        .downloads = graph.downloads(),
        .preferences = graph.preferences(),
        .queue = graph.queue(),
        .playback = collectionPlaybackDepsOf(graph),
    };
}

LibraryGenresPageModel::Deps libraryGenresPageDepsOf(AppGraph& graph)
{
    return LibraryGenresPageModel::Deps{
        .database = graph.database(),
        .librarySync = graph.librarySync(),
        .downloads = graph.downloads(),
    };
}

LibraryRadioPageModel::Deps libraryRadioPageDepsOf(AppGraph& graph)
{
    // The station actions are reached through the graph's updates on each call, so building these
    // dependencies doesn't touch them. The other fields are read from the graph right here.
    return LibraryRadioPageModel::Deps{
        .library = graph.library(),
        .serverUserIsAdmin = graph.serverUserIsAdmin(),
        .playbackState = graph.playbackState(),
        .radioStationActions = [&graph]() -> RadioStationActions& { return graph.updates().radioStationActions(); },
        .playback = collectionPlaybackDepsOf(graph),
    };
}

LibraryScreenModel::Deps libraryScreenDepsOf(AppGraph& graph)
{
    // The four inner pages get functions instead of finished dependencies. Nothing is collected
    // for a page until its function is called, and each call collects a new set from the graph,
    // which the lambdas hold by reference.
    return LibraryScreenModel::Deps{
        .database = graph.database(),
        .preferences = graph.preferences(),
        .library = graph.library(),
        .librarySync = graph.librarySync(),
        .downloads = graph.downloads(),
        .likedPage = [&graph] { return libraryLikedPageDepsOf(graph); },
        .downloadedPage = [&graph] { return libraryDownloadedPageDepsOf(graph); },
        .genresPage = [&graph] { return libraryGenresPageDepsOf(graph); },
        .radioPage = [&graph] { return libraryRadioPageDepsOf(graph); },
    };
}

LikedAllScreenModel::Deps likedAllScreenDepsOf(AppGraph& graph)
{
    return LikedAllScreenModel::Deps{
        .library = graph.library(),
        .librarySync = graph.librarySync(),
        .downloads = graph.downloads(),
        .preferences = graph.preferences(),
    };
}

UnavailableReviewScreenModel::Deps unavailableReviewDepsOf(AppGraph& graph)
{
    // The folder is read from the settings at each call, so a path changed while the page is open
    // is seen the next time the model asks. A value stored here would stay as it was when the page
    // was made.
    return UnavailableReviewScreenModel::Deps{
        .database = graph.database(),
        .serverConfig = graph.serverConfigState(),
        .customDownloadFolder = [&graph] { return graph.appSettings().model().customDownloadFolderPath(); },
    };
}

// Moving the host takes over its hooks, while its reference members go on naming the same router,
// requests and overlays. Those references also make a Host impossible to reassign, so it is fixed
// for this object's life.
LibraryScreens::LibraryScreens(AppGraph& graph, Host host, QObject* parent) : QObject(parent)
    , graph_(graph), host_(std::move(host)) {}

// The album's id comes from the route parameters, while the optional name and artist come from the
// query part of the location. The inputs have to be complete before the model is constructed, and
// the type filter is attached afterwards because it needs the model as its parent.
AlbumDetailViewModel* LibraryScreens::createAlbumDetailScreen(QObject* screen, const QVariantMap& params,
                                                             const QString& location)
{
    const AppLocation parsed = AppLocation::parse(location);
    // Turns a missing or blank query value into none, so the model isn't given an empty title or
    // artist as if it were known. The trimming is only for the test: a value of two spaces becomes
    // none, but " Blue " is passed on with its spaces.
    auto nonBlank = [](std::optional<QString> text) -> std::optional<QString> {
        return text && !text->trimmed().isEmpty() ? text : std::nullopt;
    };
    // The callbacks below may run after the screen has gone, so they hold it through a guarded
    // pointer and check it before use.
    const QPointer<QObject> owner(screen);
    AlbumDetailViewModel::Inputs inputs{
        .hydrate = [this](QString albumId) { return graph_.librarySync().controller().hydrateAlbum(albumId); },
        .syncTarget = [this](LibrarySyncTarget target) { return graph_.librarySync().controller().syncTarget(target); },
        .timers = nullptr,
        .notice = detailNoticeTo(owner),
        .downloadAlbum = [this, owner](QString albumId) -> QCoro::Task<void> {
            // A lambda coroutine's captures live in the closure and not in the coroutine's own
            // frame. The captures are therefore read before the wait, and nothing after it touches
            // them. With the screen gone, the task ends without starting a download.
            if (owner) {
                co_await entityMenuServicesOf(graph_).downloadAlbum(owner, std::move(albumId));
            }
        },
        .confirmRemoveDownload = [shell = host_.shell]() -> QCoro::Task<bool> {
            // With no shell there is nowhere to ask, so the answer is false, the same as a
            // refusal, and the download is kept. The shell is looked up before the wait and the
            // hook isn't used after it.
            AppShellState* shown = shell();
            if (!shown) {
                co_return false;
            }
            // The question is a local of the coroutine, so its texts stay alive until the dialog
            // is answered.
            const ConfirmQuestion question = removeDownloadQuestion();
            ConfirmDialogOptions options;
            options.destructive = question.destructive;
            co_return co_await shown->confirm(question.title, question.message, question.confirmLabel, options);
        },
        .openAlbumSearch =
            [this](QString query) {
                NavService nav(host_.navContext());
                nav.openSearch(query, SearchResultType::albums);
            },
        .confirmHaptic = [] { TarloHaptics::confirm(HapticCategory::likesAndAlerts); },
        .addToPlaylist =
            [show = host_.showAddToPlaylistSheet, owner](QStringList songIds) {
                if (owner) {
                    show(owner, songIds);
                }
            },
    };
    auto* model = new AlbumDetailViewModel(albumDetailDepsOf(graph_), params.value(QStringLiteral("id")).toString(),
                                           nonBlank(parsed.queryValue(QStringLiteral("name"))),
                                           nonBlank(parsed.queryValue(QStringLiteral("artist"))), std::nullopt, true,
                                           std::move(inputs), screen);
    // Keys typed anywhere on the page filter its tracks.
    TypeToFilter* filter = host_.makeTypeFilter(parsed.path);
    // The host makes the filter without knowing the model; parenting it here ties their lifetimes,
    // so the filter is deleted with the model and the raw pointers in the connection below stay
    // valid for as long as it exists.
    filter->setParent(model);
    model->setTypeFilter(filter);
    // The link runs both ways: typed text goes from the filter to the model, and a clear that
    // starts in the page goes back to the filter, so that the two don't hold different texts.
    QObject::connect(filter, &TypeToFilter::changed, model, [model, filter] { model->setTypeFilterText(filter->text()); });
    QObject::connect(model, &AlbumDetailViewModel::filterCleared, filter, &TypeToFilter::clearTypeFilter);
    // Ownership is set explicitly because the model is returned from an invokable method. The
    // parent screen deletes it, and the JavaScript garbage collector must not.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Follows the album page's order: inputs, model, then the parts that need a finished model, which
// here include the refresh indicator. The same location supplies both the artist's name hint and
// the path that the type filter listens on.
ArtistDetailViewModel* LibraryScreens::createArtistDetailScreen(QObject* screen, const QVariantMap& params,
                                                               const QString& location)
{
    const AppLocation parsed = AppLocation::parse(location);
    const QPointer<QObject> owner(screen);
    // The two ways to open an album differ in what they can tell the next page. After the id,
    // NavService takes artist name, hero tag and album name: openAlbum passes just the tag, while
    // openRemoteAlbum passes both names and no tag.
    ArtistDetailViewModel::Inputs inputs{
        .hydrate = [this](QString artistId) { return graph_.librarySync().controller().hydrateArtist(artistId); },
        .refresh = [this](QString artistId) { return graph_.librarySync().controller().refreshArtist(artistId); },
        .timers = host_.pageTimers,
        .notice = detailNoticeTo(owner),
        .openArtistSearch =
            [this](QString query) {
                NavService nav(host_.navContext());
                nav.openSearch(query, SearchResultType::artists);
            },
        .openAlbum =
            [this](QString albumId, QString heroTag) {
                NavService nav(host_.navContext());
                nav.openAlbum(albumId, std::nullopt, heroTag);
            },
        .catalogue = nullptr,
        .openTopTracks =
            [this](QString artistId) {
                NavService nav(host_.navContext());
                nav.go(artistTopTracksLocation(artistId));
            },
        .openRemoteAlbum =
            [this](QString albumId, QString name, QString artistName) {
                NavService nav(host_.navContext());
                nav.openAlbum(albumId, artistName, std::nullopt, name);
            },
        .openArtist = [this](QString artistId, QString nameHint) { openArtistPage(artistId, nameHint); },
        .openArtistsSearch =
            [this](QString query) {
                NavService nav(host_.navContext());
                nav.openSearch(query, SearchResultType::artists);
            },
        .playSongs = [this](QList<Song> songs, int index) {
            // The playback dependencies are collected anew for each tap, so nothing from an
            // earlier one is kept. The index is a position in the list handed over with it, so the
            // two must come from the same ordering.
            playRemoteSongInCollection(collectionPlaybackDepsOf(graph_), songs, index, true);
        },
    };
    auto* model = new ArtistDetailViewModel(artistDetailDepsOf(graph_), params.value(QStringLiteral("id")).toString(),
                                            parsed.queryValue(QStringLiteral("name")), std::move(inputs), screen);
    // The indicator is bound to the model's own refresh method and takes the model as its last
    // argument, so it can't be made until the model exists.
    model->setRefreshState(RefreshIndicatorState::refreshOf(model, &ArtistDetailViewModel::refreshArtist, model));
    // Keys typed anywhere on the page filter its albums and top tracks.
    TypeToFilter* filter = host_.makeTypeFilter(parsed.path);
    filter->setParent(model);
    model->setTypeFilter(filter);
    QObject::connect(filter, &TypeToFilter::changed, model, [model, filter] { model->setTypeFilterText(filter->text()); });
    QObject::connect(model, &ArtistDetailViewModel::filterCleared, filter, &TypeToFilter::clearTypeFilter);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

GenreDetailViewModel* LibraryScreens::createGenreDetailScreen(QObject* screen, const QVariantMap& params)
{
    // The notice callback here takes a plain error flag instead of a DetailNoticeLevel, so it
    // can't share the helper above. It keeps the same rule, though: no screen, no notice.
    const QPointer<QObject> owner(screen);
    GenreDetailViewModel::Inputs inputs{
        .notice =
            [owner](QString message, bool error) {
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), message,
                                  error ? AppNoticeLevel::error : AppNoticeLevel::info);
                }
            },
        .openAlbum =
            [this](QString albumId, QString heroTag) {
                NavService nav(host_.navContext());
                nav.openAlbum(albumId, std::nullopt, heroTag);
            },
    };
    auto* model = new GenreDetailViewModel(genreDetailDepsOf(graph_), params.value(QStringLiteral("key")).toString(),
                                           inputs, screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ArtistTopTracksPlaylistViewModel* LibraryScreens::createArtistTopTracksScreen(QObject* screen,
                                                                            const QVariantMap& params)
{
    const QPointer<QObject> owner(screen);
    // The playback and download callbacks capture the graph itself, so they depend on the graph's
    // lifetime and not on this object's. The search callback still needs this object for the
    // host's navigation context.
    AppGraph* graph = &graph_;
    ArtistTopTracksPlaylistViewModel::Inputs inputs{
        .catalogue = nullptr,
        .openSearch =
            [this](QString query) {
                NavService nav(host_.navContext());
                nav.openSearch(query);
            },
        .playSongs =
            [graph](QList<Song> songs, int index, std::optional<QStringList> originalOrder) {
                // Playing the ranking goes straight to the queue controller, with the original
                // order passed along when there is one. A tapped song takes the other route below,
                // the one the artist page uses for its songs.
                playRankedSongs(graph->queue().controller(), std::move(songs), index, std::move(originalOrder));
            },
        .playTapped =
            [graph](QList<Song> songs, int index) {
                playRemoteSongInCollection(collectionPlaybackDepsOf(*graph), songs, index, true);
            },
        .timers = nullptr,
        .downloadSongs = [graph, owner](QStringList songIds) {
            return downloadRankedSongsOver(graph, owner, std::move(songIds));
        },
    };
    auto* model = new ArtistTopTracksPlaylistViewModel(artistTopTracksDepsOf(graph_),
                                                       params.value(QStringLiteral("id")).toString(), inputs, screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

GenreChipsModel* LibraryScreens::createGenreChips(QObject* screen)
{
    // The functions inside the hooks are handed over, not their results, so neither the navigation
    // context nor the shell is looked up at this point.
    return makeGenreChips(graph_, host_.navContext.function(), host_.shell.function(), screen);
}

// The order matters here. The filter comes first because a hook captures it, the model second
// because it takes the hooks, and the refresh states, the filter's parent and the connections last
// because they need the model.
LibraryScreenModel* LibraryScreens::createLibraryScreen(QObject* screen)
{
    AppRouter* router = &host_.router;
    ShellRequests* requests = &host_.requests;
    // Copied so that the notice hooks own their way to the shell. Each notice asks for the shell
    // again, and one raised while none is shown is dropped without an error.
    const RequiredHook<AppShellState*()> shell = host_.shell;
    // Keys typed over an album or artist pushed inside the branch stay there.
    TypeToFilter* filter = host_.makeTypeFilter(QStringLiteral("/library"));
    // The hook that uses this is stored in the model, while the filter is an object of its own
    // that can be deleted separately. The guarded pointer turns a late clear into no action
    // instead of a call on a deleted filter.
    QPointer<TypeToFilter> filterGuard(filter);
    // The scroll request is read once here as the starting value; later values arrive through the
    // connection to the shell requests further down. Clearing the filter is a hook on this page,
    // where the album and artist pages use a signal.
    LibraryScreenModel::Hooks hooks{
        .currentLocation = [router] { return router->location(); },
        .go = [this](const QString& location) { NavService(host_.navContext()).go(location); },
        .openSection = [this](const QString& section) { NavService(host_.navContext()).openLibrarySection(section); },
        .openAlbum =
            [this](const QString& albumId, const QString& heroTag) {
                NavService nav(host_.navContext());
                nav.openAlbum(albumId, std::nullopt, heroTag);
            },
        .openArtist = [this](const QString& artistId) { NavService(host_.navContext()).openArtist(artistId); },
        .openGenre = [this](const QString& genreKey) { NavService(host_.navContext()).go(genreLocation(genreKey)); },
        .notifyError =
            [shell](const QString& message) {
                if (AppShellState* shown = shell()) {
                    showAppNotice(shown->notices(), message, AppNoticeLevel::error);
                }
            },
        .notifyInfo =
            [shell](const QString& message) {
                if (AppShellState* shown = shell()) {
                    showAppNotice(shown->notices(), message, AppNoticeLevel::info);
                }
            },
        .clearTypeFilter =
            [filterGuard] {
                if (filterGuard) {
                    filterGuard->clearTypeFilter();
                }
            },
        .scrollToTopRequest = requests->libraryScrollToTop(),
        .timers = host_.pageTimers,
    };

    auto* model = new LibraryScreenModel(libraryScreenDepsOf(graph_), std::move(hooks), screen);
    // The page has two separate refreshes, one for the library and one for radio, and each gets
    // its own indicator state so that they are tracked apart.
    model->setRefreshStates(RefreshIndicatorState::refreshOf(model, &LibraryScreenModel::refreshLibrary, model),
                            RefreshIndicatorState::refreshOf(model, &LibraryScreenModel::refreshRadio, model));
    filter->setParent(model);
    model->setTypeFilter(filter);
    QObject::connect(filter, &TypeToFilter::changed, model, [model, filter] { model->setTypeFilterText(filter->text()); });
    // The diagnostics entry: a text as if typed; an empty one clears.
    auto& typedDiagnostics = graph_.preferences().libraryTypeFilterDiagnostics();
    // The filter is the connection's context, so the link ends when the filter is deleted with its
    // page; the cell belongs to the graph and outlives both. Only changes are followed: a text
    // already in the cell when the page is made isn't applied.
    QObject::connect(&typedDiagnostics, &StateCell::changed, filter, [filter, &typedDiagnostics] {
        // No value leaves the filter alone, which is different from an empty text. For example,
        // "abc" is applied as typed text, an empty text clears it, and none after that does
        // nothing.
        if (const std::optional<QString> text = typedDiagnostics.value()) {
            if (text->isEmpty()) {
                filter->clearTypeFilter();
            } else {
                filter->applyTypeFilterText(*text);
            }
        }
    });
    // Whatever the signal reports, the library's current scroll request is read again and passed
    // on, even if it equals the value given at creation. The model is the context, so nothing is
    // delivered once it is gone.
    QObject::connect(requests, &ShellRequests::requested, model,
                     [model, requests] { model->frame()->onScrollToTopRequest(requests->libraryScrollToTop()); });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// One method serves both lists. The flag picks the filter's path here and the model's kind below,
// and the two choices must agree: with artists true they are the liked-artists path and
// Kind::artists. Otherwise the filter would take keys for the other list's page.
LikedAllScreenModel* LibraryScreens::createLikedAllScreen(QObject* screen, bool artists)
{
    TypeToFilter* filter = host_.makeTypeFilter(artists ? QStringLiteral("/library/liked-artists")
                                                        : QStringLiteral("/library/liked-albums"));
    // As on the library page, the filter is made before the model because the clear hook needs it,
    // and is guarded because the hook can't keep it alive.
    QPointer<TypeToFilter> filterGuard(filter);
    LikedAllScreenModel::Hooks hooks{
        .openAlbum =
            [this](const QString& albumId, const QString& heroTag) {
                NavService nav(host_.navContext());
                nav.openAlbum(albumId, std::nullopt, heroTag);
            },
        .openArtist = [this](const QString& artistId) { NavService(host_.navContext()).openArtist(artistId); },
        .clearTypeFilter =
            [filterGuard] {
                if (filterGuard) {
                    filterGuard->clearTypeFilter();
                }
            },
    };
    auto* model = new LikedAllScreenModel(likedAllScreenDepsOf(graph_),
                                          artists ? LikedAllScreenModel::Kind::artists : LikedAllScreenModel::Kind::albums,
                                          std::move(hooks), screen);
    filter->setParent(model);
    model->setTypeFilter(filter);
    model->setRefreshState(RefreshIndicatorState::refreshOf(model, &LikedAllScreenModel::refreshLibrary, model));
    // This model takes the filter's query, where the other pages take its text, so changing one
    // accessor to the other would change what the model is given.
    QObject::connect(filter, &TypeToFilter::changed, model, [model, filter] { model->setQuery(filter->typeFilterQuery()); });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

UnavailableReviewScreenModel* LibraryScreens::createUnavailableReviewScreen(QObject* screen)
{
    // Makes a notice handler for a given level. The returned handler holds its own copies of the
    // shell hook and the level, so it stays valid after this local factory is gone, and it looks
    // up the shell for each message.
    const auto notice = [shell = host_.shell](AppNoticeLevel level) {
        return [shell, level](const QString& message) {
            if (AppShellState* shown = shell()) {
                showAppNotice(shown->notices(), message, level);
            }
        };
    };
    auto* model = new UnavailableReviewScreenModel(
        unavailableReviewDepsOf(graph_),
        {.notifyInfo = notice(AppNoticeLevel::info), .notifyError = notice(AppNoticeLevel::error)}, screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void LibraryScreens::openArtistPage(const QString& artistId, const QString& name)
{
    // A blank name is passed as none, so the artist page isn't opened with an empty hint. Only the
    // test trims: three spaces become none, while a name with a space at its end is passed
    // unchanged. The artist page's own openArtist callback comes through here as well.
    NavService(host_.navContext())
        .openArtist(artistId, name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name));
}

void LibraryScreens::openWebLink(QObject* screen, const QString& url, const QString& label)
{
    // Only a refused or failed opening is reported; success shows nothing. The label is put into
    // the sentence as it stands, so "website" gives "Couldn't open website." and a label with its
    // own full stop would show two.
    if (!openExternalLink(url)) {
        showAppNotice(appNoticeControllerOf(screen), QStringLiteral("Couldn't open ") + label + QLatin1Char('.'),
                      AppNoticeLevel::error);
    }
}

} // namespace tarlo
