#pragma once

#include <QtGlobal>

namespace tarlo {

// The stored bit set of the flat-surfaces areas: 1 surfaces, 2 now playing,
// 4 artwork text. Fails with SettingsRangeException naming "bits" outside
// 0..7; the settings row and FlatAreas::fromBits share this check.
qint64 checkedFlatAreaBits(qint64 bits);

} // namespace tarlo
