#pragma once

#include "database/daos/app_settings_dao.h"
#include "features/settings/data/app_settings_store.h"

namespace tarlo {

// The settings store over the settings data-access object: turns column
// maps into change sets and row records into column maps. A column map
// that names an unknown column, puts NULL into a column that is not
// optional or gives a value of the wrong kind is refused with
// InvalidDataException, keyed by field name, before any SQL runs.
class AppSettingsDaoStore final : public AppSettingsStore {
public:
    explicit AppSettingsDaoStore(AppSettingsDao& dao);

    QCoro::Task<std::optional<SettingsRow>> getSettings() override;
    QCoro::AsyncGenerator<std::optional<SettingsRow>> watchSettings() override;
    QCoro::Task<int> updateSettingsRow(SettingsColumnValues values) override;
    QCoro::Task<int> updateSettingsColumns(SettingsColumnValues values) override;
    QCoro::Task<void> saveAll(SettingsColumnValues insertValues, QStringList updateColumns) override;
    QCoro::Task<int> updateHapticsMask(int categoryBit, bool enabled) override;
    QCoro::Task<void> transaction(std::function<QCoro::Task<void>(AppSettingsStore& tx)> body) override;

    // The conversions, also used on their own.
    static std::optional<SettingsRow> rowOf(const std::optional<AppSettingsTableData>& data);
    static AppSettingsTableCompanion changeOf(const SettingsColumnValues& values);

private:
    AppSettingsDao& dao_;
};

} // namespace tarlo
