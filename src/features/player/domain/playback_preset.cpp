/*
 * Reads a preset out of one decoded JSON value and writes one back under the same five keys.
 * Reading checks that each field has the right type before taking its value, and the finished
 * adjustments must still pass their own validity check.
 */
#include "features/player/domain/playback_preset.h"

namespace tarlo {

std::optional<PlaybackPreset> readPlaybackPreset(const OrderedJson& value)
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
    // The id is compared exactly, while the name below is trimmed and lower-cased first: an id
    // "None" passes, a name " NONE " is refused.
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
    // A missing lock is accepted and becomes false below, but one of another type, null included,
    // rejects the whole preset.
    if (lock != value.end() && !lock->is_boolean()) {
        return std::nullopt;
    }
    PlaybackPreset preset{idText, trimmedName,
                          PlaybackAdjustments{speed->get<double>(), pitch->get<double>(),
                                              lock != value.end() && lock->is_boolean() && lock->get<bool>()}};
    if (!preset.adjustments.isValid()) {
        return std::nullopt;
    }
    return preset;
}

OrderedJson playbackPresetToJson(const PlaybackPreset& preset)
{
    OrderedJson object = OrderedJson::object();
    object["id"] = preset.id.toStdString();
    object["name"] = preset.name.toStdString();
    object["speed"] = preset.adjustments.speed;
    // Reading this object back yields the effective pitch as the plain pitch value.
    object["pitchSemitones"] = preset.adjustments.effectivePitchSemitones();
    object["lockPitchToSpeed"] = preset.adjustments.lockPitchToSpeed;
    return object;
}

} // namespace tarlo
