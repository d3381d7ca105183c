/*
 * Reads and writes the lists that settings columns keep as JSON text. The readers differ in
 * strictness: a plain text list is rejected whole for one wrong element, while highlights and
 * presets drop the bad elements and keep the rest.
 */
#include "features/settings/domain/settings_decoders.h"

#include "features/settings/domain/settings_json.h"

#include <QSet>

namespace tarlo {

std::optional<QStringList> decodeStringList(const std::optional<QString>& text)
{
    // None and an empty list are different results here: blank text gives none, "[]" gives a list
    // without elements.
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const auto parsed = parseSettingsJson(*text);
    if (!parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    QStringList list;
    for (const auto& element : *parsed) {
        // The system never stores other elements; such a list reads as none.
        if (!element.is_string()) {
            return std::nullopt;
        }
        list.append(qStringOf(element));
    }
    return list;
}

QStringList decodeSetupHighlightsSeen(const std::optional<QString>& text)
{
    QStringList seen;
    const auto parsed = parseSettingsJson(text.value_or(QStringLiteral("[]")));
    if (!parsed || !parsed->is_array()) {
        return seen;
    }
    for (const auto& element : *parsed) {
        if (element.is_string()) {
            const QString key = qStringOf(element);
            if (!seen.contains(key)) {
                seen.append(key);
            }
        }
    }
    return seen;
}

QList<PlaybackPreset> decodePlaybackPresets(const QString& text)
{
    QList<PlaybackPreset> presets;
    const auto parsed = parseSettingsJson(text);
    if (!parsed || !parsed->is_array()) {
        return presets;
    }
    QSet<QString> ids;
    QSet<QString> names;
    for (const auto& element : *parsed) {
        auto preset = readPlaybackPreset(element);
        // Invalid or repeated presets claim nothing. After id "a" named "Night", id "b" named
        // "night" is skipped, yet a later "b" named "Day" is still accepted.
        if (!preset || ids.contains(preset->id) || names.contains(preset->name.toLower())) {
            continue;
        }
        // Id and name must be recorded before the move below empties the preset.
        ids.insert(preset->id);
        names.insert(preset->name.toLower());
        presets.append(std::move(*preset));
    }
    return presets;
}

QString encodePlaybackPresets(const QList<PlaybackPreset>& presets)
{
    SettingsJson list = SettingsJson::array();
    for (const auto& preset : presets) {
        list.push_back(playbackPresetToJson(preset));
    }
    return settingsJsonText(list);
}

} // namespace tarlo

namespace tarlo {
std::optional<QString> encodeLibraryPageOrder(const std::optional<QStringList>& order)
{
    // An empty order is stored like a missing one, so the difference between them is lost on
    // saving.
    if (!order || order->isEmpty()) {
        return std::nullopt;
    }
    SettingsJson list = SettingsJson::array();
    for (const auto& key : *order) {
        list.push_back(key.toStdString());
    }
    return settingsJsonText(list);
}
} // namespace tarlo
