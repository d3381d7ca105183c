#pragma once

#include <QObject>

namespace tarlo {

// The kinds a search can be narrowed to; no value means every kind. Kept
// with the player, whose now-playing surfaces open a narrowed search: the
// search screen builds on the player's queue.
namespace SearchEnums {
Q_NAMESPACE
enum class SearchResultType { artists, albums, songs, playlists, radio };
Q_ENUM_NS(SearchResultType)
} // namespace SearchEnums
using SearchEnums::SearchResultType;

} // namespace tarlo
