#pragma once

#include <QObject>

namespace tarlo {

// How the Artists page lays out its artists. The settings store it by
// value name as the artist view mode, and the views read a member as
// ArtistViews.ArtistViewMode.grid.
namespace artist_view_enums {
Q_NAMESPACE
enum class ArtistViewMode { list, grid };
Q_ENUM_NS(ArtistViewMode)
} // namespace artist_view_enums

using artist_view_enums::ArtistViewMode;

} // namespace tarlo
