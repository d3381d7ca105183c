#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarlo {

// JSON of the settings columns. Stored texts keep member order and number
// form, so they go through ordered_json rather than QJsonDocument (which
// cannot tell 2 from 2.0).
using SettingsJson = nlohmann::ordered_json;

// The parsed value, or none when the text is not valid JSON. Only a syntax
// error is absorbed here; the callers decide what a wrong shape gives.
std::optional<SettingsJson> parseSettingsJson(const QString& text);
QString settingsJsonText(const SettingsJson& value);

inline QString jsonString(const SettingsJson& value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace tarlo
