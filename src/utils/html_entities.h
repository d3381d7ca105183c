#pragma once

#include <QString>

namespace tarlo {

// Decodes the five named references (amp, lt, gt, quot, apos) and numeric
// ones of printable code points, in one left-to-right pass. Anything else,
// control characters and surrogates included, stays encoded.
QString decodeHtmlEntities(const QString& text);

} // namespace tarlo
