/*
 * Decides whether staged catalogue rows must overwrite their live counterparts, sizes the pages of
 * that comparison, and vets album and playlist details before they are used. The row checks first
 * look for live states that force a write, then compare column by column. Both album validators
 * run the same membership check and differ in how strictly they read the stated song count.
 * Validation stops at the first violation by throwing, and nothing here keeps state between calls.
 */
#include "features/library/domain/catalog_diff.h"

#include "api/subsonic_exception.h"
#include "utils/catalog_source.h"

#include <QSet>

#include <algorithm>

namespace tarlo {

namespace {

// Compares sorted copies, so order is ignored but repeats count: {Rock, Jazz} equals {Jazz, Rock},
// while {Rock, Rock, Jazz} differs from {Rock, Jazz, Jazz}. An absent list equals only another
// absent list, not an empty one.
bool sameGenres(const std::optional<QStringList>& a, const std::optional<QStringList>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    if (a->size() != b->size()) {
        return false;
    }
    QStringList left = *a;
    QStringList right = *b;
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left == right;
}

} // namespace

bool artistNeedsApply(const LibrarySyncCandidateArtistsTableData& staged, const std::optional<ArtistsTableData>& live)
{
    // Must come first: the comparison below dereferences live. A provisional row, or one with
    // catalogAvailability set, is rewritten even when its columns all match.
    if (!live || live->isProvisional || live->catalogAvailability) {
        return true;
    }
    return staged.name != live->name || staged.albumCount != live->albumCount || staged.coverArt != live->coverArt ||
           staged.artistMbid != live->artistMbid;
}

bool albumNeedsApply(const LibrarySyncCandidateAlbumsTableData& staged, const std::optional<AlbumsTableData>& live)
{
    if (!live || live->isProvisional || live->catalogAvailability) {
        return true;
    }
    // A staged album without a creation time is not a change by itself; only a time that is
    // present and differs from the live one forces a write.
    if (staged.serverCreatedAt && staged.serverCreatedAt != live->serverCreatedAt) {
        return true;
    }
    return staged.name != live->name || staged.artistId != live->artistId || staged.artistName != live->artistName ||
           staged.artists != live->artists || staged.songCount != live->songCount ||
           staged.duration != live->duration || staged.year != live->year || staged.coverArt != live->coverArt ||
           staged.songsHydrated != live->songsHydrated || staged.playCount != live->playCount ||
           staged.releaseMbid != live->releaseMbid;
}

bool songNeedsApply(const LibrarySyncCandidateSongsTableData& staged, const std::optional<SongsTableData>& live)
{
    // Songs have one more forcing state: a live row marked deleted on the server is rewritten once
    // the song is staged again.
    if (!live || live->isProvisional || live->serverDeletedAt || live->catalogAvailability) {
        return true;
    }
    if (!sameGenres(staged.genres, live->genres)) {
        return true;
    }
    // createdAt is compared outright here, without the exception albumNeedsApply makes for an
    // absent staged time.
    return staged.title != live->title || staged.albumId != live->albumId || staged.artistId != live->artistId ||
           staged.artistName != live->artistName || staged.albumName != live->albumName ||
           staged.track != live->track || staged.discNumber != live->discNumber || staged.duration != live->duration ||
           staged.bitRate != live->bitRate || staged.sampleRate != live->sampleRate ||
           staged.contentType != live->contentType || staged.suffix != live->suffix || staged.size != live->size ||
           staged.coverArt != live->coverArt || staged.recordingMbid != live->recordingMbid ||
           staged.playCount != live->playCount || staged.createdAt != live->createdAt ||
           staged.replayGainTrackGain != live->replayGainTrackGain ||
           staged.replayGainAlbumGain != live->replayGainAlbumGain ||
           staged.replayGainTrackPeak != live->replayGainTrackPeak ||
           staged.replayGainAlbumPeak != live->replayGainAlbumPeak;
}

int nextDiffPageLimit(int limit, std::chrono::milliseconds pageTime, bool hasProtectedSongs)
{
    constexpr int kMin = 96;
    constexpr int kMax = 384;
    // A limit of 150 after a 120 ms page halves to 75 and is clamped up to 96. After a 60 ms page,
    // 192 becomes 384 with protected songs but stays 192 without. Times between the two bounds,
    // both included, leave the limit as it is.
    if (pageTime > std::chrono::milliseconds(100)) {
        limit /= 2;
    } else if (pageTime < std::chrono::milliseconds(hasProtectedSongs ? 80 : 40)) {
        limit *= 2;
    }
    return std::clamp(limit, kMin, kMax);
}

namespace {

void validateAlbumMembership(const Album& album, const QString& requestedId, bool allowExternalReferences,
                             bool requireCanonical)
{
    const QString membership = QStringLiteral("Album detail has invalid track membership.");
    // The blank test is still needed after the equality test, since a blank request would match an
    // equally blank answer.
    if (album.id != requestedId || album.id.trimmed().isEmpty()) {
        throw SubsonicIncompleteResponseException(QStringLiteral("Album detail identity does not match the request."),
                                                  true);
    }
    const bool albumExternal = isExternalCatalogId(album.id, album.isExternal);
    if (requireCanonical && albumExternal) {
        throw SubsonicIncompleteResponseException(
            QStringLiteral("External album detail cannot replace a canonical catalog album."), true);
    }
    QSet<QString> seen;
    for (const Song& song : album.songs) {
        const QString id = song.id.trimmed();
        // Trimming serves only the blank test; repeats are found on the id as received.
        if (id.isEmpty() || seen.contains(song.id)) {
            throw SubsonicIncompleteResponseException(membership, true);
        }
        seen.insert(song.id);
        // Needs the caller's permission and an explicit external flag on the song. Such a song may
        // name another album and may sit in a canonical one.
        const bool allowedReference = allowExternalReferences && song.isExternal == true;
        // A missing or empty album id passes, because it does not contradict the requested album.
        if (!allowedReference && song.albumId && !song.albumId->isEmpty() && *song.albumId != requestedId) {
            throw SubsonicIncompleteResponseException(membership, true);
        }
        if (!albumExternal && !allowedReference && isExternalCatalogId(song.id, song.isExternal)) {
            throw SubsonicIncompleteResponseException(
                QStringLiteral("External tracks cannot replace canonical album membership."), true);
        }
    }
}

void throwIncompleteTrackCount()
{
    throw SubsonicIncompleteResponseException(QStringLiteral("Album detail track count is incomplete."), false);
}

} // namespace

void validateAlbumDetail(const Album& album, const QString& requestedId, bool allowExternalReferences,
                         bool requireCanonical)
{
    validateAlbumMembership(album, requestedId, allowExternalReferences, requireCanonical);
    // Runs after the membership check, so an identity or membership error is reported first. An
    // absent count passes; a stated 12 fails with 11 songs and with 13.
    if (album.songCount && *album.songCount != album.songs.size()) {
        throwIncompleteTrackCount();
    }
}

Album validateAlbumSongs(const Album& album, const QString& requestedId)
{
    validateAlbumMembership(album, requestedId, true, true);
    // Some servers state a count below the songs they list; every listed
    // song passed the membership checks, so the list is taken as whole.
    // Fewer songs than stated is a cut-short answer.
    if (album.songCount && album.songs.size() < *album.songCount) {
        throwIncompleteTrackCount();
    }
    // The count was checked with external songs included. With 10 stated, 8 own and 2 external
    // songs pass and 8 are returned; the copy's songCount stays 10, so don't take it for the size
    // of the list.
    Album kept = album;
    kept.songs.clear();
    for (const Song& song : album.songs) {
        if (!isExternalCatalogId(song.id, song.isExternal)) {
            kept.songs.append(song);
        }
    }
    return kept;
}

void validatePlaylistMembership(const Playlist& playlist, const QString& requestedId)
{
    const QString message = QStringLiteral("Playlist detail membership is incomplete.");
    if (playlist.id != requestedId || playlist.id.trimmed().isEmpty()) {
        throw SubsonicIncompleteResponseException(message, false);
    }
    if (playlist.songCount && *playlist.songCount != playlist.entries.size()) {
        throw SubsonicIncompleteResponseException(message, false);
    }
    // Unlike album songs, repeated entries are accepted; only blank ids are refused.
    for (const Song& entry : playlist.entries) {
        if (entry.id.trimmed().isEmpty()) {
            throw SubsonicIncompleteResponseException(message, false);
        }
    }
}

} // namespace tarlo
