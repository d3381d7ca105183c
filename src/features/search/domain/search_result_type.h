#pragma once

#include <QObject>

namespace tarlo {

// The kinds a search can be narrowed to; no value means every kind.
namespace SearchEnums {
Q_NAMESPACE
enum class SearchResultType { artists, albums, songs, playlists, radio };
Q_ENUM_NS(SearchResultType)
} // namespace SearchEnums
using SearchEnums::SearchResultType;

} // namespace tarlo
