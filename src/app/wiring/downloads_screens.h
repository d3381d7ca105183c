#pragma once

#include "app/wiring/screens_singleton.h"

#include "common/required_hook.h"
#include "features/downloads/presentation/download_missing_section_model.h"
#include "features/downloads/presentation/download_reconciliation_model.h"
#include "features/downloads/presentation/download_settings_tab_model.h"
#include "features/downloads/presentation/downloads_screen_model.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace tarlo {

class AppGraph;

// The downloads screen's wires to the graph. The graph must outlive every
// view-model made with the result.
DownloadMissingSectionModel::Deps downloadMissingSectionDepsOf(AppGraph& graph);
DownloadReconciliationModel::Deps downloadReconciliationDepsOf(AppGraph& graph);
DownloadSettingsTabModel::Deps downloadSettingsTabDepsOf(AppGraph& graph);
DownloadsScreenModel::Deps downloadsScreenDepsOf(AppGraph& graph);

// The downloads screen as the router shows it.
class DownloadsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // What the screen needs from the app's own state.
    struct AppHooks {
        // The shared add-to-playlist sheet over the caller.
        RequiredHook<void(QObject* caller, const QStringList& songIds)> showAddToPlaylistSheet;
    };

    DownloadsScreens(AppGraph& graph, AppHooks hooks, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static DownloadsScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<DownloadsScreens>(engine); }

    // location: the route, whose "tab" parameter picks the first tab. The
    // model belongs to the screen.
    Q_INVOKABLE tarlo::DownloadsScreenModel* createDownloadsScreen(QObject* screen, const QString& location);

private:
    AppGraph& graph_;
    AppHooks hooks_;
};

} // namespace tarlo
