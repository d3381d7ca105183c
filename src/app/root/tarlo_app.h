#pragma once

#include "app/root/tarlo_app_state.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace tarlo {

class AppScreens;
class TarloWindow;

// Creates the root view inside the window over the given state: the Basic
// control set styled by the theme, the Inter font, the "Tarlo" types; the
// window takes the theme (its colour, palette and the theme of popups).
// None when the root view did not load. The item belongs to the window.
QQuickItem* startUi(QQmlEngine& engine, QQuickWindow& window, TarloAppState& state, AppScreens& screens);

// An engine that has begun compiling the root view on its loader thread, for
// a TarloUi made later; startUi then finds the compiled view.
std::unique_ptr<QQmlEngine> precompileRootView();

// Shows the window in the page colour of the theme the root view starts in.
void showRootWindow(TarloWindow& window, const TarloAppState& state);

// The earlier entry: a window of its own (with its controller, owned by the
// engine), shown and filled over the state. False when the root view did not load.
bool loadTarloApp(QQmlApplicationEngine& engine, TarloAppState& state, AppScreens& screens);

} // namespace tarlo
