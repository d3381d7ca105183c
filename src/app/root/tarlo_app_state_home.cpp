// The home screen's part of the root view's state.

#include "app/root/tarlo_app_state.h"

#include "common_widgets/cover_colour_field_painter.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/app_notices.h"
#include "features/home/presentation/home_action_row_model.h"
#include "features/home/presentation/home_screen_model.h"
#include "features/home/presentation/home_update_tile_model.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "features/home/presentation/trending_detail_view_model.h"
#include "app/root/download_quality_dialogs.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/domain/download_quality_prompt.h"
#include "routing/adaptive_context.h"
#include "routing/app_notice_scope.h"
#include "routing/app_shell_state.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/nav_service.h"
#include "routing/shell_requests.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

HomeScreenModel* TarloAppState::createHomeScreen(QObject* screen)
{
    AppRouter* router = router_.get();
    QPointer<TarloAppState> self(this);
    HomeScreenModel::Hooks hooks{
        .openAlbum =
            [router](const QString& albumId, const QString& heroTag) {
                router->push(albumLocation(albumId), AlbumDetailRouteRequest{heroTag, false});
            },
        .go = [router](const QString& location) { router->go(location); },
        .openWeekly =
            [router](const QString& sourcePatch) {
                // One route segment: only the list's own patch form.
                if (isListenBrainzSourcePatch(sourcePatch)) {
                    router->go(listenBrainzWeeklyLocation(sourcePatch));
                }
            },
        .openSearch =
            [self](const QString& query) {
                if (self) {
                    NavService(self->navContext()).openSearch(query);
                }
            },
    };
    auto* model = new HomeScreenModel(graph_, std::move(hooks), screen);
    ShellRequests* requests = requests_.get();
    connect(requests, &ShellRequests::requested, model, [model](ShellRequest request) {
        if (request == ShellRequest::homeScrollToTop) {
            model->scrollToTop();
        }
    });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

HomeActionRowModel* TarloAppState::createHomeActionRow(QObject* row)
{
    QPointer<TarloAppState> self(this);
    HomeActionRowModel::Hooks hooks{
        .showError =
            [self](const QString& message) {
                if (self && self->shellState()) {
                    showAppNotice(self->shellState()->notices(), message, AppNoticeLevel::error);
                }
            },
        // The desktop's player bar is always shown: nothing to open.
        .expandPlayer = platformNoOp<void()>("an expandable player"),
    };
    auto* model = new HomeActionRowModel(graph_, std::move(hooks), row);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

HomeUpdateTileModel* TarloAppState::createHomeUpdateTile(QObject* tile)
{
    auto* model = new HomeUpdateTileModel(graph_, graph_.updates(), tile);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

TrendingDetailViewModel* TarloAppState::createTrendingScreen(QObject* screen)
{
    QPointer<TarloAppState> self(this);
    const QPointer<QObject> owner(screen);
    AppGraph* graph = &graph_;
    TrendingDetailViewModel::Inputs inputs{
        .openSearch =
            [self](QString query) {
                if (self) {
                    NavService(self->navContext()).openSearch(query);
                }
            },
        .downloadSongs = [graph, owner](QStringList songIds) {
            return downloadRankedSongsOver(graph, owner, std::move(songIds));
        },
    };
    auto* model = new TrendingDetailViewModel(graph_, std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

namespace {

// The quality step over the weekly page.
QCoro::Task<std::optional<DownloadQualityChoice>> promptQualityOver(AppGraph* graph, QPointer<QObject> owner)
{
    if (!owner) {
        co_return std::nullopt;
    }
    DownloadQualityDialogs dialogs = downloadQualityDialogsOver(qobject_cast<QQuickItem*>(owner.data()));
    co_return co_await promptDownloadQuality(downloadQualitySettingsOf(graph->database()), std::move(dialogs));
}

} // namespace

ListenBrainzWeeklyDetailViewModel* TarloAppState::createListenBrainzWeeklyScreen(QObject* screen,
                                                                               const QVariantMap& params)
{
    QPointer<TarloAppState> self(this);
    const QPointer<QObject> owner(screen);
    AppGraph* graph = &graph_;
    ListenBrainzWeeklyDetailViewModel::Inputs inputs{
        .openSearch =
            [self](QString query) {
                if (self) {
                    NavService(self->navContext()).openSearch(query);
                }
            },
        .promptQuality = [graph, owner] { return promptQualityOver(graph, owner); },
        .enqueue = enqueueSongDownloadOn(graph_.downloads().worker()),
        .notice =
            [owner](QString message, bool error) {
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), message,
                                  error ? AppNoticeLevel::error : AppNoticeLevel::success);
                }
            },
        .artworkSide =
            [](double windowHeight) {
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
    auto* model = new ListenBrainzWeeklyDetailViewModel(graph_, params.value(QStringLiteral("sourcePatch")).toString(),
                                                        std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

RefreshIndicatorState* TarloAppState::createHomeRefresh(HomeScreenModel* model)
{
    if (!model) {
        return nullptr;
    }
    QPointer<HomeScreenModel> guard(model);
    auto* state = new RefreshIndicatorState(
        [guard]() -> QCoro::Task<void> {
            if (guard) {
                QCoro::Task<void> run = guard->refreshTask();
                co_await std::move(run);
            }
        },
        systemReachabilityTimerSource(), model);
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

void TarloAppState::showShowcaseCover(QQuickItem* wash, const QString& coverArtId, qint64 revision,
                                      const QColor& base)
{
    auto* item = qobject_cast<ShowcaseColourWash*>(wash);
    if (!item || graph_.isDisposed()) {
        return;
    }
    // The colour style sets the veil (desktop's stronger one) and how the
    // cover's colours are adapted; reduced motion switches at once.
    const TarloColorStyleData style = theme_ ? theme_->theme().styleData : TarloColorStyleData::defaults(false);
    item->setVeilOpacity(style.showcaseWashOpacity(true));
    item->setReducedMotion(reduceMotion());
    item->setArtColourAdapter([style](quint32 colour) { return quint32(style.adaptArtColor(Argb(colour))); });
    item->setBaseColour(base);
    item->showCover(&graph_.home(), coverArtId.isEmpty() ? std::nullopt : std::optional<QString>(coverArtId),
                    revision);
}

void registerHomeScreenTypes()
{
    qmlRegisterUncreatableType<HomeScreenModel>("Tarlo", 1, 0, "HomeScreenModel", QStringLiteral("Made by a screen"));
    qmlRegisterUncreatableType<HomeSectionListModel>("Tarlo", 1, 0, "HomeSectionListModel",
                                                     QStringLiteral("Made by a screen"));
    qmlRegisterUncreatableType<DesktopShowcasePageModel>("Tarlo", 1, 0, "DesktopShowcasePageModel",
                                                         QStringLiteral("Made by the pager"));
    qmlRegisterUncreatableType<HomeActionRowModel>("Tarlo", 1, 0, "HomeActionRowModel",
                                                   QStringLiteral("Made by a screen"));
    qmlRegisterUncreatableType<TrendingDetailViewModel>("Tarlo", 1, 0, "TrendingDetailViewModel",
                                                        QStringLiteral("Made by a screen"));
    qmlRegisterUncreatableType<ListenBrainzWeeklyDetailViewModel>("Tarlo", 1, 0, "ListenBrainzWeeklyDetailViewModel",
                                                                  QStringLiteral("Made by a screen"));
    qmlRegisterUncreatableType<ListenBrainzSongListModel>("Tarlo", 1, 0, "ListenBrainzSongListModel",
                                                          QStringLiteral("Made by a page"));
    qmlRegisterUncreatableType<ListenBrainzRecommendationRowsModel>("Tarlo", 1, 0, "ListenBrainzRecommendationRowsModel",
                                                                    QStringLiteral("Made by a page"));
    qmlRegisterUncreatableType<HomeUpdateTileModel>("Tarlo", 1, 0, "HomeUpdateTileModel",
                                                    QStringLiteral("Made by a screen"));
    qmlRegisterType<ShowcaseColourWash>("Tarlo", 1, 0, "ShowcaseColourWash");
    qmlRegisterType<CoverColourFieldPainter>("Tarlo", 1, 0, "CoverColourFieldPainter");
}

} // namespace tarlo
