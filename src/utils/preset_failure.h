#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarlo {

// Why a preset could not be saved. Name validation gives the first three;
// the preset stores report the other two.
enum class PresetFailure {
    emptyName,
    reservedName,
    duplicateName,
    notFound,
    persistence,
};

// One existing preset as the name check sees it.
struct PresetNameEntry {
    QString id;
    QString name;

    bool operator==(const PresetNameEntry&) const = default;
};

// Reserved names, lower-case.
inline const QStringList kReservedAppearanceLookNames{QStringLiteral("default")};
inline const QStringList kReservedPlaybackPresetNames{QStringLiteral("none"), QStringLiteral("normal")};

// Names compare trimmed and case-blind. A preset saved again under its own
// name passes its own identifier as excludingId.
std::optional<PresetFailure> validatePresetName(const QString& name, const std::vector<PresetNameEntry>& existing,
                                                const QStringList& reservedNames,
                                                const std::optional<QString>& excludingId = std::nullopt);

} // namespace tarlo
