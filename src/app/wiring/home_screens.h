#pragma once

#include "app/wiring/screens_singleton.h"

#include "app/root/setup_highlight_hooks.h"
#include "common/required_hook.h"
#include "theme/color_style_data.h"
#include "features/home/presentation/desktop_showcase_pages.h"
#include "features/home/presentation/home_action_row_model.h"
#include "features/home/presentation/home_screen_model.h"
#include "features/home/presentation/home_update_tile_model.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "features/home/presentation/trending_detail_view_model.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QQuickItem;

namespace tarlo {

class AppGraph;
class AppRouter;
class RefreshIndicatorState;
class ShellRequests;

// The home screens' dependencies over the graph. The graph must outlive
// every view-model made with them.
HomeScreenModel::Deps homeScreenDepsOf(AppGraph& graph);
DesktopShowcasePageModel::Deps desktopShowcasePageDepsOf(AppGraph& graph);
ListenBrainzSongListModel::Deps listenBrainzSongListDepsOf(AppGraph& graph);
ListenBrainzWeeklyDetailViewModel::Deps listenBrainzWeeklyDetailDepsOf(AppGraph& graph);
TrendingDetailViewModel::Deps trendingDetailDepsOf(AppGraph& graph);
HomeActionRowModel::Deps homeActionRowDepsOf(AppGraph& graph);
HomeUpdateTileModel::Deps homeUpdateTileDepsOf(AppGraph& graph);
HomeNoticeSlotModel::Deps homeNoticeSlotDepsOf(AppGraph& graph);

// What the home factories take from the root view's state. The router and
// the requests must outlive the screens made.
struct HomeScreensContext {
    AppRouter& router;
    ShellRequests& requests;
    // A page pushed above the current one, through the navigator.
    RequiredHook<void(const QString& location)> navigate;
    // The search page with a query.
    RequiredHook<void(const QString& query)> openSearch;
    // An album page through the navigator; empty texts are none.
    RequiredHook<void(const QString& albumId, const QString& heroTag, const QString& name,
                      const QString& artistName)>
        openAlbum;
    // An error notice in the shell; nothing without a shell.
    RequiredHook<void(const QString& message)> showError;
    // The changelog, at a version or (empty) from the top.
    RequiredHook<void(const QString& version)> openChangelog;
    // The refresh's update check for the asking screen, without a notice.
    RequiredHook<void(QObject* caller)> checkForUpdatesOnRefresh;
    // The colour style of the theme shown now, and whether the desktop asks
    // for no animations: the showcase wash follows both.
    RequiredHook<TarloColorStyleData()> colorStyle;
    RequiredHook<bool()> reduceMotion;
};

// The home feature's screens as the root view asks for them; each is owned
// by the item it is made for.
class HomeScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("common_widgets/refresh_pull_tracker.h")

public:
    HomeScreens(AppGraph& graph, HomeScreensContext context, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static HomeScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<HomeScreens>(engine); }

    Q_INVOKABLE tarlo::HomeScreenModel* createHomeScreen(QObject* screen);
    Q_INVOKABLE tarlo::HomeActionRowModel* createHomeActionRow(QObject* row);
    Q_INVOKABLE tarlo::HomeUpdateTileModel* createHomeUpdateTile(QObject* tile);
    Q_INVOKABLE tarlo::TrendingDetailViewModel* createTrendingScreen(QObject* screen);
    Q_INVOKABLE tarlo::ListenBrainzWeeklyDetailViewModel* createListenBrainzWeeklyScreen(QObject* screen, const QVariantMap& params);
    Q_INVOKABLE tarlo::RefreshIndicatorState* createHomeRefresh(tarlo::HomeScreenModel* model);
    Q_INVOKABLE tarlo::HomeNoticeSlotModel* createHomeNoticeSlot(QObject* screen);
    // The showcase wash shows a cover's colours over a base colour.
    Q_INVOKABLE void showShowcaseCover(QQuickItem* wash, const QString& coverArtId, qint64 revision,
                                       const QColor& base);

private:
    AppGraph& graph_;
    HomeScreensContext context_;
};

} // namespace tarlo
