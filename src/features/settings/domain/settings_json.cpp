#include "features/settings/domain/settings_json.h"

namespace tarlo {

std::optional<SettingsJson> parseSettingsJson(const QString& text)
{
    SettingsJson parsed = SettingsJson::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

QString settingsJsonText(const SettingsJson& value)
{
    // Replace, not throw, on text that is not valid UTF-8.
    return QString::fromStdString(value.dump(-1, ' ', false, SettingsJson::error_handler_t::replace));
}

} // namespace tarlo
