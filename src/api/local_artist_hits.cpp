#include "api/local_artist_hits.h"

namespace tarlo {

Artist artistFromLibraryRow(const ArtistsTableData& row)
{
    Artist artist;
    artist.id = row.id;
    artist.name = row.name;
    artist.coverArt = row.coverArt;
    artist.starred = row.starred;
    artist.isExternal = row.isExternal;
    return artist;
}

QCoro::Task<SearchResult3> withCatalogArtistMatches(LibraryDao& library, SearchResult3 result,
                                                    QList<DeezerArtist> artistHits)
{
    QStringList known;
    for (const Artist& artist : std::as_const(result.artists)) {
        known.append(artist.id);
    }
    QStringList names;
    for (const DeezerArtist& hit : std::as_const(artistHits)) {
        names.append(hit.name);
    }
    const QList<ArtistsTableData> added = co_await library.addLocalArtistsForHits(known, names);
    for (const ArtistsTableData& row : added) {
        result.artists.append(artistFromLibraryRow(row));
    }
    co_return result;
}

} // namespace tarlo
