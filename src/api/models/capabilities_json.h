#pragma once

#include "api/models/browse_models.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

// Asks a question of the server capabilities stored as JSON text (the
// server configuration's `capabilities` column). False for an absent or blank
// text, for text that is not JSON and for JSON that is not an object. An
// object whose members are of the wrong kind fails with the reader's
// exception: that is stored data gone wrong, not a missing answer.
bool tryParseJsonObject(const std::optional<QString>& text,
                        const std::function<bool(const ServerCapabilities&)>& question);

} // namespace tarlo
