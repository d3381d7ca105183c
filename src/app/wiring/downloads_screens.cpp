/*
 * Builds the downloads screen's view-model and the dependency bundles it takes from the graph. The
 * bundles nest: the screen's holds the settings tab's, which holds those of the missing section
 * and the reconciliation. createDownloadsScreen joins the outer bundle with the app's sheet hook,
 * the clipboard and the tab read from the route.
 */
#include "app/wiring/downloads_screens.h"

#include "app/wiring/player_wiring.h"
#include "features/player/data/queue_controller.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/app_graph.h"
#include "providers/queue_cells.h"
#include "routing/app_routes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

DownloadMissingSectionModel::Deps downloadMissingSectionDepsOf(AppGraph& graph)
{
    // The API is passed as a function that asks the graph on each call, so the model isn't tied to
    // the object that existed when it was made.
    return DownloadMissingSectionModel::Deps{
        .downloads = graph.downloads(),
        .subsonicApiCell = graph.subsonicApiCell(),
        .subsonicApi = [&graph] { return graph.subsonicApi(); },
    };
}

DownloadReconciliationModel::Deps downloadReconciliationDepsOf(AppGraph& graph)
{
    return DownloadReconciliationModel::Deps{.database = graph.database()};
}

DownloadSettingsTabModel::Deps downloadSettingsTabDepsOf(AppGraph& graph)
{
    return DownloadSettingsTabModel::Deps{
        .database = graph.database(),
        .downloads = graph.downloads(),
        .missing = downloadMissingSectionDepsOf(graph),
        .review = downloadReconciliationDepsOf(graph),
    };
}

DownloadsScreenModel::Deps downloadsScreenDepsOf(AppGraph& graph)
{
    // The queue controller's address is taken once, here, and the playback closure keeps its own
    // copy of its dependencies.
    return DownloadsScreenModel::Deps{
        .database = graph.database(),
        .downloads = graph.downloads(),
        .appearance = graph.appearance(),
        .addToQueue = [queue = &graph.queue().controller()](QString songId) { return queue->addToQueue(std::move(songId)); },
        .playSongs = [playback = collectionPlaybackDepsOf(graph)](const QStringList& songIds, int tappedIndex) {
            playSongIdInCollection(playback, songIds, tappedIndex);
        },
        .settings = downloadSettingsTabDepsOf(graph),
    };
}

DownloadsScreens::DownloadsScreens(AppGraph& graph, AppHooks hooks, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , hooks_(std::move(hooks))
{
}

DownloadsScreenModel* DownloadsScreens::createDownloadsScreen(QObject* screen, const QString& location)
{
    const auto showAddToPlaylistSheet = hooks_.showAddToPlaylistSheet;
    // Turns null when the screen is destroyed, so a late add-to-playlist call does nothing instead
    // of opening the sheet over a dangling caller.
    QPointer<QObject> caller(screen);
    DownloadsScreenModel::Inputs inputs{
        .addToPlaylist =
            [showAddToPlaylistSheet, caller](const QStringList& songIds) {
                if (caller) {
                    showAddToPlaylistSheet(caller, songIds);
                }
            },
        .copyText =
            [](const QString& text) {
                if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                    clipboard->setText(text);
                }
            },
    };
    // A route without the parameter yields an empty string, so initialTabFor makes the choice in
    // either case.
    const QString tab = AppLocation::parse(location).queryValue(QStringLiteral("tab")).value_or(QString());
    auto* model = new DownloadsScreenModel(downloadsScreenDepsOf(graph_), DownloadsScreenModel::initialTabFor(tab),
                                           std::move(inputs), screen);
    // Keeps the QML engine's garbage collector off the model, which is deleted by its parent, the
    // screen.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
