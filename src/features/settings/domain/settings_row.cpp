/*
 * Derives changed copies of a settings row; the original row stays as it was.
 */
#include "features/settings/domain/settings_row.h"

namespace tarlo {

SettingsRow SettingsRow::with(const QString& column, const QVariant& value) const
{
    SettingsRow copy = *this;
    // NULL is kept as absence, so rows compare equal however the NULL arose.
    if (value.isNull()) {
        copy.columns.remove(column);
    } else {
        copy.columns.insert(column, value);
    }
    return copy;
}

SettingsRow SettingsRow::without(const QString& column) const
{
    SettingsRow copy = *this;
    copy.columns.remove(column);
    return copy;
}

} // namespace tarlo
