#pragma once

#include "database/tarlo_database.h"
#include "features/downloads/domain/download_quality_prompt.h"

namespace tarlo {

// The quality step's reads and writes over the settings row.
DownloadQualitySettings downloadQualitySettingsOf(TarloDatabase& database);
QCoro::Task<DownloadQualityPreference> readDownloadQualityPreference(TarloDatabase& database);

} // namespace tarlo
