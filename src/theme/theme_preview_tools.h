#pragma once

#include "features/settings/presentation/color_preview_tools.h"

namespace tarlo {

// Previews through buildStyledColorScheme and HCT chroma.
ColorPreviewTools themePreviewTools();

} // namespace tarlo
