#pragma once

#include <QString>

namespace tarlo {

// English number forms of the message texts. All are exact for the whole
// qint64 range; ties round away from zero (printf would round to even).

// 12345 -> "12,345".
QString formatGroupedInteger(qint64 value);
// Short compact form: below 1000 unchanged, else K, M, B or T with one
// decimal below ten units and none above (1234 -> "1.2K", 12345 -> "12K",
// 1250 -> "1.3K", 999999 -> "1M").
QString formatCompactInteger(qint64 value);

} // namespace tarlo
