/*
 * Stores and reads the equalizer's state row and its presets by handing small jobs to the
 * database, which runs each with a connection. The combined methods put the preset change and the
 * state into one write job, so that neither is kept without the other. The rules for building and
 * saving rows sit in helpers that the jobs call. This object holds only a reference to the
 * database, which must outlive it and its running tasks.
 */
#include "database/daos/eq_dao.h"

#include "database/daos/dao_support.h"
#include "database/sqlite/connection.h"

namespace tarlo {

EqDao::EqDao(TarloDatabase& database)
    : database_(database)
{
}

QCoro::Task<std::optional<EqStateTableData>> EqDao::getEqState()
{
    auto job = [](Connection& connection) {
        return dao::firstRow<EqStateTable>(connection, QStringLiteral("SELECT * FROM eq_state WHERE id = 1 LIMIT 1"));
    };
    co_return co_await database_.read(job);
}

QCoro::Task<LoadedEqPresets> EqDao::getPresets()
{
    auto job = [](Connection& connection) { return loadEqPresets(connection); };
    co_return co_await database_.read(job);
}

QCoro::Task<void> EqDao::saveState(std::optional<QString> configurationJson, std::optional<QString> selectedPresetId,
                                   std::optional<QString> originPresetId, std::optional<QString> workspacesJson)
{
    // The job copies the four texts, so it does not refer to this coroutine's parameters.
    auto job = [=](Connection& connection) {
        saveEqState(connection, configurationJson, selectedPresetId, originPresetId, workspacesJson);
    };
    co_await database_.write(job);
}

QCoro::Task<void> EqDao::upsertPreset(QString id, QString name, QString presetJson)
{
    // The repository has checked the preset's configuration before this.
    const EqPresetsTableCompanion preset = eqPresetRow(id, name, presetJson, false, true);
    // The row is built before any write begins, so an error in building it leaves the database
    // untouched.
    auto job = [preset](Connection& connection) { saveEqPreset(connection, preset); };
    co_await database_.write(job);
}

QCoro::Task<void> EqDao::deletePreset(QString id)
{
    // An id without a row matches nothing, which is no error. The state is not written here; a
    // caller whose state names this preset uses deletePresetAndSaveState.
    const SqlParams params{id};
    co_await database_.execute(QStringLiteral("DELETE FROM eq_presets WHERE id = ?"), params);
}

QCoro::Task<void> EqDao::upsertPresetAndSaveState(QString id, QString name, QString presetJson,
                                                  std::optional<QString> configurationJson,
                                                  std::optional<QString> selectedPresetId,
                                                  std::optional<QString> originPresetId,
                                                  std::optional<QString> workspacesJson)
{
    const EqPresetsTableCompanion preset = eqPresetRow(id, name, presetJson, false, true);
    auto job = [=](Connection& connection) {
        // The preset goes first: if it fails, say on a normalized name already taken, the state
        // that may select it is not written.
        saveEqPreset(connection, preset);
        saveEqState(connection, configurationJson, selectedPresetId, originPresetId, workspacesJson);
    };
    co_await database_.write(job);
}

QCoro::Task<void> EqDao::deletePresetAndSaveState(QString id, std::optional<QString> configurationJson,
                                                  std::optional<QString> selectedPresetId,
                                                  std::optional<QString> originPresetId,
                                                  std::optional<QString> workspacesJson)
{
    auto job = [=](Connection& connection) {
        // Runs on the job's own connection. Going through deletePreset would be a separate write,
        // and a failure between the two could leave the state naming a deleted preset.
        Statement remove = connection.prepare(QStringLiteral("DELETE FROM eq_presets WHERE id = ?"));
        remove.bindText(1, id);
        remove.run();
        saveEqState(connection, configurationJson, selectedPresetId, originPresetId, workspacesJson);
    };
    co_await database_.write(job);
}

QCoro::Task<void> EqDao::clearLegacyResetNotice()
{
    co_await database_.execute(QLatin1String(kDismissLegacyResetNoticeSql));
}

const EqPresetsTable& EqDao::eqPresetsTable() const
{
    return database_.eqPresetsTable();
}

const EqStateTable& EqDao::eqStateTable() const
{
    return database_.eqStateTable();
}

} // namespace tarlo
