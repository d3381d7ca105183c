#pragma once

#include "api/models/deezer_models.h"
#include "api/search_result3.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

// The catalogue's answer to one query, each list in its order.
struct DeezerSearchHits {
    QList<DeezerArtist> artists;
    QList<DeezerAlbum> albums;
    QList<DeezerTrack> tracks;
};

struct DeezerSearchBoost {
    SearchPopularity popularity;
    QList<SearchTopResult> topResults;
};

// "ext-deezer-song-" and the track's number.
QString externalSongId(const DeezerTrack& track);
// Karaoke, tribute and cover recordings, told by their title.
bool hasDerivativeMarker(const QString& title);

bool albumArtistMatches(const Album& album, const std::optional<DeezerArtist>& catalogueArtist);
// The candidates (in their order) that stand for the catalogue track: its
// own outside copy, and the best match with all its editions, per source.
QList<Song> matchLibrarySongs(const QList<Song>& candidates, const DeezerTrack& track);
// At most 3: the first pick and its companions.
QList<SearchTopResult> pickTopResults(const SearchResult3& result, const QList<CatalogueHitRecord>& records,
                                      const QString& queryKey);
// Lends library items the positions of the catalogue hits they match and
// picks the top results.
DeezerSearchBoost buildCatalogBoost(const DeezerSearchHits& hits, bool unfiltered, const QString& query,
                                    const SearchResult3& result);

} // namespace tarlo
