#pragma once

#include "common/error_description.h"
#include "database/tables/eq_tables.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

class Connection;

inline constexpr char kBuiltinPresetPrefix[] = "builtin:";
inline constexpr int kMaxPresetNameLength = 120;
inline constexpr char kInvalidSavedPresetMessage[] = "Invalid saved preset";
inline constexpr char kInvalidEqualizerConfigurationMessage[] = "Invalid equalizer configuration";
inline constexpr char kDamagedEqDataNotice[] =
    "Some saved EQ data could not be loaded. The damaged records have been retained; review your settings before "
    "enabling EQ.";

class InvalidEqDataException : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    const char* typeName() const override { return "InvalidEqDataException"; }
};

// The row of a preset to save: name trimmed, normalized name trimmed and in
// lower case. Refused ("Invalid saved preset") for a built-in preset, an id
// that is empty or begins "builtin:", a blank or too long name, or a
// configuration the equalizer found invalid.
EqPresetsTableCompanion eqPresetRow(const QString& id, const QString& name, const QString& presetJson,
                                    bool isBuiltIn, bool configurationValid);
// Inserts, or replaces all four columns on a conflict of the id. A name that
// differs from another preset's only in case violates the unique key.
void saveEqPreset(Connection& connection, const EqPresetsTableCompanion& preset);

struct LoadedEqPresets {
    // By normalized name.
    QList<EqPresetsTableData> presets;
    // Rows that were skipped and left in the table.
    int damaged = 0;
};
LoadedEqPresets loadEqPresets(Connection& connection);

// Row 1 with the four given columns; the reset notice is never touched.
// Refused ("Invalid equalizer configuration") unless the configuration is
// absent or a JSON object.
void saveEqState(Connection& connection, const std::optional<QString>& configurationJson,
                 const std::optional<QString>& selectedPresetId, const std::optional<QString>& originPresetId,
                 const std::optional<QString>& workspacesJson);
inline constexpr char kDismissLegacyResetNoticeSql[] = "UPDATE eq_state SET legacy_reset_notice = 0 WHERE id = 1";

} // namespace tarlo
