/*
 * Checks a wanted preset name and reports the first failure, in the order empty, reserved,
 * duplicate; nullopt means the name may be used.
 */
#include "utils/preset_failure.h"

namespace tarlo {

std::optional<PresetFailure> validatePresetName(const QString& name, const std::vector<PresetNameEntry>& existing,
                                                const QStringList& reservedNames,
                                                const std::optional<QString>& excludingId)
{
    const QString key = name.trimmed().toLower();
    if (key.isEmpty()) {
        return PresetFailure::emptyName;
    }
    // Entries are compared as they stand, so reservedNames must already be trimmed and lower-case.
    if (reservedNames.contains(key)) {
        return PresetFailure::reservedName;
    }
    for (const auto& preset : existing) {
        if (excludingId && preset.id == *excludingId) {
            continue;
        }
        if (preset.name.trimmed().toLower() == key) {
            return PresetFailure::duplicateName;
        }
    }
    return std::nullopt;
}

} // namespace tarlo
