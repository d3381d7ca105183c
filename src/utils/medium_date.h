#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace tarlo {

// The locale's date with an abbreviated month and no weekday ("yMMMd":
// "Dec 21, 2026" in English, "21. Dez. 2026" in German). Qt keeps only a
// short and a long pattern per locale, so this one is the long pattern
// without its weekday and with the month abbreviated. The C locale counts as
// US English.
QString mediumDatePattern(const QLocale& locale);
QString mediumDateText(const QDate& date, const QLocale& locale);

} // namespace tarlo
