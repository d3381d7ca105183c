#pragma once

#include "database/tables/library_sync_candidate_songs_table.h"
#include "database/tables/songs_table.h"

#include <QStringList>

#include <optional>

namespace tarlo {

// True when the candidate song has to be written to the catalogue: there is
// no stored row, the stored row is provisional, deleted on the server or has
// an availability word, or one of the server's fields differs. The like,
// the rating and the genres take no part (see genreListsDiffer).
bool differsFrom(const LibrarySyncCandidateSongsTableData& candidate, const std::optional<SongsTableData>& stored);

// The stored song's genres against the candidate's, as multisets: order is
// ignored, duplicates and case count, and no list differs from an empty one.
bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate);

} // namespace tarlo
