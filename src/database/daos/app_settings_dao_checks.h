#pragma once

#include "database/tables/app_settings_table.h"

#include <QStringList>

// The checks that the settings data-access object runs before any SQL.
// Each refusal throws InvalidDataException keyed by field or argument name.
namespace tarlo::app_settings_checks {

inline constexpr char kNotFinite[] = "Not a finite number";
inline constexpr char kNotWrittenHere[] = "This column is not written by the settings code";
inline constexpr char kCredentialColumn[] = "A credential is kept in secure storage, not in the settings row";
inline constexpr char kNotInWholeSave[] = "Not a column of the whole-settings save";

// The table's own check, then: reals finite, no retired or bit-mask column,
// nothing stored in the old Last.fm key column.
void checkChange(const AppSettingsTable& table, const AppSettingsTableCompanion& change);
// checkChange, and only the whole-settings columns present; every column
// to update must be one of them.
void checkSaveAll(const AppSettingsTable& table, const AppSettingsTableCompanion& values, const QStringList& updateColumns);
void checkHapticCategoryBit(qint64 bit);
// Throws with one failure.
[[noreturn]] void refuse(const QString& name, const QString& reason);

// The 44 columns that the whole-settings save writes.
const QStringList& wholeSaveColumns();

} // namespace tarlo::app_settings_checks
