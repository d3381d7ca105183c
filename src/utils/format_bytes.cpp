#include "utils/format_bytes.h"

#include <cmath>

namespace tarlo {

namespace {

// Fixed decimals with ties rounded away from zero (1.25 -> "1.3");
// QString::number alone would round an exact tie to even.
QString fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return QString::number(std::round(value * scale) / scale, 'f', decimals);
}

} // namespace

QString formatBytes(qint64 bytes)
{
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    const double kb = static_cast<double>(bytes) / 1024.0;
    if (kb < 1024.0) {
        return fixed(kb, 1) + QStringLiteral(" KB");
    }
    const double mb = kb / 1024.0;
    if (mb < 1024.0) {
        return fixed(mb, 1) + QStringLiteral(" MB");
    }
    return fixed(mb / 1024.0, 2) + QStringLiteral(" GB");
}

} // namespace tarlo
