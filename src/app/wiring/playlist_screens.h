#pragma once

#include "app/wiring/screens_singleton.h"

#include "common/required_hook.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class QObject;

namespace tarlo {

class AppGraph;
class AppRouter;
class PlaylistDetailViewModel;
class PlaylistDialogs;
class PlaylistsPageModel;
class TypeToFilter;

// The playlists' screens as the app state makes them for QML; each is owned
// by its screen.
class PlaylistScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/playlists/presentation/playlist_detail_view_model.h")
    Q_MOC_INCLUDE("features/playlists/presentation/playlists_page_model.h")

public:
    // What the factories reach of the app state; each must outlive the screens.
    struct Host {
        AppRouter& router;
        // A page pushed above the current one, through the navigator.
        RequiredHook<void(const QString& location)> navigate;
        // A screen's type-to-filter: it takes keys while the router shows the path.
        RequiredHook<TypeToFilter*(const QString& path)> makeTypeFilter;
        // The playlist dialogs; none after the app state went.
        RequiredHook<PlaylistDialogs*()> dialogs;
        RequiredHook<void(QObject* caller, const QStringList& songIds)> showAddToPlaylistSheet;
        RequiredHook<void(QObject* caller)> showCreatePlaylistDialog;
    };

    PlaylistScreens(AppGraph& graph, Host host, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static PlaylistScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<PlaylistScreens>(engine); }

    Q_INVOKABLE tarlo::PlaylistDetailViewModel* createPlaylistDetailScreen(QObject* screen, const QVariantMap& params);
    Q_INVOKABLE tarlo::PlaylistsPageModel* createPlaylistsPage(QObject* page);
    // showAddToPlaylistSheet and showCreatePlaylistDialog over the caller;
    // both return at once.
    Q_INVOKABLE void showAddToPlaylistSheet(QObject* caller, const QStringList& songIds);
    Q_INVOKABLE void showCreatePlaylistDialog(QObject* caller, const QStringList& songIds = {});

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
