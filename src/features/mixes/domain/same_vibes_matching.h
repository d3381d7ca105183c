#pragma once

#include "api/lastfm_api_client.h"
#include "api/models/song.h"
#include "features/integrations/domain/same_vibes_ranking.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// The parts of Same Vibes that decide which songs fit, kept pure.

// "artist|title" under the match keys; none when either half is empty.
// Featuring credits, release remarks, recording variants and junk
// qualifiers do not change it.
std::optional<QString> sameVibesSongKey(const QString& artist, const QString& title);
std::optional<QString> sameVibesSongKey(const Song& song);
// The artist as ArtistSpacing counts it.
QString sameVibesArtistKey(const std::optional<QString>& artist);

// A nightcore, karaoke, "slowed + reverb" or similar version.
bool hasJunkQualifier(const QString& title);
// A live, remix, acoustic or edited recording (or a junk version).
bool isVariantTitle(const QString& title);
// A not-found message that means the server lacks the similar-songs call.
bool isEndpointUnsupported(const QString& message);

// What a candidate is preferred by.
struct CandidatePreferences {
    QSet<QString> downloadedIds;
    QSet<QString> cachedIds;
    bool allowJunkVariants = false;
};

// artist + title, title + artist, title, artist: at most four, none empty,
// none repeated in any letter case.
QStringList sameVibesSearchQueries(const LastFmTrackRecommendation& recommendation);
// 0..1: how well the song's title and artist agree with the recommendation.
double sameVibesSimilarity(const Song& song, const LastFmTrackRecommendation& recommendation);
// 0 no album, 1 a single, 2 an album of another name, 3 an album of two or
// more library songs.
int sameVibesAlbumRank(const Song& song, const QHash<QString, std::optional<qint64>>& albumSongCounts);
inline constexpr double kSameVibesMinimumScore = 0.62;
// The best of the server's answers for one recommendation, or none.
std::optional<Song> pickBestCandidate(const QList<Song>& songs, const LastFmTrackRecommendation& recommendation,
                                      const CandidatePreferences& preferences,
                                      const QHash<QString, std::optional<qint64>>& albumSongCounts);

// At most `target` of the songs with artists kept apart: first at most two
// per artist, then three, then any, then back to back. The spacing keeps
// its counts for the next call.
QList<Song> spacedSelection(ArtistSpacing& spacing, int target, const QList<Song>& songs);

// The server's similar songs that may follow the mapped ones: variants like
// the seed first, nothing excluded or junk, artists spaced after the mapped.
QList<Song> selectFallbackSongs(bool allowJunkVariants, const QList<Song>& mapped, const QSet<QString>& excludedIds,
                                const QSet<QString>& excludedKeys, const QList<Song>& candidates,
                                const std::optional<QString>& seedTitle, int target);

} // namespace tarlo
