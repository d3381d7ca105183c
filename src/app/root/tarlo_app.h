#pragma once

class QQmlApplicationEngine;

namespace tarlo {

class TarloAppState;

// Loads the root view into the engine over the given state: the Basic
// control set styled by the theme, the Inter font, the "Tarlo" types.
// False when the root view did not load.
bool loadTarloApp(QQmlApplicationEngine& engine, TarloAppState& state);

} // namespace tarlo
