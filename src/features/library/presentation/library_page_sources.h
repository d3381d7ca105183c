#pragma once

#include "features/library/presentation/library_albums_page.h"
#include "features/library/presentation/library_artists_page.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"

#include <QObject>

#include <memory>

namespace tarlo {

// Feeds the Albums and Artists pages from the graph's library cells: the
// paged or whole album list the page asks for, the album count, the year
// sections, both artist lists and the downloaded ids. Cells are held while
// the pages read them and let go when the page asks for another.
class LibraryPageSources : public QObject {
    Q_OBJECT
public:
    LibraryPageSources(LibraryCells& library, DownloadCells::ContentIdsCell& downloadedIds, LibraryAlbumsPage& albums,
                       LibraryArtistsPage& artists, QObject* parent = nullptr);

    // The frame's downloaded-only mirror and effective query reach both pages.
    void setDownloadedOnly(bool on);
    void setQuery(const QString& effectiveQuery);
    // Reads again every list the pages follow that failed.
    void retryFailed();

private:
    void followAlbumSource();
    void publishDownloadedIds();

    LibraryCells& library_;
    DownloadCells::ContentIdsCell& downloadedIds_;
    LibraryAlbumsPage& albums_;
    LibraryArtistsPage& artists_;
    bool downloadedOnly_ = false;
    std::shared_ptr<LibraryCells::AlbumsCell> albumCell_;
    std::shared_ptr<LibraryCells::YearSectionsCell> yearCell_;
    QMetaObject::Connection albumConnection_;
    QMetaObject::Connection yearConnection_;
};

} // namespace tarlo
