#pragma once

#include "database/rules/eq_rules.h"
#include "database/tables/database_table_list.h"
#include "database/tables/eq_tables.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class TarloDatabase;

// The equalizer's stored state (eq_state row 1) and the saved presets.
class EqDao {
public:
    explicit EqDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps.
    const EqPresetsTable& eqPresetsTable() const;
    const EqStateTable& eqStateTable() const;

    QCoro::Task<std::optional<EqStateTableData>> getEqState();
    // By normalized name; rows that cannot be read are counted and left.
    QCoro::Task<LoadedEqPresets> getPresets();
    // Row 1 with these four columns; the reset notice is never written.
    QCoro::Task<void> saveState(std::optional<QString> configurationJson, std::optional<QString> selectedPresetId,
                                std::optional<QString> originPresetId, std::optional<QString> workspacesJson);
    // normalized_name is the name trimmed and in lower case; a second id
    // with the same normalized name fails on the unique key.
    QCoro::Task<void> upsertPreset(QString id, QString name, QString presetJson);
    QCoro::Task<void> deletePreset(QString id);
    // The preset write (or delete) and the state row in one transaction.
    QCoro::Task<void> upsertPresetAndSaveState(QString id, QString name, QString presetJson,
                                               std::optional<QString> configurationJson,
                                               std::optional<QString> selectedPresetId,
                                               std::optional<QString> originPresetId,
                                               std::optional<QString> workspacesJson);
    QCoro::Task<void> deletePresetAndSaveState(QString id, std::optional<QString> configurationJson,
                                               std::optional<QString> selectedPresetId,
                                               std::optional<QString> originPresetId,
                                               std::optional<QString> workspacesJson);
    QCoro::Task<void> clearLegacyResetNotice();

private:
    TarloDatabase& database_;
};

} // namespace tarlo
