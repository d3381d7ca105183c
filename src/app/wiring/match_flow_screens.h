#pragma once

#include "app/wiring/screens_singleton.h"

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
class MatchFlowScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/match_flow/presentation/match_flow_screen_model.h")
    Q_MOC_INCLUDE("features/match_flow/presentation/match_flow_song_search_screen.h")

public:
    // What the factories reach of the app state; each must outlive the screens.
    struct Host {
        // A page pushed above the current one, through the navigator.
        RequiredHook<void(const QString& location)> navigate;
        // Back one page, or to the fallback when there is none.
        RequiredHook<void(const QString& fallback)> popOrGo;
    };

    MatchFlowScreens(AppGraph& graph, Host host, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static MatchFlowScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<MatchFlowScreens>(engine); }

    Q_INVOKABLE tarlo::MatchFlowScreenModel* createMatchFlowScreen(QObject* screen);
    Q_INVOKABLE tarlo::MatchFlowSongSearchModel* createMatchFlowSongSearchScreen(QObject* screen, const QVariantMap& params);

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
