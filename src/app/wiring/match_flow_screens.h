#pragma once

#include "common/required_hook.h"

#include <QString>
#include <QVariantMap>

class QObject;

namespace tarlo {

class AppGraph;
class AppRouter;
class MatchFlowScreenModel;
class MatchFlowSongSearchModel;

// The match flow's screens as the app state makes them for QML; each is
// owned by its screen.
class MatchFlowScreens {
public:
    // What the factories reach of the app state; each must outlive the screens.
    struct Host {
        AppRouter& router;
        // Back one page, or to the fallback when there is none.
        RequiredHook<void(const QString& fallback)> popOrGo;
    };

    MatchFlowScreens(AppGraph& graph, Host host);

    MatchFlowScreenModel* createMatchFlowScreen(QObject* screen);
    MatchFlowSongSearchModel* createMatchFlowSongSearchScreen(QObject* screen, const QVariantMap& params);

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
