#pragma once

#include "features/settings/domain/settings_row.h"

#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// What the settings code needs of the settings data-access object: the row
// of app_settings with id 1 as its column map, and column writes. All
// decoding, validation and grouping lives above it, in the settings code.
class AppSettingsStore {
public:
    virtual ~AppSettingsStore() = default;

    // The row, or none when it does not exist.
    virtual QCoro::Task<std::optional<SettingsRow>> getSettings() = 0;
    // The row now and again after every committed write of the table; none
    // while the row does not exist.
    virtual QCoro::AsyncGenerator<std::optional<SettingsRow>> watchSettings() = 0;

    // One UPDATE of exactly these columns plus updated_at = now. Gives the
    // number of rows changed: 0 when the row is missing (nothing is created).
    virtual QCoro::Task<int> updateSettingsRow(SettingsColumnValues values) = 0;
    // The same without touching updated_at (the playback adjustments and
    // the appearance looks are written so).
    virtual QCoro::Task<int> updateSettingsColumns(SettingsColumnValues values) = 0;
    // The whole-settings save in one statement: inserts row 1 with
    // insertValues (other columns take their table defaults) or, when the row
    // exists, updates only updateColumns (and updated_at) to those values.
    virtual QCoro::Task<void> saveAll(SettingsColumnValues insertValues, QStringList updateColumns) = 0;
    // Clears (enabled) or sets the bit in haptics_disabled within the
    // UPDATE itself, and stamps updated_at.
    virtual QCoro::Task<int> updateHapticsMask(int categoryBit, bool enabled) = 0;

    // Runs body in one transaction on the writer: its writes commit together
    // or not at all. The body reads and writes through the handle it is given.
    virtual QCoro::Task<void> transaction(std::function<QCoro::Task<void>(AppSettingsStore& tx)> body) = 0;
};

} // namespace tarlo
