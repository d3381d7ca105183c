#pragma once

namespace tarlo {

// The shared components' C++ types under the "Tarlo" import.
void registerCommonWidgetTypes();

} // namespace tarlo
