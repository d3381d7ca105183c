#pragma once

#include <QObject>

namespace tarlo {

namespace track_match_enums {
Q_NAMESPACE
// Where matching an outside track to the library stands, as its row's
// label shows it; none for a row that plays.
enum class TrackMatchLabelKind { none, matching, unavailable, ambiguous };
Q_ENUM_NS(TrackMatchLabelKind)
} // namespace track_match_enums
using track_match_enums::TrackMatchLabelKind;

} // namespace tarlo
