/*
 * Builds the state behind a shell view when the view mounts, and keeps what has to last from one
 * shell to the next. Mounting runs in a fixed order: the preferred mix, the shell state, its
 * registration with the app state, the refresh hook, then the keyboard. The shell state hangs on
 * the view item, whereas the mix and the offline status stay here and are lent out as raw
 * pointers.
 */
#include "app/wiring/shell_screens.h"

#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "app/wiring/shell_command_host.h"
#include "app/wiring/shell_wiring.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "routing/app_shell_state.h"
#include "routing/shell_preferred_mix.h"
#include "theme/dynamic_accent_cells.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <stdexcept>

namespace tarlo {

// The offline status is made at once, ahead of any shell, because each mount passes its address
// on.
ShellScreens::ShellScreens(AppGraph& graph, TarloAppState& state, SettingsScreens& settings, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , state_(state)
    , settings_(settings)
    , offline_(std::make_unique<ShellOfflineStatus>(shellOfflineStatusDepsOf(graph)))
{
}

// The delete must happen in the body: offline_ is destroyed right after it, and the mix, a QObject
// child, later still. With no shell standing this deletes null, which does nothing.
ShellScreens::~ShellScreens()
{
    // A shell still standing reads the mix and the offline state kept here.
    delete state_.shellState();
}

AppShellState* ShellScreens::mountShell(QQuickItem* shell)
{
    if (!shell) {
        return nullptr;
    }
    // Made on the first mount only, so later shells share one mix and its reconciliation is not
    // started again.
    if (!preferredMix_) {
        preferredMix_ = new PreferredMix(preferredMixDepsOf(graph_), this);
    }
    QPointer<TarloAppState> owner(&state_);
    auto* state = new AppShellState(appShellDepsOf(graph_), shellPartsOf(graph_),
                                    shellPortsOf(graph_, state_.coverArtImages(), state_.accent().sharedCache()),
                                    AppShellShared{.overlays = &state_.overlays(),
                                                   .offline = offline_.get(),
                                                   .window = state_.window(),
                                                   .router = &state_.appRouter(),
                                                   .requests = &state_.shellRequests(),
                                                   .shortcuts = &state_.shortcutBindings(),
                                                   .search = nullptr,
                                                   .mix = preferredMix_,
                                                   .navigation =
                                                       [owner] {
                                                           // With the app state gone there is no context to
                                                           // hand back, so the call throws.
                                                           if (!owner) {
                                                               throw std::logic_error("no app state");
                                                           }
                                                           return owner->navContext();
                                                       }},
                                    state_.shellOptions(), shell);
    // The QML engine may claim an object returned from an invokable and garbage-collect it. This
    // leaves its deletion to C++.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    state_.shellMounted(state);
    // The library's pull-to-refresh checks for updates too, announced in the shell.
    QPointer<SettingsScreens> settings(&settings_);
    // The shell is looked up when a refresh happens, not captured, so the hook does nothing while
    // no shell stands and finds whichever shell is current.
    graph_.librarySync().controller().setRefreshUpdateCheck([settings, owner] {
        if (settings && owner && owner->shellState()) {
            settings->checkForUpdatesOnRefresh(owner->shellState(), true);
        }
    });
    ShellKeyboard::Inputs keyboard;
    keyboard.graph = &graph_;
    keyboard.shell = state;
    keyboard.shellItem = shell;
    keyboard.router = state_.router();
    keyboard.history = &state_.history();
    keyboard.window = state_.window();
    keyboard.bindings = &state_.shortcutBindings();
    // May be null, in which case the keyboard uses the graph's own adjustments.
    keyboard.adjustments = state_.playbackAdjustments();
    keyboard.typeFilterOwners = &state_.typeFilterOwners();
    state_.shellKeyboardMade(new ShellKeyboard(keyboard)); // owned by the shell state
    return state;
}

ShellAdaptiveContext ShellScreens::adaptiveContextFor(double width, double height) const
{
    // The desktop presentation is always on in this build.
    return shellAdaptiveContext(AdaptiveContext(true, QMarginsF(), QSizeF(width, height)));
}

ShellInputPolicy ShellScreens::inputPolicyFor(double width, double height) const
{
    // Built from the same inputs as the keyboard's policy closure: desktop on, no margins, and the
    // size, say 1280 by 800. Change both together, or the view and the global keys will judge one
    // window differently.
    return shellInputPolicy(
        AdaptiveInputPolicy::fromContext(AdaptiveContext(true, QMarginsF(), QSizeF(width, height))));
}

} // namespace tarlo
