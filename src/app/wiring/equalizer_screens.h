#pragma once

#include "app/wiring/screens_singleton.h"

#include "common/required_hook.h"
#include "features/equalizer/presentation/eq_quick_controls.h"

#include <functional>
#include <memory>

class QObject;

namespace tarlo {

class AppGraph;
class AppShellState;
class EqualizerScreenModel;
class NavigationHistoryNotifier;

// The quick equalizer controls over the graph's controller (made on first
// use) and its engine; `openEqualizer` opens the equalizer page. The graph
// must outlive the controls.
EqQuickControlsModel::Inputs eqQuickControlsInputsOf(AppGraph& graph, std::function<void()> openEqualizer);

// The equalizer page as the app state makes it for QML, owned by its screen.
class EqualizerScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/equalizer/presentation/equalizer_screen_model.h")

public:
    // What the factory reaches of the app state; each must outlive the screens.
    struct Host {
        // The shell shown now; none before the first or outside it.
        RequiredHook<AppShellState*()> shell;
        // Back one page, or to the fallback when there is none.
        RequiredHook<void(const QString& fallback)> popOrGo;
        NavigationHistoryNotifier& history;
    };

    EqualizerScreens(AppGraph& graph, Host host, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static EqualizerScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<EqualizerScreens>(engine); }

    Q_INVOKABLE tarlo::EqualizerScreenModel* createEqualizerScreen(QObject* screen);
    // The same page as a full-screen dialog over the Mini Player: closing it
    // only ends the page (dialogClosed).
    Q_INVOKABLE tarlo::EqualizerScreenModel* createEqualizerDialog(QObject* screen);

signals:
    // A dialog page's Back ran to its end: its holder takes `screen` off.
    void dialogClosed(QObject* screen);

private:
    EqualizerScreenModel* makeScreen(QObject* screen, std::function<void()> close);
    void claimBackSteps(EqualizerScreenModel* model);
    AppGraph& graph_;
    Host host_;
    // The page's claim on the history's back steps, while it is the last made.
    std::shared_ptr<void> backClaim_;
};

} // namespace tarlo
