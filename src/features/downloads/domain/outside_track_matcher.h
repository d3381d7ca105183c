#pragma once

#include "api/models/song.h"
#include "common/required_hook.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

// How the cover backfill recognises a song among an outside catalogue's
// tracks. The rules are the library's track matcher, which fills it.
struct OutsideTrackMatcher {
    // The id of the candidate that is the wanted song (title, artist, album,
    // duration), none on a miss or a tie.
    RequiredHook<std::optional<QString>(const QList<Song>&, const Song&)> match;
    // How alike two title keys are, 0..1.
    RequiredHook<double(const QString&, const QString&)> titleSimilarity;
};

} // namespace tarlo
