#pragma once

#include <QString>

#include <array>

namespace tarlo {

// CIE L*a*b* of an sRGB colour (reference white D65); alpha is ignored.
std::array<double, 3> labOfColor(quint32 argb);

// The name of the nearest colour of the colour-name table; among equally
// near rows the first in the table wins. The table and its Lab values are
// loaded once, on first use.
QString colorName(quint32 argb);

} // namespace tarlo
