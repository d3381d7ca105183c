#pragma once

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
class PlaylistScreens {
public:
    // What the factories reach of the app state; each must outlive the screens.
    struct Host {
        AppRouter& router;
        // A screen's type-to-filter: it takes keys while the router shows the path.
        RequiredHook<TypeToFilter*(const QString& path)> makeTypeFilter;
        // The playlist dialogs; none after the app state went.
        RequiredHook<PlaylistDialogs*()> dialogs;
        RequiredHook<void(QObject* caller, const QStringList& songIds)> showAddToPlaylistSheet;
        RequiredHook<void(QObject* caller)> showCreatePlaylistDialog;
    };

    PlaylistScreens(AppGraph& graph, Host host);

    PlaylistDetailViewModel* createPlaylistDetailScreen(QObject* screen, const QVariantMap& params);
    PlaylistsPageModel* createPlaylistsPage(QObject* page);

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
