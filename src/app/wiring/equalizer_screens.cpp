/*
 * Builds the equalizer page's view-model for its two settings, as a route and as a dialog over the
 * Mini Player, and the inputs of the quick controls. makeScreen does the shared work, and each
 * factory supplies its own way to close. Only the route's page goes on to claim the history's back
 * steps.
 */
#include "app/wiring/equalizer_screens.h"

#include "common_widgets/app_notices.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/integration_cells.h"
#include "routing/app_notice_scope.h"
#include "routing/app_shell_state.h"
#include "routing/navigation_history.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

EqQuickControlsModel::Inputs eqQuickControlsInputsOf(AppGraph& graph, std::function<void()> openEqualizer)
{
    AppGraph* g = &graph;
    // Passing functions puts off the call to equalizer() until the controls need the controller;
    // makeScreen below calls it at once.
    return EqQuickControlsModel::Inputs{
        .controller = [g]() -> EqController& { return g->equalizer(); },
        .capabilities = [g] { return g->equalizerCapabilities(); },
        .engineSource = &graph.audioHandlerState(),
        .openEqualizer = std::move(openEqualizer),
    };
}

EqualizerScreens::EqualizerScreens(AppGraph& graph, Host host, QObject* parent) : QObject(parent)
    , graph_(graph), host_(std::move(host)) {}

EqualizerScreenModel* EqualizerScreens::createEqualizerScreen(QObject* screen)
{
    // The two hooks are copied into the closure, so closing doesn't depend on this object. The
    // shell is asked for at that moment, and without one the router goes back, with the settings
    // page as fallback.
    EqualizerScreenModel* model = makeScreen(screen, [shell = host_.shell, popOrGo = host_.popOrGo] {
        if (AppShellState* shown = shell()) {
            shown->closeEqualizerScreen();
        } else {
            popOrGo(QStringLiteral("/settings"));
        }
    });
    claimBackSteps(model);
    return model;
}

EqualizerScreenModel* EqualizerScreens::createEqualizerDialog(QObject* screen)
{
    // The page over the Mini Player is no route: the router stays where it
    // is, and the page's holder takes it off. It takes no history steps
    // (there are none in the Mini Player), so the route's page keeps its claim.
    return makeScreen(screen, [self = QPointer<EqualizerScreens>(this), page = QPointer<QObject>(screen)] {
        // Both ends are weak: the signal is sent only if this object and the page still exist when
        // the close runs.
        if (self && page) {
            emit self->dialogClosed(page);
        }
    });
}

EqualizerScreenModel* EqualizerScreens::makeScreen(QObject* screen, std::function<void()> close)
{
    const QPointer<QObject> owner(screen);
    EqualizerScreenModel::Inputs inputs{
        .controller = &graph_.equalizer(),
        .capabilities = graph_.equalizerCapabilities(),
        .close = std::move(close),
        .showErrorNotice =
            [owner](const QString& message) {
                if (owner) {
                    showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::error);
                }
            },
    };
    IntegrationCells& integrations = graph_.integrations();
    // The function reads the policy's current value at each call, and the cell itself goes along
    // with it.
    ValueCell<IntegrationPolicy>* policy = &integrations.policy();
    inputs.headphones.catalogue = &integrations.autoEqCatalogue();
    inputs.headphones.policy = [policy] { return policy->value(); };
    inputs.headphones.policyCell = policy;
    auto* model = new EqualizerScreenModel(std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The new claim is made before the assignment drops the old handle. The handle stays here after
// the page is destroyed, but its callback then returns false and so takes no back step.
void EqualizerScreens::claimBackSteps(EqualizerScreenModel* model)
{
    // Alt+Left and the mouse's Back button close an open number entry first.
    backClaim_ = host_.history.claimBackSteps(
        [page = QPointer<EqualizerScreenModel>(model)] { return page && page->closeEntryForBack(); });
}

} // namespace tarlo
