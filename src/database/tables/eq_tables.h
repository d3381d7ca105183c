#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Saved equalizer presets; the JSON texts are opaque here.
#define TARLO_EQ_PRESETS_COLUMNS(X)                                                                          \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                                                        \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)                                                    \
    X(normalizedName, "normalized_name", Text, NotNull, Req, nullptr, "UNIQUE")                              \
    X(presetJson, "preset_json", Text, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(EqPresets, TARLO_EQ_PRESETS_COLUMNS, WithRowid)

// The single row (id 1) of the current equalizer state. The key is SQLite's
// row id, on which the declared DEFAULT 1 never applies, so an insert must
// name it.
#define TARLO_EQ_STATE_COLUMNS(X)                                                                            \
    X(id, "id", Integer, NotNull, Req, "1", nullptr)                                                         \
    X(configurationJson, "configuration_json", Text, Null, Opt, nullptr, nullptr)                            \
    X(selectedPresetId, "selected_preset_id", Text, Null, Opt, nullptr, nullptr)                             \
    X(originPresetId, "origin_preset_id", Text, Null, Opt, nullptr, nullptr)                                 \
    X(workspacesJson, "workspaces_json", Text, Null, Opt, nullptr, nullptr)                                  \
    X(legacyResetNotice, "legacy_reset_notice", Bool, NotNull, Opt, "0", nullptr)

TARLO_DECLARE_TABLE(EqState, TARLO_EQ_STATE_COLUMNS, NoRowid)

} // namespace tarlo
