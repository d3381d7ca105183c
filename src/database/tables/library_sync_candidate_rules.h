#pragma once

#include "database/tables/library_sync_candidate_songs_table.h"
#include "database/tables/songs_table.h"

#include <QStringList>

#include <optional>

namespace tarlo {

// Whether the stored genres and the candidate's differ as multisets: order
// does not count, duplicates and case do, and no list differs from an empty
// one. The stored list comes first.
bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate);

// Whether a candidate song must be written over the stored song of its id
// (nullptr: there is none). Starred date, rating and genres take no part;
// genres are weighed separately with genreListsDiffer.
bool differsFrom(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored);

// The whole decision of the classification pass for one song.
bool candidateSongNeedsApply(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored);

} // namespace tarlo
