/*
 * Checks and converts playback presets between JSON and the program's type, and works out the
 * pitch they really apply. Both directions rely on effectivePitch, so a locked preset is judged
 * and stored by the pitch its speed implies.
 */
#include "features/settings/domain/playback_preset.h"

#include <cmath>

namespace tarlo {

double PlaybackPreset::effectivePitch() const
{
    // Twelve semitones per doubling of speed: 2.0 gives 12, 0.5 gives -12. A locked preset ignores
    // its own pitchSemitones.
    return lockPitchToSpeed ? 12.0 * std::log(speed) / std::log(2.0) : pitchSemitones;
}

std::optional<PlaybackPreset> readPlaybackPreset(const SettingsJson& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto id = value.find("id");
    const auto name = value.find("name");
    const auto speed = value.find("speed");
    const auto pitch = value.find("pitchSemitones");
    const auto lock = value.find("lockPitchToSpeed");
    if (id == value.end() || !id->is_string()) {
        return std::nullopt;
    }
    const QString idText = qStringOf(*id);
    // "none" is reserved, exactly as written for an id but in any case for a name.
    if (idText.isEmpty() || idText == QLatin1String("none")) {
        return std::nullopt;
    }
    if (name == value.end() || !name->is_string()) {
        return std::nullopt;
    }
    const QString trimmedName = qStringOf(*name).trimmed();
    if (trimmedName.isEmpty() || trimmedName.toLower() == QLatin1String("none")) {
        return std::nullopt;
    }
    if (speed == value.end() || !speed->is_number() || pitch == value.end() || !pitch->is_number()) {
        return std::nullopt;
    }
    // A missing lock means false, but one of another type rejects the preset.
    if (lock != value.end() && !lock->is_boolean()) {
        return std::nullopt;
    }
    PlaybackPreset preset{idText, trimmedName, speed->get<double>(), pitch->get<double>(),
                          lock != value.end() && lock->is_boolean() && lock->get<bool>()};
    // A speed of zero or less gives an infinite or undefined logarithm, not an exception, so
    // checking afterwards is enough. The factor is tested too because a finite pitch can still
    // overflow: 20000 semitones gives infinity and -20000 gives 0.
    const double effective = preset.effectivePitch();
    const double pitchFactor = std::pow(2.0, effective / 12.0);
    if (!std::isfinite(preset.speed) || preset.speed <= 0 || !std::isfinite(effective) || !std::isfinite(pitchFactor)
        || pitchFactor <= 0) {
        return std::nullopt;
    }
    return preset;
}

SettingsJson playbackPresetToJson(const PlaybackPreset& preset)
{
    SettingsJson object = SettingsJson::object();
    object["id"] = preset.id.toStdString();
    object["name"] = preset.name.toStdString();
    object["speed"] = preset.speed;
    object["pitchSemitones"] = preset.effectivePitch();
    object["lockPitchToSpeed"] = preset.lockPitchToSpeed;
    return object;
}

} // namespace tarlo
