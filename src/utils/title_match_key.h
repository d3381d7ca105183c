#pragma once

#include <QString>

namespace tarlo {

// The key under which song, artist and album titles from different sources
// count as the same: folded, parenthesised parts and featuring credits
// removed, words collapsed. Empty when nothing is left; never fails.
QString titleMatchKey(const QString& text);

} // namespace tarlo
