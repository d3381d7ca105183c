/*
 * Declares the play, shuffle and add choices as an enum known to Qt's meta-object system.
 */
#pragma once

#include <QObject>

namespace tarlo {

namespace artist_playback_enums {
Q_NAMESPACE
enum class ArtistPlaybackAction { play, shuffle, add };
Q_ENUM_NS(ArtistPlaybackAction)
} // namespace artist_playback_enums
using artist_playback_enums::ArtistPlaybackAction;

} // namespace tarlo
