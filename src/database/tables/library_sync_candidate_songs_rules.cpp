/*
 * Compares a staged song with an optional stored song, field by field, and their genre lists as a
 * separate question. The small overloads named same give every optional field one rule: two
 * missing values match, and a missing value never matches a present one. A caller that cares about
 * genres has to ask both functions.
 */
#include "database/tables/library_sync_candidate_songs_rules.h"

#include <algorithm>

namespace tarlo {

namespace {

template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b)
{
    return a == b;
}

// Being a plain function, this overload wins over the template for dates. It compares instants to
// the millisecond, so 12:00 UTC equals 14:00 at UTC+2.
bool same(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Presence is already known to be equal here, so an empty a means both are empty and b is not
    // dereferenced.
    return !a || a->toMSecsSinceEpoch() == b->toMSecsSinceEpoch();
}

bool sameText(const QString& a, const QString& b)
{
    // Case matters; QString == compares code units.
    return a == b;
}

} // namespace

bool differsFrom(const LibrarySyncCandidateSongsTableData& c, const std::optional<SongsTableData>& stored)
{
    if (!stored) {
        return true;
    }
    const SongsTableData& s = *stored;
    // These marks outrank the field comparison, so a row carrying one is rewritten even if its
    // data is identical.
    if (s.isProvisional || s.serverDeletedAt || (s.catalogAvailability && !s.catalogAvailability->isEmpty())) {
        return true;
    }
    return !(sameText(s.title, c.title) && same(s.albumId, c.albumId) && same(s.artistId, c.artistId)
             && same(s.artistName, c.artistName) && same(s.albumName, c.albumName) && same(s.track, c.track)
             && same(s.discNumber, c.discNumber) && same(s.duration, c.duration) && same(s.bitRate, c.bitRate)
             && same(s.sampleRate, c.sampleRate) && same(s.contentType, c.contentType) && same(s.suffix, c.suffix)
             && same(s.size, c.size) && same(s.coverArt, c.coverArt) && same(s.recordingMbid, c.recordingMbid)
             && same(s.playCount, c.playCount) && same(s.createdAt, c.createdAt)
             && same(s.replayGainTrackGain, c.replayGainTrackGain) && same(s.replayGainAlbumGain, c.replayGainAlbumGain)
             && same(s.replayGainTrackPeak, c.replayGainTrackPeak)
             && same(s.replayGainAlbumPeak, c.replayGainAlbumPeak));
}

bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate)
{
    if (!stored || !candidate) {
        return stored.has_value() != candidate.has_value();
    }
    if (stored->size() != candidate->size()) {
        return true;
    }
    // Sorting works on copies, which leaves the callers' lists in their own order. Repeats survive
    // the sort, so Pop, Pop and Pop, Rock still differ.
    QStringList a = *stored;
    QStringList b = *candidate;
    // QString's operator< orders by UTF-16 code units.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a != b;
}

} // namespace tarlo
