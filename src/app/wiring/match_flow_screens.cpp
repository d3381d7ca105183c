/*
 * Makes the two match flow models for QML and wires them to the graph's database, to notices and
 * to navigation. Each model gets its screen as parent, and the notice hooks hold that screen
 * through a QPointer, so a message that comes after the screen is gone is dropped. The first model
 * navigates through the host's navigate hook; the second leaves through popOrGo with a fixed
 * fallback location.
 */
#include "app/wiring/match_flow_screens.h"

#include "common_widgets/app_notices.h"
#include "features/match_flow/presentation/match_flow_screen_model.h"
#include "features/match_flow/presentation/match_flow_song_search_screen.h"
#include "providers/app_graph.h"
#include "routing/app_notice_scope.h"
#include "routing/app_router.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

MatchFlowScreens::MatchFlowScreens(AppGraph& graph, Host host, QObject* parent) : QObject(parent)
    , graph_(graph), host_(std::move(host)) {}

MatchFlowScreenModel* MatchFlowScreens::createMatchFlowScreen(QObject* screen)
{
    const QPointer<QObject> owner(screen);
    MatchFlowScreenModel::Hooks hooks{.notices = {}, .go = host_.navigate};
    hooks.notices.mounted = [owner] { return !owner.isNull(); };
    hooks.notices.showInfo = [owner](const QString& message) {
        if (owner) {
            showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::info);
        }
    };
    hooks.notices.showError = [owner](const QString& message) {
        if (owner) {
            showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::error);
        }
    };
    auto* model = new MatchFlowScreenModel(graph_.database(), std::move(hooks), screen);
    // Set explicitly so that the QML engine's garbage collector leaves the model alone; the parent
    // screen deletes it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

MatchFlowSongSearchModel* MatchFlowScreens::createMatchFlowSongSearchScreen(QObject* screen, const QVariantMap& params)
{
    const QPointer<QObject> owner(screen);
    // Builds a message handler for one level, so the success, info and error hooks differ only in
    // that level. Each handler carries its own weak pointer.
    const auto notice = [owner](AppNoticeLevel level) {
        return [owner, level](const QString& message) {
            if (owner) {
                showAppNotice(appNoticeControllerOf(owner), message, level);
            }
        };
    };
    MatchFlowSongSearchInputs inputs{
        .database = &graph_.database(),
        .notices = {},
        .showSuccess = notice(AppNoticeLevel::success),
        .leave = [popOrGo = host_.popOrGo] { popOrGo(QStringLiteral("/settings/playback/match-flow")); },
    };
    inputs.notices.mounted = [owner] { return !owner.isNull(); };
    inputs.notices.showInfo = notice(AppNoticeLevel::info);
    inputs.notices.showError = notice(AppNoticeLevel::error);
    // A missing flowId gives an invalid QVariant and so an empty string, which is passed on as it
    // is.
    auto* model = new MatchFlowSongSearchModel(params.value(QStringLiteral("flowId")).toString(), std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
