/*
 * Checks, stores and reads equalizer presets and the single row of equalizer state. A preset goes
 * through eqPresetRow, which refuses bad input and builds the row, and then to saveEqPreset, which
 * runs no checks of its own. loadEqPresets tests each row again on the way out, so a damaged one
 * is counted and the rest still load.
 */
#include "database/rules/eq_rules.h"

#include "common/ordered_json.h"
#include "database/sqlite/connection.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

// The id and name are held twice, in columns and inside the JSON, and a row counts as intact only
// when both JSON values are strings equal to their columns. The match is exact: a column name Rock
// does not match a JSON name rock.
bool presetJsonMatchesColumns(const EqPresetsTableData& row)
{
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(row.presetJson);
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    const auto id = parsed->find("id");
    const auto name = parsed->find("name");
    return id != parsed->end() && id->is_string() && qStringOf(*id) == row.id && name != parsed->end()
        && name->is_string() && qStringOf(*name) == row.name;
}

} // namespace

EqPresetsTableCompanion eqPresetRow(const QString& id, const QString& name, const QString& presetJson,
                                    bool isBuiltIn, bool configurationValid)
{
    const QString trimmed = name.trimmed();
    // The length is taken after trimming and counts UTF-16 units, so 120 passes and 121 is
    // refused.
    if (isBuiltIn || id.isEmpty() || id.startsWith(QLatin1String(kBuiltinPresetPrefix)) || trimmed.isEmpty()
        || trimmed.size() > kMaxPresetNameLength || !configurationValid) {
        throw InvalidEqDataException(kInvalidSavedPresetMessage);
    }
    // presetJson is stored as given. It must already hold the trimmed name, or loadEqPresets will
    // count the row as damaged.
    return EqPresetsTableCompanion::insert(id, trimmed, trimmed.toLower(), presetJson);
}

void saveEqPreset(Connection& connection, const EqPresetsTableCompanion& preset)
{
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO eq_presets (id, name, normalized_name, preset_json) VALUES (?, ?, ?, ?) ON CONFLICT (id) DO "
        "UPDATE SET name = excluded.name, normalized_name = excluded.normalized_name, "
        "preset_json = excluded.preset_json"));
    upsert.bindText(1, preset.id.value());
    upsert.bindText(2, preset.name.value());
    upsert.bindText(3, preset.normalizedName.value());
    upsert.bindText(4, preset.presetJson.value());
    upsert.run();
}

LoadedEqPresets loadEqPresets(Connection& connection)
{
    CachedStatement selectLease = connection.cached(QStringLiteral("SELECT * FROM eq_presets ORDER BY normalized_name ASC"));
    Statement& select = *selectLease;
    const EqPresetsTable& table = tablesOf(select.connection()).eqPresetsTable();
    LoadedEqPresets loaded;
    while (select.step() == StepResult::Row) {
        EqPresetsTableData row = table.map(select);
        if (row.id.startsWith(QLatin1String(kBuiltinPresetPrefix)) || !presetJsonMatchesColumns(row)) {
            ++loaded.damaged;
            continue;
        }
        loaded.presets.append(std::move(row));
    }
    return loaded;
}

void saveEqState(Connection& connection, const std::optional<QString>& configurationJson,
                 const std::optional<QString>& selectedPresetId, const std::optional<QString>& originPresetId,
                 const std::optional<QString>& workspacesJson)
{
    // Only the configuration is parsed; the two ids and the workspaces are stored unchecked. The
    // test comes before the write, so a refusal leaves row 1 as it was.
    if (configurationJson) {
        const std::optional<OrderedJson> parsed = tryParseOrderedJson(*configurationJson);
        if (!parsed || !parsed->is_object()) {
            throw InvalidEqDataException(kInvalidEqualizerConfigurationMessage);
        }
    }
    CachedStatement upsertLease = connection.cached(QStringLiteral(
        "INSERT INTO eq_state (id, configuration_json, selected_preset_id, origin_preset_id, workspaces_json) "
        "VALUES (1, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET configuration_json = excluded.configuration_json, "
        "selected_preset_id = excluded.selected_preset_id, origin_preset_id = excluded.origin_preset_id, "
        "workspaces_json = excluded.workspaces_json"));
    Statement& upsert = *upsertLease;
    // All four columns are overwritten on each save, so an absent argument clears the stored value
    // rather than keeping it.
    upsert.bindOptional(1, configurationJson);
    upsert.bindOptional(2, selectedPresetId);
    upsert.bindOptional(3, originPresetId);
    upsert.bindOptional(4, workspacesJson);
    upsert.run();
}

} // namespace tarlo
