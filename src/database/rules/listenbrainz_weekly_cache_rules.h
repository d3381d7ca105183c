#pragma once

#include "common/ordered_json.h"
#include "database/tables/listenbrainz_weekly_cache_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr char kWeeklyExplorationPatch[] = "weekly-exploration";
inline constexpr char kWeeklyJamsPatch[] = "weekly-jams";

// The playlist date in ISO-8601 when there is one, else the date after
// "week of" in the title (any case), else none.
std::optional<QString> weekMarkerFor(const std::optional<QDateTime>& playlistDate, const QString& title);
// Replaces the user's weekly rows by the given playlists (source patches
// trimmed, empty ones skipped). One transaction.
void saveWeeklyPlaylists(Connection& connection, const QString& userName,
                         const QList<ListenBrainzWeeklyCacheTableCompanion>& playlists);
// Writes one playlist's row of the user and leaves the user's other row as
// it is; a blank source patch writes nothing.
void saveWeeklyPlaylist(Connection& connection, const QString& userName, ListenBrainzWeeklyCacheTableCompanion playlist);
std::optional<QString> latestListenBrainzUser(Connection& connection);
// The stored entries as the reader keeps them: entries without a non-blank
// track title or with an unknown status are dropped, and "matched" without
// a song becomes "unmatched". Not an array: no entries.
OrderedJson readRecommendations(const QString& recommendationsJson);

} // namespace tarlo
