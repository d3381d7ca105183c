#pragma once

#include "api/models/deezer_models.h"
#include "api/search_result3.h"
#include "database/daos/library_dao.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace tarlo {

// The result with the library artists that the first 3 artist hits of the
// outside catalogue name appended after its own artists
// (LibraryDao::addLocalArtistsForHits); the result as given when none is
// added.
QCoro::Task<SearchResult3> withCatalogArtistMatches(LibraryDao& library, SearchResult3 result,
                                                    QList<DeezerArtist> artistHits);

// A library artist as the server would list it: id, name, cover art, star
// and external flag, nothing else.
Artist artistFromLibraryRow(const ArtistsTableData& row);

} // namespace tarlo
