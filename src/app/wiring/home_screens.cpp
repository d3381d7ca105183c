/*
 * Assembles the home screen, its parts, and the trending and weekly pages from the graph and the
 * app's context. Each factory builds a dependency bundle, adds hooks for navigation, notices or
 * downloads, and returns a model parented to the QML object it serves, with ownership kept from
 * the QML engine. The hooks hold screens through weak pointers, because downloads and prompts can
 * outlast the page. showShowcaseCover makes no model but updates an existing colour wash.
 */
#include "app/wiring/home_screens.h"

#include "app/wiring/download_quality_dialogs.h"
#include "app/root/setup_highlight_hooks.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/cover_colour_field_painter.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/domain/download_quality_prompt.h"
#include "app/wiring/player_wiring.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/mix_cells.h"
#include "providers/integration_cells.h"
#include "providers/queue_cells.h"
#include "routing/adaptive_context.h"
#include "routing/app_notice_scope.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/shell_requests.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace tarlo {

namespace {

RequiredHook<bool()> disposedOf(AppGraph& graph)
{
    // Read live on each call, so a model can notice that the graph was disposed after the model
    // was made.
    return [g = &graph] { return g->isDisposed(); };
}

// The quality step over the weekly page.
QCoro::Task<std::optional<DownloadQualityChoice>> promptQualityOver(AppGraph* graph, QPointer<QObject> owner)
{
    // The page may be gone by the time the prompt is asked for. No value then means no choice was
    // made, and no dialog is built.
    if (!owner) {
        co_return std::nullopt;
    }
    DownloadQualityDialogs dialogs = downloadQualityDialogsOver(qobject_cast<QQuickItem*>(owner.data()));
    // The dialogs are moved into the prompt's task, and the graph's database has to stay alive
    // until the user has answered.
    co_return co_await promptDownloadQuality(downloadQualitySettingsOf(graph->database()), std::move(dialogs));
}

} // namespace

ListenBrainzSongListModel::Deps listenBrainzSongListDepsOf(AppGraph& graph)
{
    return ListenBrainzSongListModel::Deps{
        .playback = collectionPlaybackDepsOf(graph),
        .disposed = disposedOf(graph),
    };
}

DesktopShowcasePageModel::Deps desktopShowcasePageDepsOf(AppGraph& graph)
{
    // The weekly list gets a whole bundle of its own, with separate playback dependencies and a
    // separate disposal check, rather than sharing the ones above.
    return DesktopShowcasePageModel::Deps{
        .library = graph.library(),
        .librarySync = graph.librarySync().controller(),
        .queue = graph.queue().controller(),
        .playback = collectionPlaybackDepsOf(graph),
        .disposed = disposedOf(graph),
        .weeklySongs = listenBrainzSongListDepsOf(graph),
    };
}

HomeScreenModel::Deps homeScreenDepsOf(AppGraph& graph)
{
    // This bundle contains the showcase page's, which in turn contains the weekly list's, so a
    // dependency added to either of those arrives here too. Designated initialisers must follow
    // the order in which the struct declares its members.
    return HomeScreenModel::Deps{
        .preferences = graph.preferences(),
        .appearance = graph.appearance(),
        .home = graph.home(),
        .downloads = graph.downloads(),
        .library = graph.library(),
        .librarySync = graph.librarySync().controller(),
        .queue = graph.queue().controller(),
        .playback = collectionPlaybackDepsOf(graph),
        .disposed = disposedOf(graph),
        .showcasePage = desktopShowcasePageDepsOf(graph),
    };
}

ListenBrainzWeeklyDetailViewModel::Deps listenBrainzWeeklyDetailDepsOf(AppGraph& graph)
{
    return ListenBrainzWeeklyDetailViewModel::Deps{
        .home = graph.home(),
        .queue = graph.queue().controller(),
        .playback = collectionPlaybackDepsOf(graph),
        .disposed = disposedOf(graph),
    };
}

TrendingDetailViewModel::Deps trendingDetailDepsOf(AppGraph& graph)
{
    return TrendingDetailViewModel::Deps{
        .database = graph.database(),
        .home = graph.home(),
        .queue = graph.queue().controller(),
        .playback = collectionPlaybackDepsOf(graph),
        .disposed = disposedOf(graph),
    };
}

HomeActionRowModel::Deps homeActionRowDepsOf(AppGraph& graph)
{
    return HomeActionRowModel::Deps{
        .database = graph.database(),
        .preferences = graph.preferences(),
        .personalRadio = graph.mixes().personalRadio(),
    };
}

HomeUpdateTileModel::Deps homeUpdateTileDepsOf(AppGraph& graph)
{
    // Holds the policy cell alone; the update state is no part of the bundle and goes to the model
    // as a separate constructor argument.
    return HomeUpdateTileModel::Deps{.integrationPolicy = graph.integrations().policy()};
}

HomeNoticeSlotModel::Deps homeNoticeSlotDepsOf(AppGraph& graph)
{
    return HomeNoticeSlotModel::Deps{
        .database = graph.database(),
        .setupHighlights = graph.setupHighlights(),
        .packageInfo = graph.packageInfo(),
    };
}

HomeScreens::HomeScreens(AppGraph& graph, HomeScreensContext context, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , context_(std::move(context))
{
}

HomeScreenModel* HomeScreens::createHomeScreen(QObject* screen)
{
    // The navigation hooks keep the router's address rather than `this`, so the router must
    // outlive the model.
    AppRouter* router = &context_.router;
    HomeScreenModel::Hooks hooks{
        .openAlbum = context_.openAlbum.function(),
        .go = [router](const QString& location) { router->go(location); },
        .openWeekly =
            [router](const QString& sourcePatch) {
                // One route segment: only the list's own patch form.
                if (isListenBrainzSourcePatch(sourcePatch)) {
                    router->go(listenBrainzWeeklyLocation(sourcePatch));
                }
            },
        .openSearch = context_.openSearch.function(),
        .checkForUpdatesOnRefresh =
            [check = context_.checkForUpdatesOnRefresh, screen = QPointer<QObject>(screen)] {
                // The hook gets a plain pointer, so the screen is checked just before the call.
                if (screen) {
                    check(screen);
                }
            },
    };
    auto* model = new HomeScreenModel(homeScreenDepsOf(graph_), std::move(hooks), screen);
    // With the model as context object, Qt drops this connection when the model is destroyed,
    // which keeps the captured plain pointer valid whenever the lambda runs. Requests other than
    // the scroll to the top are ignored.
    QObject::connect(&context_.requests, &ShellRequests::requested, model, [model](ShellRequest request) {
        if (request == ShellRequest::homeScrollToTop) {
            model->scrollToTop();
        }
    });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

HomeActionRowModel* HomeScreens::createHomeActionRow(QObject* row)
{
    HomeActionRowModel::Hooks hooks{
        .showError = context_.showError.function(),
        // The desktop's player bar is always shown: nothing to open.
        .expandPlayer = platformNoOp<void()>("an expandable player"),
    };
    auto* model = new HomeActionRowModel(homeActionRowDepsOf(graph_), std::move(hooks), row);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

HomeUpdateTileModel* HomeScreens::createHomeUpdateTile(QObject* tile)
{
    auto* model = new HomeUpdateTileModel(homeUpdateTileDepsOf(graph_), graph_.updates(), tile);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

TrendingDetailViewModel* HomeScreens::createTrendingScreen(QObject* screen)
{
    const QPointer<QObject> owner(screen);
    AppGraph* graph = &graph_;
    TrendingDetailViewModel::Inputs inputs{
        .openSearch = context_.openSearch.function(),
        .downloadSongs = [graph, owner](QStringList songIds) {
            // The weak pointer is passed by value, because the task can still be queueing songs
            // after the screen has closed. Closing the page therefore leaves the task no dangling
            // owner.
            return downloadRankedSongsOver(graph, owner, std::move(songIds));
        },
    };
    auto* model = new TrendingDetailViewModel(trendingDetailDepsOf(graph_), std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ListenBrainzWeeklyDetailViewModel* HomeScreens::createListenBrainzWeeklyScreen(QObject* screen,
                                                                             const QVariantMap& params)
{
    const QPointer<QObject> owner(screen);
    AppGraph* graph = &graph_;
    // The enqueue function is bound to the worker now, while the quality prompt reaches the graph
    // and the page only when it is called.
    ListenBrainzWeeklyDetailViewModel::Inputs inputs{
        .openSearch = context_.openSearch.function(),
        .promptQuality = [graph, owner] { return promptQualityOver(graph, owner); },
        .enqueue = enqueueSongDownloadOn(graph_.downloads().worker()),
        .notice =
            [owner](QString message, bool error) {
                // Late results of a download are dropped silently once the page has gone, as there
                // is no screen left to show them on.
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), message,
                                  error ? AppNoticeLevel::error : AppNoticeLevel::success);
                }
            },
        .artworkSide =
            [](double windowHeight) {
                // Maps the window's height class to the artwork's side: short_ gives 140, tall
                // gives 260, and regular breaks out of the switch to the 200 below. That last
                // return also covers a height class that has no case here.
                switch (desktopHeightClassFor(windowHeight)) {
                case DesktopHeightClass::short_:
                    return 140;
                case DesktopHeightClass::tall:
                    return 260;
                case DesktopHeightClass::regular:
                    break;
                }
                return 200;
            },
    };
    // A missing "sourcePatch" parameter gives an invalid QVariant, which toString turns into an
    // empty string, so the model is still made.
    auto* model = new ListenBrainzWeeklyDetailViewModel(listenBrainzWeeklyDetailDepsOf(graph_),
                                                        params.value(QStringLiteral("sourcePatch")).toString(),
                                                        std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

RefreshIndicatorState* HomeScreens::createHomeRefresh(HomeScreenModel* model)
{
    // Without a home model there is no refresh task to follow, so QML gets null.
    if (!model) {
        return nullptr;
    }
    auto* state = RefreshIndicatorState::refreshOf(model, &HomeScreenModel::refreshTask, model);
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

HomeNoticeSlotModel* HomeScreens::createHomeNoticeSlot(QObject* screen)
{
    auto* model = new HomeNoticeSlotModel(homeNoticeSlotDepsOf(graph_), context_.navigate.function(), screen,
                                          context_.openChangelog.function());
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Applies the current style to the wash and then shows the cover. The order matters: veil, motion,
// colour adapter and base colour are set first, so that showCover starts with the values of this
// call and not those of the one before.
void HomeScreens::showShowcaseCover(QQuickItem* wash, const QString& coverArtId, qint64 revision,
                                    const QColor& base)
{
    auto* item = qobject_cast<ShowcaseColourWash*>(wash);
    // Covers a null wash, an item of another type, and a graph already disposed, whose home state
    // must not be handed on.
    if (!item || graph_.isDisposed()) {
        return;
    }
    // The colour style sets the veil (desktop's stronger one) and how the
    // cover's colours are adapted; reduced motion switches at once.
    const TarloColorStyleData style = context_.colorStyle();
    item->setVeilOpacity(style.showcaseWashOpacity(true));
    item->setReducedMotion(context_.reduceMotion());
    // The style is captured by value because the adapter outlives this call. It keeps adapting
    // with this style until the next call replaces it.
    item->setArtColourAdapter([style](quint32 colour) { return quint32(style.adaptArtColor(Argb(colour))); });
    item->setBaseColour(base);
    // An empty id becomes no value, which tells the wash that there is no cover, as opposed to a
    // cover whose id is empty.
    item->showCover(&graph_.home(), coverArtId.isEmpty() ? std::nullopt : std::optional<QString>(coverArtId),
                    revision);
}

} // namespace tarlo
