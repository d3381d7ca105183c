/*
 * Decides whether a staged song has to be written over the stored one. candidateSongNeedsApply
 * joins two checks: differsFrom looks at the stored row's state and its plain fields, and
 * genreListsDiffer looks at the genres. Nothing here touches the database.
 */
#include "database/tables/library_sync_candidate_rules.h"

#include <algorithm>

namespace tarlo {

bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate)
{
    if (!stored || !candidate) {
        return stored.has_value() != candidate.has_value();
    }
    // Unequal sizes settle it before any copying. Equal sizes still need the sort: Rock, Jazz
    // against Jazz, Rock is no difference, while Rock, Rock against Rock, Jazz is one.
    if (stored->size() != candidate->size()) {
        return true;
    }
    QStringList left = *stored;
    QStringList right = *candidate;
    // QString's operator< orders by UTF-16 code units.
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left != right;
}

namespace {

// Points in time compare as instants; both sides come from storage, so to
// the whole second.
bool sameInstant(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->toSecsSinceEpoch() == b->toSecsSinceEpoch();
}

} // namespace

bool differsFrom(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored)
{
    if (!stored) {
        return true;
    }
    // A null word and an empty one count alike, as no word at all.
    const bool hasAvailabilityWord = stored->catalogAvailability && !stored->catalogAvailability->isEmpty();
    // Any of these marks forces a write even when every field matches.
    if (stored->isProvisional || stored->serverDeletedAt || hasAvailabilityWord) {
        return true;
    }
    const SongsTableData& s = *stored;
    const LibrarySyncCandidateSongsTableData& c = candidate;
    // Optional fields compare with their presence, so a missing track number differs from track 0,
    // while two missing ones are equal.
    return s.title != c.title || s.albumId != c.albumId || s.artistId != c.artistId || s.artistName != c.artistName
        || s.albumName != c.albumName || s.track != c.track || s.discNumber != c.discNumber
        || s.duration != c.duration || s.bitRate != c.bitRate || s.sampleRate != c.sampleRate
        || s.contentType != c.contentType || s.suffix != c.suffix || s.size != c.size || s.coverArt != c.coverArt
        || s.recordingMbid != c.recordingMbid || s.playCount != c.playCount
        || !sameInstant(s.createdAt, c.createdAt) || s.replayGainTrackGain != c.replayGainTrackGain
        || s.replayGainAlbumGain != c.replayGainAlbumGain || s.replayGainTrackPeak != c.replayGainTrackPeak
        || s.replayGainAlbumPeak != c.replayGainAlbumPeak;
}

bool candidateSongNeedsApply(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored)
{
    // The order matters: differsFrom returns true for a null stored song, so the right side, which
    // dereferences the pointer, is not reached.
    return differsFrom(candidate, stored) || genreListsDiffer(stored->genres, candidate.genres);
}

} // namespace tarlo
