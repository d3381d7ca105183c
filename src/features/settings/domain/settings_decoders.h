#pragma once

#include "features/player/domain/playback_preset.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// Lenient readers of the JSON held in settings columns: each absorbs a JSON
// syntax error and gives the empty or default value for a wrong shape.

// Null, blank, a syntax error or anything but a list of texts gives none.
std::optional<QStringList> decodeStringList(const std::optional<QString>& text);
// The distinct text elements in order; none reads as "[]".
QStringList decodeSetupHighlightsSeen(const std::optional<QString>& text);
// Valid presets in stored order; repeated ids or names (ignoring case) skipped.
QList<PlaybackPreset> decodePlaybackPresets(const QString& text);
QString encodePlaybackPresets(const QList<PlaybackPreset>& presets);

} // namespace tarlo

namespace tarlo {
// JSON text of the list, or none when the list is none or empty.
std::optional<QString> encodeLibraryPageOrder(const std::optional<QStringList>& order);
} // namespace tarlo
