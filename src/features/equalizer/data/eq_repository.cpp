/*
 * Turns the stored equalizer rows into one consistent state and writes such states back. load()
 * decodes presets, configuration and workspaces separately, so damage in one does not lose the
 * others, and then settles on one active key that is sure to have a workspace. The save methods
 * validate and encode their arguments first and only then call the DAO, so refused data leaves the
 * tables untouched. The repository caches nothing: each load() reads the rows again.
 */
#include "features/equalizer/data/eq_repository.h"

#include "database/daos/eq_dao.h"

namespace tarlo {

namespace {

bool namesPreset(const QList<EqPreset>& presets, const std::optional<QString>& id)
{
    return id && std::any_of(presets.cbegin(), presets.cend(), [&](const EqPreset& p) { return p.id == *id; });
}

std::optional<EqPreset> presetById(const QList<EqPreset>& presets, const std::optional<QString>& id)
{
    if (id) {
        for (const EqPreset& p : presets) {
            if (p.id == *id) {
                return p;
            }
        }
    }
    return std::nullopt;
}

// Keys become members of one JSON object, so a key that occurs twice would keep only its last
// workspace.
QString workspacesText(const EqWorkspaceMap& workspaces)
{
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, workspace] : workspaces) {
        object[key.toStdString()] = workspace.toJson();
    }
    return dumpOrderedJson(object);
}

// Refuses an invalid configuration instead of storing text that EqConfiguration::fromJson() would
// reject at the next load.
QString configurationText(const EqConfiguration& configuration)
{
    if (!configuration.isValid()) {
        throw InvalidEqDataException(kInvalidEqualizerConfigurationMessage);
    }
    return dumpOrderedJson(configuration.toJson());
}

// The preset as stored: name trimmed, checked like the table's own rule.
std::pair<EqPreset, QString> presetRow(const EqPreset& preset)
{
    EqPreset trimmed = preset;
    trimmed.name = preset.name.trimmed();
    // The same refusals as the table's row rule, before anything is encoded.
    eqPresetRow(trimmed.id, trimmed.name, QString(), trimmed.builtIn, trimmed.configuration.isValid());
    // The JSON is made from the trimmed copy, so " Rock " is handed on as "Rock" both as the name
    // and inside the JSON. load() drops a row where the two differ.
    return {trimmed, dumpOrderedJson(trimmed.toJson())};
}

} // namespace

std::optional<EqWorkspace> eqWorkspaceFor(const EqWorkspaceMap& map, const QString& key)
{
    for (const auto& [k, workspace] : map) {
        if (k == key) {
            return workspace;
        }
    }
    return std::nullopt;
}

EqWorkspaceMap withEqWorkspace(EqWorkspaceMap map, const QString& key, const EqWorkspace& workspace)
{
    for (auto& entry : map) {
        if (entry.first == key) {
            entry.second = workspace;
            return map;
        }
    }
    map.append({key, workspace});
    return map;
}

EqRepository::EqRepository(EqDao& dao)
    : dao_(dao)
{
}

QCoro::Task<EqStoredState> EqRepository::load()
{
    const LoadedEqPresets rows = co_await dao_.getPresets();
    const std::optional<EqStateTableData> row = co_await dao_.getEqState();
    bool damaged = rows.damaged > 0;

    EqStoredState state;
    for (const EqPresetsTableData& presetRow : rows.presets) {
        try {
            const EqPreset preset = EqPreset::fromJson(parseOrderedJson(presetRow.presetJson));
            // The id and name columns must agree with the JSON. A built-in prefix is refused as
            // well, since a user preset must not pass for one of the built-ins added below.
            if (preset.id != presetRow.id || preset.name != presetRow.name
                || preset.id.startsWith(QLatin1String(kBuiltinPresetPrefix))) {
                damaged = true;
                continue;
            }
            state.presets.append(preset);
        } catch (const std::exception&) {
            damaged = true;
        }
    }

    // Tells whether a configuration text exists, not whether it could be read. If it is damaged,
    // this stays true and the default configuration stands in, so the state is not mistaken for a
    // first start.
    const bool storedConfiguration = row && row->configurationJson;
    if (storedConfiguration) {
        try {
            state.configuration = EqConfiguration::fromJson(parseOrderedJson(*row->configurationJson));
        } catch (const std::exception&) {
            damaged = true;
        }
    }

    QList<EqPreset> all = builtInEqPresets();
    all.append(state.presets);
    const std::optional<QString> selected = row ? row->selectedPresetId : std::nullopt;
    const std::optional<QString> origin = row ? row->originPresetId : std::nullopt;
    const std::optional<EqPreset> selectedPreset = presetById(all, selected);
    // The on/off switch is no part of the match: the preset takes over the current switch before
    // the comparison, so turning the equalizer off does not make a preset look edited.
    const bool selectedMatches = selectedPreset
        && selectedPreset->configuration.withEnabled(state.configuration.enabled) == state.configuration;

    // Stays empty for the custom workspace; otherwise it holds the id of the active preset.
    std::optional<QString> key;
    if (row && row->workspacesJson) {
        const std::optional<OrderedJson> decoded = tryParseOrderedJson(*row->workspacesJson);
        if (!decoded || !decoded->is_object()) {
            damaged = true;
        } else {
            for (auto it = decoded->begin(); it != decoded->end(); ++it) {
                // Each workspace is tried alone, so one unreadable entry is left out and the rest
                // survive.
                try {
                    state.workspaces.append({QString::fromStdString(it.key()), EqWorkspace::fromJson(it.value())});
                } catch (const std::exception&) {
                    damaged = true;
                }
            }
            // The selected preset wins, then the origin, if they still exist. With a selected id
            // that was deleted and an origin that is still there, the origin becomes the key; with
            // neither, the custom workspace does.
            key = namesPreset(all, selected) ? selected : namesPreset(all, origin) ? origin : std::nullopt;
        }
    } else {
        // Without stored workspaces the key is worked out from the configuration. Nothing stored
        // at all means the flat preset; a configuration equal to the selected preset means that
        // preset; an edited one belongs to its origin, if that exists, and otherwise to the custom
        // workspace.
        if (!storedConfiguration) {
            key = kEqFlatPresetId;
        } else if (selectedMatches) {
            key = selected;
        } else if (namesPreset(all, origin)) {
            key = origin;
        }
        state.workspaces = {{key.value_or(kEqCustomWorkspaceKey), EqWorkspace::fromConfiguration(state.configuration)}};
    }
    const QString activeKey = key.value_or(kEqCustomWorkspaceKey);
    // The active key may lack an entry, for instance because its workspace was damaged and
    // skipped. It then gets one made from the configuration, so callers can count on finding it.
    if (!eqWorkspaceFor(state.workspaces, activeKey)) {
        state.workspaces.append({activeKey, EqWorkspace::fromConfiguration(state.configuration)});
    }
    // Both ids are set to the same key, whatever the row held, so they leave here equal: either
    // one known preset or none.
    state.selectedPresetId = key;
    state.originPresetId = key;
    state.legacyResetNotice = row && row->legacyResetNotice;
    if (damaged) {
        state.storageNotice = QString::fromLatin1(kDamagedEqDataNotice);
    }
    co_return state;
}

QCoro::Task<void> EqRepository::saveState(EqConfiguration configuration, std::optional<QString> originPresetId,
                                          std::optional<QString> selectedPresetId, EqWorkspaceMap workspaces)
{
    const QString configurationJson = configurationText(configuration);
    // The DAO call takes the selected id before the origin id, the reverse of this method's
    // parameters. Both have the same type, so the compiler would not notice a swap.
    co_await dao_.saveState(configurationJson, selectedPresetId, originPresetId, workspacesText(workspaces));
}

QCoro::Task<void> EqRepository::savePreset(EqPreset preset)
{
    const auto [stored, json] = presetRow(preset);
    co_await dao_.upsertPreset(stored.id, stored.name, json);
}

QCoro::Task<void> EqRepository::savePresetAndState(EqConfiguration configuration, std::optional<QString> originPresetId,
                                                   EqPreset preset, std::optional<QString> selectedPresetId,
                                                   EqWorkspaceMap workspaces)
{
    // Preset and configuration are both checked before the DAO is reached, so a bad configuration
    // also keeps a good preset from being written.
    const auto [stored, json] = presetRow(preset);
    const QString configurationJson = configurationText(configuration);
    co_await dao_.upsertPresetAndSaveState(stored.id, stored.name, json, configurationJson, selectedPresetId,
                                           originPresetId, workspacesText(workspaces));
}

QCoro::Task<void> EqRepository::deletePresetAndSaveState(EqConfiguration configuration, QString deletedPresetId,
                                                         std::optional<QString> originPresetId,
                                                         std::optional<QString> selectedPresetId,
                                                         EqWorkspaceMap workspaces)
{
    const QString configurationJson = configurationText(configuration);
    // The ids and workspaces are stored as given. Nothing here takes the deleted preset out of
    // them, so the caller passes the state as it should be after the deletion.
    co_await dao_.deletePresetAndSaveState(deletedPresetId, configurationJson, selectedPresetId, originPresetId,
                                           workspacesText(workspaces));
}

QCoro::Task<void> EqRepository::dismissLegacyResetNotice() { co_await dao_.clearLegacyResetNotice(); }

} // namespace tarlo
