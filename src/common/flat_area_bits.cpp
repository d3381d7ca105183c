/*
 * Returns a value from 0 to 7 unchanged and throws for others without clamping.
 */
#include "common/flat_area_bits.h"

#include "common/settings_exceptions.h"

namespace tarlo {

qint64 checkedFlatAreaBits(qint64 bits)
{
    if (bits < 0 || bits > 7) {
        throw SettingsRangeException(QStringLiteral("bits"), bits, 0, 7);
    }
    return bits;
}

} // namespace tarlo
