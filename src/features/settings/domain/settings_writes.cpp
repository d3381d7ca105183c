/*
 * Turns typed settings changes into ordered lists of column values, and tells where the switch of
 * an integration key is written. The builders keep no state and write nothing themselves; the list
 * they return is the whole result. A column missing from a list is left alone, while one paired
 * with an empty QVariant becomes NULL, so the two must not be swapped. Names and bit sets pass
 * through their domain types before they enter a list.
 */
#include "features/settings/domain/settings_writes.h"

#include "features/integrations/domain/integration_feature.h"
#include "features/settings/domain/flat_areas.h"
#include "common/settings_exceptions.h"
#include "features/settings/domain/settings_enums.h"

#include <algorithm>

namespace tarlo {

IntegrationSwitchTarget integrationSwitchTargetOf(const QString& key)
{
    // Features are tried before services. A feature without a legacy column and a plain service
    // key both give an empty target, which sends the switch to the disabled list; only a key
    // unknown to both lookups reaches the throw.
    if (const auto feature = integrationFeatureByKey(key)) {
        const auto column = integrationFeatureLegacyColumn(*feature);
        return {column ? std::optional<QString>(integrationLegacyColumnName(*column)) : std::nullopt};
    }
    if (integrationServiceByKey(key)) {
        return {std::nullopt};
    }
    throw SettingsArgumentException(QStringLiteral("key"), QStringLiteral("Unknown integration key"), key);
}

QVariant columnInteger(qint64 value)
{
    // Fixes the variant's type to qint64; a bare literal such as 192 would be held as an int
    // instead.
    return QVariant::fromValue<qint64>(value);
}

namespace {
QVariant clampedMinutes(qint64 minutes)
{
    // Out-of-range minutes are pulled to the nearest end, not wrapped or refused: 1500 gives 1439
    // and -5 gives 0.
    return columnInteger(std::clamp<qint64>(minutes, 0, 1439));
}
} // namespace

SettingsColumnValues nightScheduleChanges(std::optional<bool> enabled, std::optional<qint64> startMinutes,
                                          std::optional<qint64> endMinutes)
{
    SettingsColumnValues values;
    // Tests presence, not the value: an optional holding false still appends the column and
    // switches the schedule off.
    if (enabled) {
        values.append({QStringLiteral("night_schedule_enabled"), *enabled});
    }
    if (startMinutes) {
        values.append({QStringLiteral("night_schedule_start_minutes"), clampedMinutes(*startMinutes)});
    }
    if (endMinutes) {
        values.append({QStringLiteral("night_schedule_end_minutes"), clampedMinutes(*endMinutes)});
    }
    return values;
}

SettingsColumnValues colorTuningChanges(const ColorTuning& tuning)
{
    // All six columns are written together, so a caller changing one value has to pass the other
    // five with their current values.
    return {{QStringLiteral("color_vividness"), columnInteger(tuning.vividness())},
            {QStringLiteral("surface_depth_light"), columnInteger(tuning.lightDepth())},
            {QStringLiteral("surface_depth_dark"), columnInteger(tuning.darkDepth())},
            {QStringLiteral("surface_tint_light"), columnInteger(tuning.lightTint())},
            {QStringLiteral("surface_tint_dark"), columnInteger(tuning.darkTint())},
            {QStringLiteral("control_color"), storedName(tuning.controls())}};
}

SettingsColumnValues flatAreasChanges(qint64 bits)
{
    // The round trip through FlatAreas is the range check: 5 is written as 5, while 8 throws
    // before a list exists.
    return {{QStringLiteral("flat_areas"), columnInteger(FlatAreas::fromBits(bits).bits())}};
}

SettingsColumnValues cornerStyleChanges(const QString& name)
{
    // Parsing first and writing the stored name back means the column receives the enum's name,
    // not the caller's raw text.
    return {{QStringLiteral("corner_style"), storedName(parseTarloCornerStyle(name))}};
}

SettingsColumnValues nowPlayingBackgroundChanges(const QString& name)
{
    return {{QStringLiteral("now_playing_background"), storedName(parseNowPlayingBackground(name))}};
}

SettingsColumnValues listenBrainzChanges(bool tokenValid, std::optional<bool> enabled,
                                         const std::optional<QString>& userName, bool clearUserName)
{
    SettingsColumnValues values{{QStringLiteral("listen_brainz_token_valid"), tokenValid}};
    if (enabled) {
        values.append({QStringLiteral("listen_brainz_scrobbling_enabled"), *enabled});
    }
    // Clearing wins over a name given in the same call. With neither, the column is not listed and
    // keeps its value.
    if (clearUserName) {
        values.append({QStringLiteral("listen_brainz_user_name"), QVariant()});
    } else if (userName) {
        values.append({QStringLiteral("listen_brainz_user_name"), *userName});
    }
    return values;
}

SettingsColumnValues integrationSettingsChanges(std::optional<bool> master, const std::optional<QString>& disabledJson)
{
    SettingsColumnValues values;
    if (master) {
        values.append({QStringLiteral("external_integrations_enabled"), *master});
    }
    // The text is passed on as given; it is not parsed here.
    if (disabledJson) {
        values.append({QStringLiteral("disabled_integrations"), *disabledJson});
    }
    return values;
}

SettingsColumnValues playbackDefaultsChanges()
{
    // The reset has to name a column to change it, so limits and formats that default to none are
    // listed with an empty QVariant. The preamp is written as 0.0 to stay a double, the form in
    // which the row holds reals.
    return {{QStringLiteral("wifi_max_bit_rate"), QVariant()},
            {QStringLiteral("wifi_format"), QVariant()},
            {QStringLiteral("cellular_max_bit_rate"), columnInteger(192)},
            {QStringLiteral("cellular_format"), QStringLiteral("opus")},
            {QStringLiteral("cached_playback_first"), false},
            {QStringLiteral("scrobble_enabled"), true},
            {QStringLiteral("fast_seeking_enabled"), true},
            {QStringLiteral("prefetch_next_on_mobile_data"), true},
            {QStringLiteral("gapless_enabled"), true},
            {QStringLiteral("skip_silence_enabled"), false},
            {QStringLiteral("crossfade_enabled"), false},
            {QStringLiteral("crossfade_duration_seconds"), columnInteger(5)},
            {QStringLiteral("crossfade_type"), QStringLiteral("normal")},
            {QStringLiteral("replay_gain_mode"), QStringLiteral("smart")},
            {QStringLiteral("replay_gain_loudness"), QStringLiteral("normal")},
            {QStringLiteral("replay_gain_preamp"), 0.0},
            {QStringLiteral("replay_gain_untagged_db"), QVariant()},
            {QStringLiteral("queue_end_start_again"), true},
            {QStringLiteral("album_queue_enabled"), true},
            {QStringLiteral("match_flow_enabled"), false},
            {QStringLiteral("liked_queue_enabled"), true}};
}

} // namespace tarlo
