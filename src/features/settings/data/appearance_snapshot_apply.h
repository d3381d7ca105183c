#pragma once

#include "features/settings/data/app_settings_store.h"
#include "features/settings/domain/appearance_presets.h"

#include <qcoro/qcorotask.h>

namespace tarlo {

// Applies a saved look's appearance in one transaction: the six colour-tuning
// columns always (the snapshot's value, else the stored one, clamped; the
// control colour normalised to "accent" or "white"), every other appearance
// column only when the snapshot holds it; the colour seed and the grid
// density are cleared when the snapshot marks them so. Stamps updated_at.
// Fails with SettingsException before writing anything when there is no
// settings row.
QCoro::Task<void> applyAppearanceSnapshot(AppSettingsStore& store, AppearanceSnapshot snapshot);

} // namespace tarlo
