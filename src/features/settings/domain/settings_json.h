#pragma once

#include "common/ordered_json.h"

#include <QString>

#include <optional>

namespace tarlo {

// JSON of the settings columns. Stored texts keep member order and number
// form (QJsonDocument cannot tell 2 from 2.0), so they go through the
// ordered JSON helpers.
using SettingsJson = OrderedJson;

// The parsed value, or none when the text is not valid JSON. Only a syntax
// error is absorbed here; the callers decide what a wrong shape gives.
inline std::optional<SettingsJson> parseSettingsJson(const QString& text)
{
    return tryParseOrderedJson(text);
}

inline QString settingsJsonText(const SettingsJson& value)
{
    return dumpOrderedJson(value);
}

} // namespace tarlo
